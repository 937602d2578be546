/*
 * Takes the program from its raw arguments to an exit code. runCommandLine parses them, answers
 * information and demo requests itself, and hands any other Job to renderOne or renderBatch. Both
 * report progress through a StatusLine, which is cleared before ordinary text is printed, and end
 * with a summary as text or JSON. The exit code is 0 for success, 1 for a failure and 3 for a
 * render written with its decodes over the limit; a single render adds one for a pipe closed
 * early.
 */
#include "cli/CommandLine.h"

#include "cli/Report.h"
#include "core/Batch.h"
#include "vt/codec/Ffmpeg.h"
#include "files/Interrupt.h"
#include "cli/Pipes.h"
#include "cli/StatusLine.h"
#include "cli/Arguments.h"

#include <algorithm>
#include <csignal>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sys/ioctl.h>
#include <unistd.h>

namespace
{
// --codec-safe-best wrote a render whose decodes still go over the limit: a batch can tell it
// from a failure (1), where nothing was written.
constexpr int kWrittenButOver = 3;

// Returns the code for a failure, so callers can report and leave in one statement.
int fail (const juce::String& message)
{
    std::cerr << "vt-clipper-render: " << message << std::endl;
    return 1;
}

// Renders the single file of a job that is not a batch. addOneFile has put exactly one entry in
// the list, which is what makes front() valid.
int renderOne (const vt::render::Job& job, bool showProgress)
{
    ClipperProcessor processor;
    vt::render::StatusLine line;
    std::function<void (double)> progress;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    double lastShown = 0.0;
    if (showProgress)
        progress = [&] (double fraction)
        {
            // Redraws at most ten times a second, however small the blocks are. The last call, at
            // fraction 1, is let through so the bar ends full.
            const double now = juce::Time::getMillisecondCounterHiRes();
            if (now - lastShown < 100.0 && fraction < 1.0)
                return;
            lastShown = now;
            // A fraction of 0.25 draws 10 of the 40 places and shows 25%.
            const int width = 40, filled = (int) (fraction * width);
            line.show ("[" + juce::String::repeatedString ("#", filled)
                       + juce::String::repeatedString (" ", width - filled) + "] "
                       + juce::String ((int) (fraction * 100.0)).paddedLeft (' ', 3) + "%  "
                       + vt::render::timeLeft (fraction, (now - started) / 1000.0) + " left");
        };

    // Tested before standard input is read or a temporary file is made, so a skipped job leaves
    // nothing to undo.
    if (job.run.skips (job.run.files.front()))
    {
        const auto output = job.run.files.front().output.getFullPathName();
        if (job.run.json)
        {
            // The var made below takes a counted reference to the object and frees it; it must not
            // be deleted here.
            auto* o = new juce::DynamicObject();
            o->setProperty ("output", output);
            o->setProperty ("skipped", true);
            std::cout << juce::JSON::toString (juce::var (o), true) << std::endl;
        }
        else
            std::cout << "skipped: " << output << " is there already" << std::endl;
        return 0;
    }
    // Pipes go through temporary files: a render reads its input more than once, and a WAV
    // header holds the length, known only at the end.
    auto file = job.run.files.front();
    // $TMPDIR as the shell's tools read it (JUCE's temporary folder on Linux ignores it).
    const char* tmpdir = std::getenv ("TMPDIR");
    // An unset and an empty TMPDIR both fall back to /tmp.
    const juce::File temporaryFolder (tmpdir != nullptr && *tmpdir != 0 ? tmpdir : "/tmp");
    // Declared at function level so that the files last until the audio has been streamed. Each
    // TemporaryFile deletes its file on every return path, and the cleanup objects, declared
    // later, go first.
    std::unique_ptr<juce::TemporaryFile> bufferedInput, streamedOutput;
    std::unique_ptr<vt::render::InterruptCleanup> inputCleanup, outputCleanup;
    if (job.run.inputFromPipe)
    {
        if (auto e = vt::render::bufferStandardInput (temporaryFolder, bufferedInput, inputCleanup); e.isNotEmpty())
            return fail (e);
        // These modes run through the input several times, so the user is told where a possibly
        // large copy is kept.
        if (job.render.targetLufs || job.render.codecSafe)
            std::cerr << "vt-clipper-render: standard input is held in " << bufferedInput->getFile().getFullPathName()
                      << " while the passes read it" << std::endl;
        file.input = bufferedInput->getFile();
    }
    if (job.run.outputToPipe)
    {
        // The format follows the output's name, so the .wav ending is what makes the pipe carry
        // WAV.
        streamedOutput = std::make_unique<juce::TemporaryFile> (
            temporaryFolder.getChildFile ("vt-clipper-render-stdout.wav"));
        outputCleanup = std::make_unique<vt::render::InterruptCleanup> (streamedOutput->getFile());
        file.output = streamedOutput->getFile();
    }

    vt::render::Summary summary;
    const auto error = vt::render::renderGuarded (file, job, processor, summary, progress);
    line.clear();
    // The user never named the temporary file, so its path is replaced in the message by what they
    // did ask for.
    if (error.isNotEmpty())
        return fail (job.run.inputFromPipe ? error.replace (file.input.getFullPathName(), "standard input") : error);
    if (job.run.outputToPipe)
    {
        // Starts only after the render has succeeded, so a failed one sends no audio down the
        // pipe.
        const auto streamed = vt::render::streamToStandardOutput (file.output);
        // Shells report a process ended by a signal as 128 plus its number: SIGPIPE is 13, which
        // makes 141.
        if (streamed == vt::render::Streamed::readerClosed)
            return 128 + SIGPIPE; // as if the signal had ended it, but with nothing left behind
        if (streamed == vt::render::Streamed::failed)
            return fail ("writing to standard output failed");
    }

    // Read after the render from the same processor, so the summary names the mode that was in
    // use.
    const auto mode = processor.apvts.getParameter ("mode")->getCurrentValueAsText();
    // With the audio on standard output, the summary goes to standard error.
    (job.run.outputToPipe ? std::cerr : std::cout)
        << (job.run.json ? vt::render::summaryJson (summary, mode) : vt::render::summaryText (summary, mode))
        << std::endl;
    return summary.codecSafeSettled ? 0 : kWrittenButOver;
}

// Renders all files of a batch. One file's failure is kept in its own result and reported at the
// end, in the table or JSON and in the exit code.
int renderBatch (const vt::render::Job& job, bool showProgress)
{
    // addBatch puts every output directly into one folder, so the first output's parent stands for
    // all of them.
    const auto dir = job.run.files.front().output.getParentDirectory();
    if (! dir.isDirectory() && ! dir.createDirectory())
        return fail ("cannot make the folder " + dir.getFullPathName());

    vt::render::StatusLine line;
    auto finished = [&] (const vt::render::FileResult& r)
    {
        // With JSON nothing is printed per file, so that standard output holds a single valid
        // document.
        if (job.run.json)
            return;
        line.clear();
        if (r.skipped)
            std::cout << "skipped " << r.file.input.getFileName() << ": " << r.file.output.getFullPathName()
                      << " is there already" << std::endl;
        else if (r.error.isEmpty())
            std::cout << "done    " << r.file.input.getFileName() << " -> " << r.file.output.getFullPathName()
                      << std::endl;
        else
            std::cout << "FAILED  " << r.file.input.getFileName() << ": " << r.error << std::endl;
    };
    auto status = [&] (const juce::String& progress)
    {
        if (showProgress)
            line.show (progress);
    };

    const auto results = vt::render::renderAll (job, finished, status);
    line.clear();

    const auto failed = std::count_if (results.begin(), results.end(),
                                       [] (const auto& r) { return r.error.isNotEmpty(); });
    // Skipped files stay in the count of the closing line: of 10 files with 1 failed and 3 skipped
    // it reads "9 of 10 files rendered (3 there already)".
    const auto skippedCount = std::count_if (results.begin(), results.end(), [] (const auto& r) { return r.skipped; });
    if (job.run.json)
    {
        juce::Array<juce::var> all;
        for (const auto& r : results)
        {
            // Only a rendered file has figures to show. A failed or skipped one starts from an
            // empty object, so default zeros are not mistaken for measurements.
            auto o = r.error.isEmpty() && ! r.skipped ? vt::render::summaryObject (r.summary, r.mode)
                                                      : juce::var (new juce::DynamicObject());
            if (r.skipped)
                o.getDynamicObject()->setProperty ("skipped", true);
            o.getDynamicObject()->setProperty ("input", r.file.input.getFullPathName());
            o.getDynamicObject()->setProperty ("output", r.file.output.getFullPathName());
            if (r.error.isNotEmpty())
                o.getDynamicObject()->setProperty ("error", r.error);
            all.add (o);
        }
        std::cout << juce::JSON::toString (juce::var (all), true) << std::endl;
    }
    else
        std::cout << "\n"
                  << vt::render::resultTable (results) << results.size() - (size_t) failed << " of " << results.size()
                  << " files rendered"
                  << (skippedCount > 0 ? " (" + juce::String (skippedCount) + " there already)" : juce::String())
                  << std::endl;
    const auto over = std::count_if (results.begin(), results.end(),
                                     [] (const auto& r) { return r.error.isEmpty() && ! r.summary.codecSafeSettled; });
    // A failure outranks a render over the limit: with one of each the batch returns 1.
    return failed > 0 ? 1 : over > 0 ? kWrittenButOver : 0;
}
} // namespace

