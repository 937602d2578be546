/*
 * Turns the argument list into a Job, an error text or an information text, without rendering
 * anything. CLI11 first sorts the words into a CommandLine of plain strings and flags; the apply
 * functions then convert those strings and write them into the Job, and the check functions look
 * at options in combination. The helpers return an empty string on success, and parseArguments
 * stops at the first that does not. The order counts: the combination checks read the parsed
 * settings and the picture checks read the file list, so each runs after the step that fills what
 * it reads.
 */
#include "cli/Arguments.h"
#include "core/Numbers.h"

#include "files/AudioFiles.h"
#include "vt/codec/FdkAac.h"
#include "core/Summary.h"
#include "cli/DecodeArguments.h"
#include "cli/PlatformArguments.h"
#include "cli/HelpText.h"
#include "Processor/ClipperProcessor.h"
#include "Processor/presets/Presets.h"
#include "Processor/presets/SettingText.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <map>
#include <thread>

namespace vt::render
{

namespace
{
// Serves twice: as the head of the help text, and as the error when the number of files is wrong.
constexpr const char* kUsage
    = "usage: vt-clipper-render IN OUT [name=value ...] [options]      (IN, OUT: a file, or - for a pipe)\n"
      "       vt-clipper-render IN1 IN2 ... --out-dir DIR [name=value ...] [options]\n"
      "       vt-clipper-render --write-demo OUT [--song]\n"
      "       vt-clipper-render --help | --version";

// The command line as written: option values still as text, checked one by one afterwards so
// that each wrong value gets its own message.
struct CommandLine
{
    // Both kinds share one list because the parser cannot tell them apart; parseArguments splits
    // them at the equals sign.
    std::vector<std::string> words; // files and settings, in their order
    std::string bits, rate, oversampling, writeDemo, outDir, jobs, block, truePeak, targetLufs, release, codecCheck,
        codecSafe, codecSafeRenders, writeDecodes, platforms, writePlatforms, preset;
    std::string plot, plotDir, plotSize;
    bool floatOutput = false, json = false, song = false, flac = false, skipExisting = false, cleanCeiling = false,
         codecSafeBest = false;
    bool help = false, version = false, listPresets = false;
};

// Every option, once: what the parser knows and what --help lists.
void describe (CLI::App& app, CommandLine& c)
{
    // Called without arguments this removes CLI11's built-in help flag. The --help added below is
    // then an ordinary flag that parseArguments answers itself, with the settings appended.
    app.set_help_flag();
    // Options copy these defaults when they are added, so this must come before them. With --rate
    // 44100 --rate 48000 the text kept is 48000, while count() still reports both uses.
    app.option_defaults()->multi_option_policy (CLI::MultiOptionPolicy::TakeLast);
    app.add_flag ("--help", c.help, "print this help and exit");
    app.add_flag ("--version", c.version, "print the version and the libraries' versions and exit");
    app.add_option ("--oversampling", c.oversampling,
                    "clip at 4 (the plug-in's), 8, 16 or 32 times the rate; default 4")
        ->type_name ("N");
    app.add_flag ("--clean-ceiling", c.cleanCeiling, "hold the ceiling with a look-ahead gain instead of the clamp");
    app.add_option ("--true-peak", c.truePeak, "limit the output's true peak, -20 to 0 dBTP")->type_name ("DB");
    app.add_option (
           "--target-lufs", c.targetLufs,
           "find the drive that reaches this loudness, -40 to -3 LUFS (match off; --true-peak -1 unless given)")
        ->type_name ("L");
    app.add_option ("--release", c.release, "the true-peak limiter's recovery, 1 to 2000 ms; default 10")
        ->type_name ("MS");
    app.add_option ("--rate", c.rate, "write at this rate, 8000 to 768000 Hz; default the input's")->type_name ("HZ");
    app.add_option ("--bits", c.bits, "16 (TPDF dither) or 24; default 24")->type_name ("16|24");
    app.add_flag ("--float", c.floatOutput, "write 32-bit float (WAV only)");
    // The names come from the codec library's own list, so a codec added there shows up in the
    // help without a change here.
    app.add_option ("--codec-check", c.codecCheck,
                    "report the peaks after lossy codecs: a comma-separated list of "
                        + vt::codec::codecNames().toStdString())
        ->type_name ("LIST");
    app.add_option ("--codec-safe", c.codecSafe,
                    "lower the limit locally until the decodes keep it (with --true-peak or --target-lufs)")
        ->type_name ("LIST");
    app.add_option ("--codec-safe-renders", c.codecSafeRenders,
                    "with --codec-safe: renders to settle in, 1 to 8; default 4")
        ->type_name ("N");
    app.add_flag ("--codec-safe-best", c.codecSafeBest,
                  "with --codec-safe: where the decodes do not settle, write the nearest render and exit 3");
    app.add_option ("--write-decodes", c.writeDecodes,
                    "with --codec-check or --codec-safe: write each codec's decode into this folder, "
                    "a 32-bit float WAV named after the output (OUT.aac-256.wav)")
        ->type_name ("DIR");
    app.add_option ("--platforms", c.platforms,
                    "report the output as streaming services play it (their gain, limiter and codec), and the input "
                    "at the same level: all, or a comma-separated list (spotify,apple-music,...)")
        ->type_name ("LIST");
    app.add_option ("--write-platforms", c.writePlatforms,
                    "with --platforms: write each service's playback of the output (OUT.spotify.wav) and of the input "
                    "at the same level (OUT.spotify.mix.wav) into this folder, 32-bit float WAV")
        ->type_name ("DIR");
    app.add_option ("--block", c.block, "the block size the processor is fed, 1 to 65536; default 512")->type_name ("N");
    app.add_flag ("--json", c.json, "print the summary as JSON");
    app.add_option ("--plot", c.plot, "draw the render over time (waveforms, reduction, loudness, overs) into this PNG")
        ->type_name ("FILE.png");
    app.add_option ("--plot-dir", c.plotDir, "a batch: a picture per output in this folder, named after it")
        ->type_name ("DIR");
    app.add_option ("--plot-size", c.plotSize, "the picture's size in pixels; default 1600x900")->type_name ("WxH");
    app.add_option ("--out-dir", c.outDir, "a batch: render every input into this folder")->type_name ("DIR");
    app.add_option ("--jobs", c.jobs, "a batch: files rendered at once, 1 to 64; default one per core")->type_name ("N");
    app.add_flag ("--skip-existing", c.skipExisting, "a batch: leave outputs that are there already");
    app.add_flag ("--flac", c.flac, "a batch: write FLAC files instead of WAV");
    app.add_option ("--write-demo", c.writeDemo, "write the demo drum loop to a file")->type_name ("OUT");
    app.add_flag ("--song", c.song, "with --write-demo: the demo song instead of the loop");
    app.add_option ("--preset", c.preset,
                    "start from this preset (factory or the user's); name=value settings change it further")
        ->type_name ("NAME");
    app.add_flag ("--list-presets", c.listPresets, "list the presets and exit");
    app.add_option ("words", c.words, "files and name=value settings");
    // Keeps CLI11 from throwing on an unknown option. It ends up in app.remaining() instead, where
    // parseArguments refuses it with its own wording.
    app.allow_extras();
}

// The usage lines, the options and the settings.
class HelpFormatter : public CLI::Formatter
{
public:
    // Replaces the usage line CLI11 would generate, which could not show the separate forms for
    // one file, a batch and the demo.
    std::string make_usage (const CLI::App*, std::string) const override { return std::string (kUsage) + "\n"; }
    // Empty because the usage lines already show where files and settings go; otherwise "words"
    // would be listed as an argument of its own.
    std::string make_positionals (const CLI::App*) const override { return {}; }
};

// Fills only the error of the three fields. The empty job is what tells the caller that there is
// nothing to run.
Parsed refuse (const juce::String& error)
{
    return { {}, error, {} };
}

// The new formatter has to be installed first: the column width and label set afterwards belong to
// the formatter object, and help() reads them from it. The settings are appended by hand because
// they are words to CLI11, not options.
juce::String helpText (CLI::App& app, juce::AudioProcessor& processor)
{
    app.formatter (std::make_shared<HelpFormatter>());
    app.get_formatter()->column_width (26);
    app.get_formatter()->label ("OPTIONS", "Options");
    return juce::String (app.help()).trimEnd() + "\n\n" + settingsHelp (processor).trimEnd();
}

// One line for what the parser itself refuses.
juce::String parserError (const CLI::ParseError& e)
{
    // A missing value is reported by CLI11 as the option's name, a colon and a technical remark.
    // Cutting at the colon turns a message that begins "--rate:" into "--rate needs a value";
    // other parser errors pass through unchanged.
    const juce::String what (e.what());
    if (dynamic_cast<const CLI::ArgumentMismatch*> (&e) != nullptr && what.startsWith ("--"))
        return what.upToFirstOccurrenceOf (":", false, false) + " needs a value";
    return what;
}

// A whole number of at most `digits` digits from low to high, with nothing else in it.
bool wholeNumber (const juce::String& v, int digits, int low, int high)
{
    // The digit limit is tested before the number is read, so a very long string never reaches the
    // conversion. Signs, points and spaces fail the character test: "-5" and "4.5" are refused,
    // while "048000" passes six digits as 48000. Both range ends are included.
    return v.isNotEmpty() && v.containsOnly ("0123456789") && v.length() <= digits && v.getIntValue() >= low
           && v.getIntValue() <= high;
}

using Given = std::function<bool (const char*)>;

// --bits and --rate.
juce::String applyFormatOptions (const CommandLine& c, const Given& given, RenderSettings& asked)
{
    // An option that was not written leaves its field alone, so the default in RenderSettings
    // stands. This holds for the other apply functions too.
    if (given ("--bits"))
    {
        const juce::String v (c.bits);
        if (v != "16" && v != "24")
            return "--bits must be 16 or 24 (got '" + v + "'); --float writes 32-bit float";
        asked.bits = v.getIntValue();
    }
    if (given ("--rate"))
    {
        // Six digits are just enough for the highest rate: 768000 passes, 768001 fails the range
        // and 1000000 fails the length.
        const juce::String v (c.rate);
        if (! wholeNumber (v, 6, 8000, 768000))
            return "--rate must be a whole number of Hz from 8000 to 768000 (got '" + v + "')";
        asked.rate = v.getIntValue();
    }
    return {};
}

// --codec-check or --codec-safe, and --codec-safe-renders.
juce::String applyCodecOptions (const CommandLine& c, const CLI::App& app, const Given& given, Job& job)
{
    // The sum also catches one option written twice. Keeping the last, as for other options, would
    // silently drop the first list of codecs.
    if (app.count ("--codec-check") + app.count ("--codec-safe") > 1)
        return "choose --codec-check or --codec-safe, once";
    if (given ("--codec-check") || given ("--codec-safe"))
    {
        juce::String error;
        // Either option supplies the same kind of list. The AAC library's load error is passed in
        // for the parser to take into account, and codecNote is shown later by runCommandLine,
        // since nothing is printed here.
        auto codecs = vt::codec::parseCodecList (given ("--codec-safe") ? c.codecSafe : c.codecCheck,
                                                 vt::codec::fdkAac().error, error, job.run.codecNote);
        if (! codecs)
            return error;
        job.render.codecs = *codecs;
        // The single difference between the two options at this point. That a limit exists to hold
        // the decodes to is tested in checkCombinations, once --true-peak and --target-lufs have
        // been read.
        job.render.codecSafe = given ("--codec-safe");
    }
    if (given ("--codec-safe-renders"))
    {
        const juce::String v (c.codecSafeRenders);
        if (! wholeNumber (v, 1, 1, 8))
            return "--codec-safe-renders must be a whole number from 1 to 8 (got '" + v + "')";
        job.render.codecSafeRenders = v.getIntValue();
    }
    return {};
}

// --oversampling and --block.
juce::String applyProcessingOptions (const CommandLine& c, const Given& given, RenderSettings& asked)
{
    if (given ("--oversampling"))
    {
        const juce::String v (c.oversampling);
        // The first test only makes sure of a one or two digit number; which factors exist is left
        // to the processor. So "12" gets past the first test and is decided by the second, while
        // "4x" and "100" stop at the first.
        if (! wholeNumber (v, 2, 0, 99) || ! ClipperProcessor::isSupportedOversampling (v.getIntValue()))
            return "--oversampling must be 4, 8, 16 or 32 (got '" + v + "')";
        asked.oversampling = v.getIntValue();
    }
    if (given ("--block"))
    {
        const juce::String v (c.block);
        if (! wholeNumber (v, 6, 1, 65536))
            return "--block must be a whole number from 1 to 65536 (got '" + v + "')";
        asked.block = v.getIntValue();
    }
    return {};
}

// --true-peak, --target-lufs and --release: decimals within their ranges.
juce::String applyDecimalOptions (const CommandLine& c, const Given& given, RenderSettings& asked)
{
    // One row of the table below. The text and the target are references, so the loop reads the
    // command line and writes into the settings directly; rows must not outlive this function.
    struct Decimal
    {
        const char* name;
        const std::string& text;
        double low, high;
        const char* unit;
        std::optional<double>& into;
    };
    std::optional<double> release;
    for (const Decimal d : { Decimal { "--true-peak", c.truePeak, -20.0, 0.0, "dBTP", asked.truePeakDb },
                             Decimal { "--target-lufs", c.targetLufs, -40.0, -3.0, "LUFS", asked.targetLufs },
                             Decimal { "--release", c.release, 1.0, 2000.0, "ms", release } })
    {
        if (! given (d.name))
            continue;
        const auto value = vt::presets::parseDecimal (d.text);
        // Both ends are allowed: --true-peak 0 and -20 pass, 0.5 does not. The limits in the
        // message come from the same row, so text and test cannot drift apart.
        if (! value || *value < d.low || *value > d.high)
            return juce::String (d.name) + " must be a number from " + vt::presets::plainNumber ((float) d.low) + " to "
                   + vt::presets::plainNumber ((float) d.high) + " " + d.unit + " (got '" + juce::String (d.text)
                   + "')";
        d.into = *value;
    }
    if (release)
        asked.releaseMs = *release;
    return {};
}

// Applies the value options; empty when all of them are good, else the first that is not.
juce::String applyOptions (const CommandLine& c, const CLI::App& app, Job& job)
{
    // Asks whether an option was written at all, which the stored string cannot tell, being empty
    // by default. It holds a reference to app and is used only within this call.
    const Given given = [&app] (const char* name) { return app.count (name) > 0; };
    job.run.json = c.json;
    job.run.skipExisting = c.skipExisting;
    job.run.flacBatch = c.flac;
    // A relative path is taken from the working folder and an absolute one is kept. A non-empty
    // File here is also the mark by which later code recognises a demo request.
    if (given ("--write-demo"))
        job.run.demoOutput = juce::File::getCurrentWorkingDirectory().getChildFile (c.writeDemo);
    job.run.songDemo = c.song;
    job.render.floatOutput = c.floatOutput;
    job.render.cleanCeiling = c.cleanCeiling;
    job.render.codecSafeBest = c.codecSafeBest;
    // Each group runs only if the ones before it found nothing wrong, so the user sees one message
    // at a time, in this order.
    auto error = applyFormatOptions (c, given, job.render);
    if (error.isEmpty())
        error = applyCodecOptions (c, app, given, job);
    if (error.isEmpty())
        error = applyProcessingOptions (c, given, job.render);
    if (error.isEmpty())
        error = applyDecimalOptions (c, given, job.render);
    return error;
}
} // namespace

namespace
{
// Shared by the batch check, where --flac sets the format, and by addOneFile, where the output's
// name does.
constexpr const char* kNoFloatFlac = "FLAC holds whole samples: use --bits 16 or 24 with it, not --float";

// The options that only make sense together, and what a loudness target implies.
juce::String checkCombinations (const CommandLine& c, const CLI::App& app, Job& job)
{
    // The flags in the Job are already set by applyOptions, but --bits has to be counted: its
    // field alone does not show whether the user chose the value.
    if (app.count ("--bits") > 0 && job.render.floatOutput)
        return "choose --bits or --float, not both";
    if (app.count ("--jobs") > 0 && c.outDir.empty())
        return "--jobs goes with --out-dir";
    if (job.run.flacBatch && c.outDir.empty())
        return "--flac goes with --out-dir (a single output's name, .wav or .flac, chooses its format)";
    if (job.run.flacBatch && job.render.floatOutput)
        return kNoFloatFlac;
    // Both options do nothing without --codec-safe, so they are refused rather than ignored. When
    // both are present the message names --codec-safe-best.
    if ((job.render.codecSafeBest || app.count ("--codec-safe-renders") > 0) && ! job.render.codecSafe)
        return juce::String (job.render.codecSafeBest ? "--codec-safe-best" : "--codec-safe-renders")
               + " goes with --codec-safe";
    // A loudness target is enough by itself, because the block below gives it a limit of -1 dBTP
    // when none was asked for.
    if (job.render.codecSafe && ! job.render.truePeakDb && ! job.render.targetLufs)
        return "--codec-safe keeps the decodes under the true-peak limit: give it one with --true-peak, for example -1";
    if (job.render.targetLufs)
    {
        // The target sets the drive, with match off so that drive turns into loudness.
        for (const auto& s : job.render.settings)
        {
            // Values are real numbers even for switches, so above 0.5 counts as on. An explicit
            // match=Off is accepted, as it agrees with what is set below.
            if (s.id == "match" && s.value > 0.5f)
                return "--target-lufs works with match off; remove match=On";
            // A drive in the settings would compete with the one the search finds, so it is
            // refused whatever its value.
            if (s.id == "drive")
                return "--target-lufs chooses the drive itself; remove drive=" + vt::presets::plainNumber (s.value);
        }
        // Added even if the user said nothing about match: settings are applied after the preset,
        // so this also overrides a preset that has it on.
        job.render.settings.push_back ({ "match", 0.0f });
        // A limit given by the user stays. With --target-lufs -14 alone the output is limited to
        // -1 dBTP.
        if (! job.render.truePeakDb)
            job.render.truePeakDb = -1.0;
    }
    return {};
}

// --plot and --plot-dir: the picture goes to a file that can be written and that is none of
// the audio files, checked before anything renders.
juce::String checkPlot (const CommandLine& c, const CLI::App& app, Job& job)
{
    const bool batch = ! c.outDir.empty();
    if (app.count ("--plot") > 0 && batch)
        return "--plot names one picture; a batch takes --plot-dir DIR";
    if (app.count ("--plot-dir") > 0 && ! batch)
        return "--plot-dir goes with --out-dir; a single render takes --plot FILE.png";
    // Counting the two picture options rather than testing job.render.plot, which is not filled
    // until further down.
    if (app.count ("--plot-size") > 0 && app.count ("--plot") + app.count ("--plot-dir") == 0)
        return "--plot-size goes with --plot or --plot-dir";
    if (app.count ("--plot-size") > 0)
    {
        const juce::String v (c.plotSize);
        // The split ignores case, so 1600X900 works like 1600x900 and gives "1600" and "900".
        // Without an x the height is empty, and with a second one it holds a letter; wholeNumber
        // refuses both.
        const auto w = v.upToFirstOccurrenceOf ("x", false, true), h = v.fromFirstOccurrenceOf ("x", false, true);
        if (! wholeNumber (w, 5, 400, 8000) || ! wholeNumber (h, 5, 300, 8000))
            return "--plot-size must be WIDTHxHEIGHT, 400 to 8000 by 300 to 8000 pixels (got '" + v + "')";
        job.render.plot.width = w.getIntValue();
        job.render.plot.height = h.getIntValue();
    }
    // A dash means a pipe for the audio files, so it is refused here instead of becoming a picture
    // named "-".
    if (c.plot == "-" || c.plotDir == "-")
        return "the picture cannot go to standard output (the audio may): give a file name";
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    if (app.count ("--plot") > 0)
    {
        // An empty name would resolve to the working folder itself and give a misleading message
        // about a folder.
        if (c.plot.empty())
            return "--plot needs a file name";
        job.render.plot.file = cwd.getChildFile (c.plot);
        if (job.render.plot.file.isDirectory())
            return "cannot write the picture " + job.render.plot.file.getFullPathName() + ": it is a folder";
        if (! job.render.plot.file.getParentDirectory().isDirectory())
            return "cannot write the picture " + job.render.plot.file.getFullPathName() + ": no such folder";
    }
    if (app.count ("--plot-dir") > 0)
    {
        job.render.plot.dir = cwd.getChildFile (c.plotDir);
        if (job.render.plot.dir.existsAsFile())
            return "--plot-dir " + job.render.plot.dir.getFullPathName() + " is a file, not a folder";
        // The folder itself may be missing as long as its parent exists. Two missing levels, as in
        // new/pictures, are refused, which catches a mistyped path.
        if (! job.render.plot.dir.isDirectory() && ! job.render.plot.dir.getParentDirectory().isDirectory())
            return "cannot write pictures into " + job.render.plot.dir.getFullPathName() + ": no such folder";
    }
    if (! job.render.plot.wanted())
        return {};
    // Picks what can be tested now: the picture file, or the picture folder, or that folder's
    // parent when it does not exist yet.
    const auto writable = job.render.plot.file != juce::File() ? job.render.plot.file
                          : job.render.plot.dir.isDirectory()  ? job.render.plot.dir
                                                               : job.render.plot.dir.getParentDirectory();
    if (! writable.hasWriteAccess())
        return "cannot write the picture in " + writable.getFullPathName() + ": permission denied";
    // Needs the list that addOneFile or addBatch has filled. The picture's name can depend on the
    // output, so it is worked out for each job and compared with that job's own two files.
    for (const auto& f : job.run.files)
    {
        const auto picture = job.render.plot.fileFor (f.output);
        if (isSameFile (picture, f.input) || isSameFile (picture, f.output))
            return "the picture " + picture.getFullPathName() + " would replace an audio file; choose another name";
    }
    return {};
}

// IN OUT, either of them "-" for a pipe.
juce::String addOneFile (const juce::StringArray& files, Job& job)
{
    // One input and one output, no fewer and no more; several inputs need --out-dir.
    if (files.size() != 2)
        return kUsage;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // With a dash the path built below is just a folder entry named "-" that is never meant to be
    // opened: renderOne puts a temporary file in its place.
    job.run.inputFromPipe = files[0] == "-";
    job.run.outputToPipe = files[1] == "-";
    const FileJob one { cwd.getChildFile (files[0]), cwd.getChildFile (files[1]) };
    if (job.render.floatOutput && isFlacOutput (one.output))
        return kNoFloatFlac;
    // Compared only when both ends are real files. The message shows both paths, because they can
    // differ in spelling and still reach one file through a link.
    if (! job.run.inputFromPipe && ! job.run.outputToPipe && isSameFile (one.input, one.output))
        return "the output must be a new file, not the input (" + one.output.getFullPathName() + " is "
               + one.input.getFullPathName() + ")";
    job.run.files.push_back (one);
    return {};
}

// IN1 IN2 ... --out-dir DIR: one output per input, none of them replacing an input.
juce::String addBatch (const juce::StringArray& files, const CommandLine& c, const CLI::App& app, RunOptions& run)
{
    if (files.isEmpty())
        return kUsage;
    // A pipe has no name to derive an output from, and the batch names its outputs after the
    // inputs.
    if (files.contains ("-"))
        return "- (standard input) works with one input and one output, not with --out-dir";
    run.batch = true;
    // The standard allows hardware_concurrency to return 0 when the count is unknown; the batch
    // still needs one worker.
    run.jobs = juce::jmax (1, (int) std::thread::hardware_concurrency());
    if (app.count ("--jobs") > 0)
    {
        const juce::String jobs (c.jobs);
        // The length is limited to three digits before the number is compared, so an overlong
        // string is refused without relying on its converted value.
        if (! jobs.containsOnly ("0123456789") || jobs.isEmpty() || jobs.length() > 3 || jobs.getIntValue() < 1
            || jobs.getIntValue() > 64)
            return "--jobs must be a whole number from 1 to 64 (got '" + jobs + "')";
        run.jobs = jobs.getIntValue();
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto dir = cwd.getChildFile (c.outDir);
    // Dropping folder and extension can make two inputs collide: a/kick.wav and b/kick.aif both
    // become DIR/kick.wav. The map remembers who came first, so the message can name both.
    std::map<juce::String, juce::String> seen; // output path -> input that claimed it
    for (const auto& f : files)
    {
        const auto input = cwd.getChildFile (f);
        const auto output = dir.getChildFile (input.getFileNameWithoutExtension() + (run.flacBatch ? ".flac" : ".wav"));
        const auto key = output.getFullPathName();
        if (auto it = seen.find (key); it != seen.end())
            return "both " + it->second + " and " + input.getFullPathName() + " would be written to " + key;
        seen[key] = input.getFullPathName();
        run.files.push_back ({ input, output });
    }

    // An output folder that is (or links to) an input's folder must not replace an input.
    std::vector<std::optional<FileIdentity>> inputs;
    // Collected for the whole batch first, because an output has to be compared with the inputs of
    // other jobs too, not just its own.
    for (const auto& f : run.files)
        inputs.push_back (identityOf (f.input));
    for (const auto& f : run.files)
    {
        // Compares files rather than path texts. With x/kick.wav as input and --out-dir x the
        // output is the input itself and is refused; x/kick.aif gives x/kick.wav, which is another
        // file unless a link joins them.
        const auto written = identityOf (f.output);
        for (size_t i = 0; i < inputs.size(); ++i)
            if (sameIdentity (written, inputs[i]))
                return "the output " + f.output.getFullPathName() + " would replace the input "
                       + run.files[i].input.getFullPathName() + "; choose another --out-dir";
    }
    return {};
}
// Every preset by name, the factory's with what each is for, then the user's.
juce::String presetList()
{
    juce::String text = "factory presets:\n";
    for (const auto& p : vt::presets::factoryPresets())
        text << "  " << p.name << "\n      " << p.purpose << "\n";
    // The folder is printed even when it holds no presets, so the user learns where they belong.
    // Unreadable ones are listed and marked instead of being left out.
    const auto own = vt::presets::userPresets();
    text << "user presets (" << vt::presets::userPresetFolder().getFullPathName()
         << "):" << (own.empty() ? " none\n" : "\n");
    for (const auto& p : own)
        text << "  " << p.name << (p.readable ? "" : "  (unreadable)") << "\n";
    return text.trimEnd();
}

// --preset: the state it makes, checked now, applied before the name=value settings.
juce::String applyPreset (const CommandLine& c, const CLI::App& app, juce::AudioProcessor& processor,
                          RenderSettings& asked)
{
    if (app.count ("--preset") == 0)
        return {};
    // An unknown name is answered with similar ones, so a typing error can be corrected without
    // listing everything.
    const auto preset = vt::presets::findPreset (c.preset);
    if (! preset)
        return "no preset is called '" + juce::String (c.preset) + "'; the nearest: "
               + vt::presets::nearestPresetNames (c.preset).joinIntoString (", ") + " (--list-presets lists them all)";
    juce::String error;
    // Built against the processor already here, so a preset that cannot be used is reported before
    // any file is touched.
    auto state = vt::presets::presetState (*preset, processor, error);
    if (state == nullptr)
        return "the preset '" + preset->name + "' cannot be used: " + error;
    asked.presetName = preset->name;
    // Shared rather than uniquely owned because the Job is copied, here into Parsed and again by
    // runCommandLine; a unique_ptr would make it uncopyable. The copies refer to the same XML
    // element.
    asked.presetState = std::shared_ptr<juce::XmlElement> (std::move (state));
    return {};
}
} // namespace

// Fills the Job step by step and returns at the first refusal, so a Job that comes back has passed
// every step on its path. The processor is used to look up parameters and presets.
Parsed parseArguments (const juce::StringArray& args, juce::AudioProcessor& processor)
{
    CommandLine c;
    CLI::App app { "Clips audio files through the VT Clipper plug-in's own processor.", "vt-clipper-render" };
    describe (app, c);
    std::vector<std::string> reversed; // CLI11 takes the arguments last first
    for (int i = args.size(); --i >= 0;)
        reversed.push_back (args[i].toStdString());
    try
    {
        app.parse (reversed);
    }
    catch (const CLI::ParseError& e)
    {
        return refuse (parserError (e));
    }
    // Answered before any value is checked, so --help still prints the help beside a wrong --rate.
    // Only an error from the parser itself comes earlier.
    if (c.help)
        return { {}, {}, helpText (app, processor) };
    if (c.version)
        return { {}, {}, versionText() };
    if (c.listPresets)
        return { {}, {}, presetList() };
    // A bare "--" is the usual mark for the end of the options and may be left over; anything else
    // here is an option nobody declared.
    for (const auto& extra : app.remaining())
        if (extra != "--")
            return refuse ("unknown option " + juce::String (extra));

    Job job;
    if (auto e = applyOptions (c, app, job); e.isNotEmpty())
        return refuse (e);
    if (auto e = applyPreset (c, app, processor, job.render); e.isNotEmpty())
        return refuse (e);
    juce::StringArray files;
    for (const auto& word : c.words)
    {
        const juce::String a (word);
        // An equals sign anywhere makes the word a setting, so a path that contains one is read as
        // a setting too. Settings keep the order in which they were written.
        if (! a.contains ("="))
        {
            files.add (a);
            continue;
        }
        juce::String error;
        auto setting = vt::presets::parseSetting (a, processor, error);
        if (! setting)
            return refuse (error);
        job.render.settings.push_back (*setting);
    }

    // Returns before the file steps, so a demo job has an empty file list and must be handled
    // before anything asks for its first file.
    if (job.run.demoOutput != juce::File())
    {
        if (! files.isEmpty() || ! job.render.settings.empty() || ! c.outDir.empty())
            return refuse ("--write-demo takes only the output file");
        return { job, {}, {} };
    }
    if (job.run.songDemo)
        return refuse ("--song goes with --write-demo");
    if (auto e = checkCombinations (c, app, job); e.isNotEmpty())
        return refuse (e);
    // The file list is built here because it depends on the format flags, and because the picture,
    // decode and platform steps below are given the Job with its files in place.
    if (auto e = c.outDir.empty() ? addOneFile (files, job) : addBatch (files, c, app, job.run); e.isNotEmpty())
        return refuse (e);
    if (auto e = checkPlot (c, app, job); e.isNotEmpty())
        return refuse (e);
    if (auto e = applyDecodeFolder (app.count ("--write-decodes") > 0, c.writeDecodes, job); e.isNotEmpty())
        return refuse (e);
    if (auto e = applyPlatforms (app.count ("--platforms") > 0, c.platforms, job); e.isNotEmpty())
        return refuse (e);
    if (auto e = applyPlatformFolder (app.count ("--write-platforms") > 0, c.writePlatforms, job); e.isNotEmpty())
        return refuse (e);
    // The Job is copied into the result; error and info stay empty, which marks success.
    return { job, {}, {} };
}

} // namespace vt::render