// Settles everything that can fail early, then chooses between a single render and a batch. The
// JUCE initialiser comes first, so it outlives every processor made below.
int vt::render::runCommandLine (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    juce::String error, info;
    std::optional<vt::render::Job> job;
    {
        // Lives only for the parsing; renderOne makes a processor of its own. The results are
        // copied out before this block ends.
        ClipperProcessor processor; // knows the parameters the settings name
        auto parsed = vt::render::parseArguments (args, processor);
        error = parsed.error;
        info = parsed.info;
        job = parsed.job;
    }
    // Must come before the test for a job: a help request has no job either, and would otherwise
    // end as a failure with an empty message.
    if (info.isNotEmpty())
    {
        std::cout << info << std::endl;
        return 0;
    }
    if (! job)
        return fail (error);
    // The codecs' libraries are opened only for a check, and before anything is rendered.
    if (! job->render.codecs.empty() && vt::codec::ffmpeg().error.isNotEmpty())
        return fail (vt::codec::ffmpeg().error);
    // Goes to standard error because standard output may carry the audio or JSON.
    if (job->run.codecNote.isNotEmpty())
        std::cerr << "vt-clipper-render: " << job->run.codecNote << std::endl;
    // Set up before the first temporary file exists, so there is no moment when an interrupt would
    // leave one behind.
    vt::render::deleteTemporaryFilesOnInterrupt();

    // Comes before the render functions, which take the first entry of a file list that is empty
    // for a demo.
    if (job->run.demoOutput != juce::File())
    {
        if (auto e = vt::render::writeDemo (job->run.demoOutput, job->run.songDemo); e.isNotEmpty())
            return fail (e);
        std::cout << "wrote " << job->run.demoOutput.getFullPathName() << std::endl;
        return 0;
    }

    // A reader that leaves a pipe early (of the audio, the summary or the messages) is answered by a
    // write error, not by the signal: a render whose audio has nowhere to go ends with its
    // temporary files removed, and one whose summary has no reader still finishes its file.
    std::signal (SIGPIPE, SIG_IGN);
    // A progress line is only useful on a terminal; with JSON it is left out even there.
    const bool showProgress = ! job->run.json && isatty (STDERR_FILENO);
    return job->run.batch ? renderBatch (*job, showProgress) : renderOne (*job, showProgress);
}
