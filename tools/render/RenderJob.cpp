/*
 * Turns command-line arguments into a checked job and renders one file of it at a time through the
 * clipper. The audio goes block by block from the reader through the processor and an optional
 * true-peak limiter into a temporary file, which replaces the target after everything else has
 * succeeded. With a loudness target, a search repeats that pass at different drives and keeps the
 * closest result. The processor's parameters are shared by all passes, so settings are applied
 * before the first one. Errors travel back as text, where an empty string means success, and the
 * figures end up in a summary printed as text or JSON.
 */
#include "RenderJob.h"

#include "AiffChunks.h"
#include "Interrupt.h"
#include "tools/DemoSignal.h"
#include "vt/dsp/TruePeakLimiter.h"

#include <cmath>
#include <map>
#include <new>
#include <thread>
#include <sys/stat.h>

namespace vt::render
{

namespace
{
// The match is exact, letter case included, and parameters that are not ranged are passed over.
// Null means no such name.
juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->getParameterID() == id)
            return ranged;
    return nullptr;
}

juce::String validNames (juce::AudioProcessor& processor)
{
    juce::StringArray names;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            names.add (ranged->getParameterID());
    return names.joinIntoString (", ");
}

// One decimal is printed first, so there is a point that stops the trimming of zeros: 20.0 becomes
// "20." and then "20", while 0.5 stays as it is.
juce::String number (float v)
{
    return juce::String (v, 1).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
}

// Where a file lives on disk: two paths name the same file (through links, "..", or a
// case-insensitive mount) exactly when these agree.
struct FileIdentity
{
    // Inode numbers repeat from one file system to the next, so the device has to agree as well.
    dev_t device;
    ino_t inode;
};

// stat follows symbolic links, so a link gets the identity of the file it leads to. A path that
// does not exist has none.
std::optional<FileIdentity> identityOf (const juce::File& file)
{
    struct stat st;
    if (::stat (file.getFullPathName().toRawUTF8(), &st) != 0)
        return {};
    return FileIdentity { st.st_dev, st.st_ino };
}

// Two missing files do not count as the same one, which lets an output that has yet to be created
// pass the checks built on this.
bool sameIdentity (const std::optional<FileIdentity>& a, const std::optional<FileIdentity>& b)
{
    return a && b && a->device == b->device && a->inode == b->inode;
}

// The first sample that is not a finite number among the first `count` of each channel, or -1.
int firstNonFinite (const juce::AudioBuffer<float>& block, int count)
{
    int first = -1;
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
    {
        const float* s = block.getReadPointer (ch);
        // Once a bad sample is found, later channels are searched only up to it: with one at 100
        // in the left channel, the right one is read from 0 to 99. The result is therefore the
        // earliest over all channels.
        for (int i = 0; i < (first < 0 ? count : first); ++i)
            if (! std::isfinite (s[i]))
            {
                first = i;
                break;
            }
    }
    return first;
}

// Writes samples [start, start + n) of the block. For a 24-bit file they are rounded to the
// nearest step and clipped to the format's range here (JUCE's own conversion truncates), so
// that a 24-bit file passed through unchanged comes back bit for bit, and the block is left
// holding exactly what the file holds, for the meters that follow.
bool writeBlock (juce::AudioFormatWriter& writer, juce::AudioBuffer<float>& block, int start, int n)
{
    // A floating-point file needs no rounding, so the block already equals what is written and
    // stays untouched.
    if (writer.isFloatingPoint())
        return writer.writeFromAudioSampleBuffer (block, start, n);

    constexpr double steps = 8388608.0; // 2^23
    const int channels = block.getNumChannels();
    // All the channels' vectors are made before any pointer is taken, so the pointers collected
    // below stay valid until the write.
    std::vector<std::vector<int>> ints ((size_t) channels, std::vector<int> ((size_t) n));
    std::vector<const int*> pointers;
    for (int ch = 0; ch < channels; ++ch)
    {
        float* s = block.getWritePointer (ch, start);
        auto& out = ints[(size_t) ch];
        for (int i = 0; i < n; ++i)
        {
            // The range is one step shorter at the top: 1.0 would be step 8388608 and is clipped
            // to 8388607, while -1.0 is step -8388608 and fits. 0.5 becomes step 4194304 and reads
            // back as exactly 0.5.
            const auto step = juce::jlimit (-8388608L, 8388607L, std::lrint ((double) s[i] * steps));
            s[i] = (float) ((double) step / steps);
            out[(size_t) i] = (int) (step * 256); // left-justified in 32 bits
        }
        pointers.push_back (out.data());
    }
    // JUCE's writer takes a list of channel pointers that ends in a null, not a count.
    pointers.push_back (nullptr);
    return writer.write (pointers.data(), n);
}

// Writes next to the target and moves into place only when complete.
juce::String writeWav (const juce::File& file, juce::AudioBuffer<float> audio, double rate, int bits)
{
    // The audio came in by value because writeBlock rounds it in place; the caller's buffer keeps
    // its samples.
    juce::TemporaryFile temp (file);
    InterruptCleanup cleanup (temp.getFile());
    {
        // The inner scope destroys the writer, and with it closes the file, before the temporary
        // file is moved. Moving it earlier could leave a header that does not yet give the final
        // length.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::OutputStream> stream = temp.getFile().createOutputStream();
        if (stream == nullptr)
            return "cannot write to " + file.getParentDirectory().getFullPathName();
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), rate, (unsigned) audio.getNumChannels(), bits, {}, 0));
        if (writer == nullptr)
            return "cannot write a WAV file at " + juce::String (rate) + " Hz";
        // The stream is let go only after a writer was really made. Where none was, the unique_ptr
        // still owns the stream and frees it on return.
        stream.release(); // the writer owns it now
        if (! writeBlock (*writer, audio, 0, audio.getNumSamples()))
            return "writing " + file.getFullPathName() + " failed";
    }
    if (! temp.overwriteTargetFileWithTemporary())
        return "cannot move the result into " + file.getFullPathName();
    return {};
}

// A JSON number, or null where the level is minus infinity (silence).
juce::var levelVar (double db)
{
    return std::isfinite (db) ? juce::var (db) : juce::var();
}

constexpr double kLowestRate = 8000.0, kHighestRate = 768000.0;
} // namespace

// Checks the whole text by hand before strtod sees it, because strtod alone would also take "inf",
// "nan" and "0x10", and would read "6dB" as 6. White space at either end is allowed; empty text is
// refused.
std::optional<double> parseDecimal (const juce::String& text)
{
    const auto trimmed = text.trim().toStdString();
    const char* s = trimmed.c_str();
    const char* p = s;
    auto digits = [&p]
    {
        int count = 0;
        for (; *p >= '0' && *p <= '9'; ++p)
            ++count;
        return count;
    };
    if (*p == '+' || *p == '-')
        ++p;
    // Digits before and after the point are counted together, so "5." and ".5" pass, while "." and
    // "-" have none and fail.
    int mantissa = digits();
    if (*p == '.')
    {
        ++p;
        mantissa += digits();
    }
    if (mantissa == 0)
        return {};
    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        // An exponent mark needs digits of its own: "1e3" is a number, "1e" and "1e+" are not.
        if (digits() == 0)
            return {};
    }
    if (*p != 0)
        return {};
    const double v = std::strtod (s, nullptr);
    // Well-formed text can still be too large for a double; "1e999" turns into infinity and is
    // refused here.
    if (! std::isfinite (v))
        return {};
    return v;
}

// Comparing the paths first also covers a file that does not exist yet, for which there is no
// identity to compare.
bool isSameFile (const juce::File& a, const juce::File& b)
{
    return a == b || sameIdentity (identityOf (a), identityOf (b));
}

std::optional<Setting> parseSetting (const juce::String& text, juce::AudioProcessor& processor, juce::String& error)
{
    // The split is at the first equals sign, so "a=b=c" is the name "a" with the value "b=c".
    // Spaces around either part are dropped.
    const auto name = text.upToFirstOccurrenceOf ("=", false, false).trim();
    const auto value = text.fromFirstOccurrenceOf ("=", false, false).trim();
    if (! text.contains ("=") || name.isEmpty())
    {
        error = "'" + text + "' is not a setting: write name=value, for example drive=6";
        return {};
    }

    auto* param = findParameter (processor, name);
    if (param == nullptr)
    {
        error = "unknown parameter '" + name + "'; valid parameters: " + validNames (processor);
        return {};
    }

    // A choice parameter is a ranged parameter too, so it has to be caught before the numeric
    // branch, which would ask for an index instead of a name. Names match in any letter case, and
    // the setting holds the position: the third choice gives 2.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param))
    {
        for (int i = 0; i < choice->choices.size(); ++i)
            if (choice->choices[i].equalsIgnoreCase (value))
                return Setting { name, (float) i };
        error = name + " must be one of: " + choice->choices.joinIntoString (", ") + " (got '" + value + "')";
        return {};
    }

    const auto& range = param->getNormalisableRange();
    const auto label = param->getLabel();
    const auto rangeText = number (range.start) + " and " + number (range.end) + (label.isNotEmpty() ? " " + label : juce::String());
    const auto parsed = parseDecimal (value);
    if (! parsed)
    {
        error = name + " needs a number between " + rangeText + " (got '" + value + "')";
        return {};
    }
    // The range test below uses the double, not this float. 18.00000001 rounds to 18 as a float,
    // yet is refused where the range ends at 18.
    const float v = (float) *parsed;
    if (*parsed < range.start || *parsed > range.end)
    {
        error = name + " must be between " + rangeText + " (got " + value + ")";
        return {};
    }
    return Setting { name, v };
}

// Reads all the arguments before judging how they go together, so the order of options and files
// does not matter for those rules. A failure returns an empty job with the message; success
// returns the job with an empty message.
Parsed parseArguments (const juce::StringArray& args, juce::AudioProcessor& processor)
{
    Job job;
    juce::StringArray files;
    juce::String outDir, jobs;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        // The one check that a value follows is made from this list, and the branches below step
        // to the next argument without looking again. An option that takes a value must be listed
        // here as well, or it could read past the end.
        const bool takesValue = a == "--block" || a == "--write-demo" || a == "--out-dir" || a == "--jobs"
                             || a == "--true-peak" || a == "--target-lufs" || a == "--release";
        if (takesValue && i + 1 >= args.size())
            return { {}, a + " needs a value" };
        if (a == "--float")
            job.floatOutput = true;
        else if (a == "--json")
            job.json = true;
        else if (a == "--write-demo")
            job.demoOutput = cwd.getChildFile (args[++i]);
        else if (a == "--out-dir")
            outDir = args[++i];
        else if (a == "--jobs")
            jobs = args[++i];
        else if (a == "--block")
        {
            const auto v = args[++i];
            // The text is limited to six digits before it is converted, so the number cannot
            // overflow an int. Leading zeros are fine: "000512" is 512.
            if (! v.containsOnly ("0123456789") || v.isEmpty() || v.length() > 6 || v.getIntValue() < 1 || v.getIntValue() > 65536)
                return { {}, "--block must be a whole number from 1 to 65536 (got '" + v + "')" };
            job.block = v.getIntValue();
        }
        else if (a == "--true-peak" || a == "--target-lufs" || a == "--release")
        {
            struct Range { double low, high; const char* unit; };
            const Range range = a == "--true-peak" ? Range { -20.0, 0.0, "dBTP" }
                              : a == "--target-lufs" ? Range { -40.0, -3.0, "LUFS" } : Range { 1.0, 2000.0, "ms" };
            const auto v = args[++i];
            const auto value = parseDecimal (v);
            // Both ends of the range are allowed, so a true peak of 0 or -20 passes. The optional
            // is tested first, because text that is no number leaves nothing to compare.
            if (! value || *value < range.low || *value > range.high)
                return { {}, a + " must be a number from " + number ((float) range.low) + " to " + number ((float) range.high)
                                 + " " + range.unit + " (got '" + v + "')" };
            if (a == "--true-peak")
                job.truePeakDb = *value;
            else if (a == "--target-lufs")
                job.targetLufs = *value;
            else
                job.releaseMs = *value;
        }
        else if (a.startsWith ("--"))
            return { {}, "unknown option " + a };
        else if (a.contains ("="))
        {
            // An argument with an equals sign that does not start with two dashes is read as a
            // setting, not as a file name. Settings keep the order they were given in, and a bad
            // one ends the parse at once.
            juce::String error;
            auto setting = parseSetting (a, processor, error);
            if (! setting)
                return { {}, error };
            job.settings.push_back (*setting);
        }
        else
            files.add (a);
    }

    // A demo job returns here with no files in it, so a caller has to look at demoOutput before it
    // goes through the files.
    if (job.demoOutput != juce::File())
    {
        if (! files.isEmpty() || ! job.settings.empty() || outDir.isNotEmpty())
            return { {}, "--write-demo takes only the output file" };
        return { job, {} };
    }

    const juce::String usage = "usage: vt-clipper-render IN OUT [name=value ...] [--true-peak DB] [--target-lufs L] [--release MS]\n"
                               "                         [--block N] [--float] [--json]\n"
                               "       vt-clipper-render IN1 IN2 ... --out-dir DIR [name=value ...] [--jobs N] [...]\n"
                               "       vt-clipper-render --write-demo OUT";
    if (jobs.isNotEmpty() && outDir.isEmpty())
        return { {}, "--jobs goes with --out-dir" };

    if (job.targetLufs)
    {
        // The target sets the drive, with match off so that drive turns into loudness.
        for (const auto& s : job.settings)
        {
            // An explicit match=Off has the value 0 and is let through; it says the same as the
            // setting added below.
            if (s.id == "match" && s.value > 0.5f)
                return { {}, "--target-lufs works with match off; remove match=On" };
            if (s.id == "drive")
                return { {}, "--target-lufs chooses the drive itself; remove drive=" + number (s.value) };
        }
        // Added after the user's own settings. They are applied in order, so this one is the last
        // word on match.
        job.settings.push_back ({ "match", 0.0f });
        // A target without --true-peak gets a limit of -1 dBTP. Since this runs after all
        // arguments are read, a limit given anywhere on the command line is kept.
        if (! job.truePeakDb)
            job.truePeakDb = -1.0;
    }

    if (outDir.isEmpty())
    {
        if (files.size() != 2)
            return { {}, usage };
        const FileJob one { cwd.getChildFile (files[0]), cwd.getChildFile (files[1]) };
        // A comparison of names would miss an output that reaches the input through a link, and
        // the finished render would then replace its own source.
        if (isSameFile (one.input, one.output))
            return { {}, "the output must be a new file, not the input (" + one.output.getFullPathName() + " is "
                             + one.input.getFullPathName() + ")" };
        job.files.push_back (one);
        return { job, {} };
    }

    if (files.isEmpty())
        return { {}, usage };
    job.batch = true;
    // hardware_concurrency may answer 0 where the count is unknown, and a batch needs at least one
    // job.
    job.jobs = juce::jmax (1, (int) std::thread::hardware_concurrency());
    if (jobs.isNotEmpty())
    {
        if (! jobs.containsOnly ("0123456789") || jobs.length() > 3 || jobs.getIntValue() < 1 || jobs.getIntValue() > 64)
            return { {}, "--jobs must be a whole number from 1 to 64 (got '" + jobs + "')" };
        job.jobs = jobs.getIntValue();
    }

    const auto dir = cwd.getChildFile (outDir);
    // Inputs that differ in folder or extension can end in one output: a/x.wav and b/x.aiff both
    // become x.wav in the output folder. The second to claim the name is refused, as is one input
    // listed twice.
    std::map<juce::String, juce::String> seen; // output path -> input that claimed it
    for (const auto& f : files)
    {
        const auto input = cwd.getChildFile (f);
        const auto output = dir.getChildFile (input.getFileNameWithoutExtension() + ".wav");
        const auto key = output.getFullPathName();
        if (auto it = seen.find (key); it != seen.end())
            return { {}, "both " + it->second + " and " + input.getFullPathName() + " would be written to " + key };
        seen[key] = input.getFullPathName();
        job.files.push_back ({ input, output });
    }

    // An output folder that is (or links to) an input's folder must not replace an input.
    std::vector<std::optional<FileIdentity>> inputs;
    for (const auto& f : job.files)
        inputs.push_back (identityOf (f.input));
    for (const auto& f : job.files)
    {
        // Each output is held against all the inputs, not just its own, because an existing file
        // in the output folder may be a link to another input of the batch. An output that does
        // not exist yet matches nothing.
        const auto written = identityOf (f.output);
        for (size_t i = 0; i < inputs.size(); ++i)
            if (sameIdentity (written, inputs[i]))
                return { {}, "the output " + f.output.getFullPathName() + " would replace the input "
                                 + job.files[i].input.getFullPathName() + "; choose another --out-dir" };
    }
    return { job, {} };
}

// Opens a file only if its header makes sense for the passes that follow: one or two channels, a
// rate within the limits and no more audio than the file can hold. Null goes with a filled-in
// error.
std::unique_ptr<juce::AudioFormatReader> openInput (const juce::File& file, juce::String& error)
{
    const auto name = file.getFullPathName();
    if (! file.existsAsFile())
    {
        error = "cannot read " + name + ": no such file";
        return {};
    }

    // This assignment also empties the error when the chunks are in order. The header tests
    // further down write to it only to refuse a file, and its being empty at the end is what lets
    // the reader out.
    if (error = checkAiffChunks (file); error.isNotEmpty())
        return {};

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
    {
        error = "cannot read " + name + ": not a WAV or AIFF file this tool can open";
        return {};
    }

    // The tests below form one chain, so the first that fails gives the message. The rate test is
    // a negated range, which a rate that is not a number fails too; a plain test for too low or
    // too high would let it by.
    const auto channels = (juce::int64) reader->numChannels;
    if (channels > 65535)
        error = name + " gives an impossible channel count in its header; only mono and stereo are supported";
    else if (channels < 1 || channels > 2)
        error = "the input has " + juce::String (channels) + " channels; only mono and stereo are supported";
    else if (! (reader->sampleRate >= kLowestRate && reader->sampleRate <= kHighestRate))
        error = name + " says its sample rate is "
              + (std::isfinite (reader->sampleRate) ? juce::String ((juce::int64) reader->sampleRate) : juce::String ("not a number"))
              + " Hz; this tool works from 8 kHz to 768 kHz";
    else if (reader->bitsPerSample < 8 || reader->bitsPerSample > 64 || reader->lengthInSamples < 0)
        error = name + " has a header this tool does not understand (" + juce::String (reader->bitsPerSample)
              + " bits per sample)";
    else
    {
        // A header that claims more audio than the file holds is damaged: refuse it rather
        // than render silence for what is not there.
        const auto bytesPerFrame = channels * (juce::int64) ((reader->bitsPerSample + 7) / 8);
        // The whole file size, headers included, is an upper bound for the audio. Stereo at 24
        // bits takes 6 bytes a frame, so 600 bytes hold at most 100 frames. Dividing the size,
        // rather than multiplying the claimed length, keeps a huge claim from overflowing the
        // comparison.
        const auto fileSize = file.getSize();
        if (reader->lengthInSamples > fileSize / bytesPerFrame)
            error = name + " is damaged or truncated: its header claims " + juce::String (reader->lengthInSamples)
                  + " samples (" + juce::String (reader->lengthInSamples * bytesPerFrame) // at most the chunk size read
                  + " bytes of audio), but the file holds only "
                  + juce::String (fileSize) + " bytes";
    }
    if (error.isNotEmpty())
        return {};
    return reader;
}

namespace
{
// One run of a file through the clipper (and the true-peak limiter, if asked for) into a
// temporary file beside the output.
struct Pass
{
    // Owned by the pass: a pass that is dropped without being moved into place deletes its
    // temporary file with it.
    std::unique_ptr<juce::TemporaryFile> temp;
    std::unique_ptr<InterruptCleanup> cleanup; // goes before the file it guards
    LoudnessFigures in, out;
    // Running maxima over the blocks, so they have to start from zero; a pass is meant to be fresh
    // when it goes into runPass.
    float maxGr = 0.0f, maxGroup[3] {}, limiterDb = 0.0f;
    juce::uint64 repaired = 0; // input samples the processor had to limit
    int latency = 0;
};

// Takes the value in the parameter's own units and converts it to the 0 to 1 scale that the
// host-side setter expects. The id has to exist, since the pointer is used unchecked; parseSetting
// has looked up those that come from the user.
void applySetting (ClipperProcessor& processor, const juce::String& id, float value)
{
    auto* p = processor.apvts.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

// What a pass need not measure: a search reads the input once, and measures in full only the
// file it keeps.
struct Measuring
{
    // Borrowed, so the figures have to live until the pass returns. Null makes the pass measure
    // the input itself.
    const LoudnessFigures* knownInput = nullptr;
    bool outputLoudnessOnly = false;
};

// One complete trip through the file. It reads by position and prepares the processor anew, so it
// can be called again with the same reader and processor. After an error the pass is only partly
// filled and its figures mean nothing.
juce::String runPass (const FileJob& file, const Job& job, juce::AudioFormatReader& reader, ClipperProcessor& processor,
                      Pass& pass, const std::function<void (double)>& progress, Measuring measuring = {})
{
    const int channels = (int) reader.numChannels;
    const auto n = reader.lengthInSamples;
    const double rate = reader.sampleRate;

    processor.setRateAndBufferSizeDetails (rate, job.block);
    processor.prepareToPlay (rate, job.block);
    // The counter is not reset here, so the pass reports the difference between its end and its
    // start.
    const auto repairedBefore = processor.repairedInputSamples.load();
    TruePeakLimiter limiter;
    if (job.truePeakDb)
    {
        TruePeakLimiter::Settings settings;
        settings.limitDb = *job.truePeakDb;
        settings.releaseMs = job.releaseMs;
        limiter.prepare (channels, rate, settings);
    }
    // Read after both stages were prepared for this rate. The delays add up because the limiter
    // works on what the clipper puts out.
    const int latency = processor.getLatencySamples() + (job.truePeakDb ? limiter.latencySamples() : 0);

    // A pass that is used again lets go of the old guard before the old file is replaced.
    pass.cleanup.reset();
    pass.temp = std::make_unique<juce::TemporaryFile> (file.output);
    pass.cleanup = std::make_unique<InterruptCleanup> (pass.temp->getFile());
    LoudnessMeter inMeter (channels, rate),
        outMeter (channels, rate, measuring.outputLoudnessOnly ? LoudnessMeter::Reading::loudnessOnly
                                                               : LoudnessMeter::Reading::everything);
    if (! inMeter.isValid() || ! outMeter.isValid())
        return "cannot measure loudness at " + juce::String (rate, 0) + " Hz";

    std::unique_ptr<juce::OutputStream> stream = pass.temp->getFile().createOutputStream();
    if (stream == nullptr)
        return "cannot write to " + file.output.getParentDirectory().getFullPathName();
    juce::WavAudioFormat wav;
    // The depth also decides how writeBlock works: a 32-bit WAV file from JUCE is floating point
    // and takes the samples as they are, while 24 bits go through the rounding.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned) channels, job.floatOutput ? 32 : 24, {}, 0));
    if (writer == nullptr)
        return "cannot write a WAV file at " + juce::String (rate, 0) + " Hz";
    stream.release(); // the writer owns it now

    // Feed the input and then the latency's worth of silence; drop the first `latency`
    // output samples, so the result lines up with the input sample for sample.
    juce::AudioBuffer<float> block (channels, job.block);
    juce::MidiBuffer midi;
    juce::int64 written = 0;
    const juce::int64 total = n + latency;
    for (juce::int64 pos = 0; pos < total; pos += job.block)
    {
        const int len = (int) std::min<juce::int64> (job.block, total - pos);
        // How much of this block the file still fills, the rest being silence. With 1000 samples,
        // a latency of 100 and blocks of 512, the three blocks read 512, 488 and 0; in the last
        // one n - pos is -24 and is raised to 0.
        const int fromFile = (int) juce::jlimit<juce::int64> (0, len, n - pos);
        block.setSize (channels, len, false, false, true);
        // The processor works in place, so the buffer still holds the previous block's output.
        // Without clearing, that would be fed in again where silence belongs.
        block.clear();
        if (fromFile > 0 && ! reader.read (&block, 0, fromFile, pos, true, channels > 1))
            return "cannot read the audio in " + file.input.getFullPathName() + " at sample " + juce::String (pos);
        // A file, unlike a live stream, can be mended at its source: say where.
        if (const int bad = firstNonFinite (block, fromFile); bad >= 0)
            return file.input.getFullPathName() + " holds a sample that is not a finite number (NaN or infinity) at sample "
                 + juce::String (pos + bad) + " (" + juce::String ((double) (pos + bad) / rate, 3)
                 + " s); nothing was written";
        // Has to come before processBlock, which overwrites the input in this same buffer.
        if (measuring.knownInput == nullptr)
            inMeter.add (block, 0, fromFile);

        processor.processBlock (block, midi);
        // The reduction is read once per block, and the largest reading over the file is kept.
        pass.maxGr = std::max (pass.maxGr, processor.grDb.load());
        for (int g = 0; g < 3; ++g)
            pass.maxGroup[g] = std::max (pass.maxGroup[g], processor.groupGrDb[g].load());
        if (job.truePeakDb)
            limiter.process (block.getArrayOfWritePointers(), channels, len);

        // In the same example the first block skips 100 and keeps 412, the second keeps 512 and
        // the third 76, which makes 1000 again. Where the latency is longer than a block, skip
        // exceeds len and keep turns negative, so nothing is written until the delay has passed:
        // latency 600 gives -88 for the first block and 424 for the second.
        const int skip = (int) std::max<juce::int64> (0, latency - pos);
        const int keep = (int) std::min<juce::int64> (len - skip, n - written);
        if (keep > 0)
        {
            if (! writeBlock (*writer, block, skip, keep))
                return "writing " + file.output.getFullPathName() + " failed (is the disk full?)";
            outMeter.add (block, skip, keep); // what the file holds
            written += keep;
        }
        if (progress)
            progress ((double) (pos + len) / (double) total);
    }
    // Data may still sit in a buffer when the last write returns, so a full disk can show up only
    // here; the result counts as a failed write.
    if (! writer->flush())
        return "writing " + file.output.getFullPathName() + " failed (is the disk full?)";

    pass.in = measuring.knownInput != nullptr ? *measuring.knownInput : inMeter.figures();
    pass.out = outMeter.figures();
    pass.limiterDb = limiter.largestReductionDb();
    pass.repaired = processor.repairedInputSamples.load() - repairedBefore;
    pass.latency = latency;
    return {};
}

// A file's figures: a quick read, no processing. Empty where the file cannot be read through
// (for an input, the pass that follows says what is wrong).
std::optional<LoudnessFigures> measureAudio (juce::AudioFormatReader& reader, int block)
{
    const int channels = (int) reader.numChannels;
    LoudnessMeter meter (channels, reader.sampleRate);
    if (! meter.isValid())
        return {};
    juce::AudioBuffer<float> audio (channels, block);
    for (juce::int64 pos = 0; pos < reader.lengthInSamples; pos += block)
    {
        // The last block may be shorter than the buffer. Only len samples are checked and
        // measured, since the rest still holds the block before.
        const int len = (int) std::min<juce::int64> (block, reader.lengthInSamples - pos);
        if (! reader.read (&audio, 0, len, pos, true, channels > 1) || firstNonFinite (audio, len) >= 0)
            return {};
        meter.add (audio, 0, len);
    }
    return meter.figures();
}

// The second guess, from the input's loudness and one pass: clipping costs loudness that
// grows about as the square of the drive (a decibel more drive clips more peaks, and each of
// them deeper), so out = in + d - a d^2, with a from the pass. Not a number where that model
// cannot say (no loss measured, or the target beyond its reach).
double modelledDrive (double inLufs, double drive, double outLufs, double target)
{
    const double loss = inLufs + drive - outLufs;
    // Written as a negated condition so that a value that is not a number is turned away as well.
    // A loss and a drive above zero also make a positive, which the division at the end needs.
    if (! (drive > 0.0 && loss > 0.0 && std::isfinite (inLufs)))
        return NAN;
    const double a = loss / (drive * drive);
    const double wanted = target - inLufs;
    // With in = -20, drive = 10 and out = -12 the loss is 2 and a is 0.02. A target of -11 wants 9
    // dB more, so root is 0.28 and the drive about 11.8. The minus sign picks the smaller
    // solution, on the side where more drive still adds loudness. Above 12.5 dB wanted, root goes
    // negative and the model has no answer.
    const double root = 1.0 - 4.0 * a * wanted;
    return root >= 0.0 ? (1.0 - std::sqrt (root)) / (2.0 * a) : NAN;
}

// The drive that brings the output to the target loudness, found with as few passes as the
// material allows (usually two): the first guess takes a decibel of drive for a decibel of
// loudness from the input's loudness, the second follows the clipping's loss measured by the
// first, the next ones follow the secant through the last two passes, inside the bracket
// found so far.
juce::String searchDrive (const FileJob& file, const Job& job, juce::AudioFormatReader& reader,
                          ClipperProcessor& processor, Pass& best, double& chosen, int& passes,
                          const std::function<void (double)>& progress)
{
    // A pass within aim of the target ends the search at once. The looser within is for the best
    // pass when the search stops for another reason: 0.09 LU off is not good enough to stop, but
    // good enough to keep.
    constexpr double lowest = 0.0, highest = 18.0, within = 0.1, aim = 0.08;
    const double target = *job.targetLufs;
    passes = 0;
    // Measured once and handed to each pass. Where it could not be measured the passes get a null
    // instead, measure for themselves and report what is wrong with the input.
    const auto input = measureAudio (reader, job.block);
    // The drive moves in the parameter's steps: each guess becomes the step it falls on, the
    // drive the pass really uses and the summary reports.
    auto* const driveValue = processor.apvts.getRawParameterValue ("drive");
    const double grid = processor.apvts.getParameter ("drive")->getNormalisableRange().interval;
    // Callers must go on with the drive this returns, not the one they asked for: it is clamped to
    // the range and, with steps of 0.1, a wish for 7.34 becomes 7.3.
    auto setDrive = [&] (double wanted)
    {
        applySetting (processor, "drive", (float) juce::jlimit (lowest, highest, wanted));
        // The step as a plain decimal (7.3, not the float's 7.30000019), which set again
        // gives the same step.
        return std::round ((double) driveValue->load() * 1.0e6) / 1.0e6;
    };
    std::vector<std::pair<double, double>> tried; // drive, loudness
    auto loudnessAt = [&] (double drive)
    {
        // Half a step of tolerance finds the same step again in spite of rounding. Not a number
        // means that this drive has not been run.
        for (const auto& [d, lufs] : tried)
            if (std::fabs (d - drive) < grid / 2.0)
                return lufs;
        return (double) NAN;
    };
    auto run = [&] (double drive, Pass& pass)
    {
        setDrive (drive);
        // The number of passes is not known ahead, so the progress counts on one more after the
        // current one: halfway through the first it shows 0.25. The cap keeps it under 1 while the
        // search goes on.
        const int number = passes++;
        return runPass (
            file, job, reader, processor, pass, [&] (double f)
            { if (progress) progress (std::min (0.99, (number + f) / (number + 2.0))); },
            { input ? &*input : nullptr, true });
    };
    // The kept file's figures in full, read back from what was written.
    auto measureKept = [&]() -> juce::String
    {
        // The search's passes took only the loudness of their output, so the other output figures
        // are filled in here. It needs a kept pass whose temporary file is still in its place,
        // hence before the move to the target.
        juce::String unreadable;
        const auto written = openInput (best.temp->getFile(), unreadable);
        const auto figures = written != nullptr ? measureAudio (*written, job.block) : std::nullopt;
        if (! figures)
            return unreadable.isNotEmpty() ? unreadable : "cannot read back " + best.temp->getFile().getFullPathName();
        best.out = *figures;
        return {};
    };

    const double inLufs = input ? input->integratedLufs : NAN;
    // An input at -20 LUFS with a target of -9 starts at 11 dB. Silence has no finite loudness and
    // starts from the lowest drive.
    double drive = setDrive (std::isfinite (inLufs) ? target - inLufs : lowest);
    // The input itself stands for drive 0 where the model cannot help.
    double loDrive = NAN, hiDrive = NAN, prevDrive = lowest, prevLufs = inLufs;
    for (int step = 0; step < 10; ++step)
    {
        // A new pass for each step. Unless it is moved into best below, its temporary file goes
        // when the step ends.
        Pass pass;
        if (auto e = run (drive, pass); e.isNotEmpty())
            return e;
        const double lufs = pass.out.integratedLufs;
        // The calculations below would spread a loudness that is not finite into the next drive.
        if (! std::isfinite (lufs))
            return file.input.getFullPathName() + " has no integrated loudness (silence, or shorter than 0.4 s)";
        tried.emplace_back (drive, lufs);
        if (best.temp == nullptr || std::fabs (lufs - target) < std::fabs (best.out.integratedLufs - target))
        {
            // Replacing best also drops the file it held. The drive is noted along with it,
            // because the parameter itself moves on to later guesses and may end on one that was
            // not kept.
            best = std::move (pass);
            chosen = drive;
        }
        if (std::fabs (lufs - target) <= aim)
            return measureKept();
        // More drive is taken to mean more loudness, so a result under the target marks a lower
        // bound for the drive and one over it an upper bound.
        if (lufs < target)
            loDrive = drive;
        else
            hiDrive = drive;
        if ((lufs < target && drive >= highest) || (lufs > target && drive <= lowest))
            break; // the drive's range does not reach the target

        // The loss model after the first pass, the secant through the last two after that,
        // kept inside the bracket.
        double next = step == 0 ? modelledDrive (inLufs, drive, lufs, target) : NAN;
        // With 10 dB giving -12 and 12 dB giving -10.4, a target of -10 leads to 12 + 0.4 * 2 /
        // 1.6 = 12.5. Two results that are nearly equal would make the divisor vanish, so then a
        // decibel of drive is taken for a decibel of loudness.
        if (std::isnan (next))
            next = std::isfinite (prevLufs) && std::fabs (lufs - prevLufs) > 1e-6
                     ? drive + (target - lufs) * (drive - prevDrive) / (lufs - prevLufs)
                     : drive + (target - lufs);
        const double low = std::isnan (loDrive) ? lowest : loDrive, high = std::isnan (hiDrive) ? highest : hiDrive;
        // A guess on or outside the bracket would gain nothing. Between known bounds of 12 and 13,
        // a guess of 13.4 is replaced by 12.5; with a bound on one side only, it is clamped
        // instead.
        if (! (next > low && next < high))
            next = ! std::isnan (loDrive) && ! std::isnan (hiDrive) ? (loDrive + hiDrive) / 2.0 : juce::jlimit (low, high, next);
        // The finished pass has to be noted before drive is overwritten with the next one, or the
        // secant would have a single point.
        prevDrive = drive, prevLufs = lufs;
        drive = setDrive (next);
        // A step already run: the next one towards the target, unless that was run too (the
        // target lies between two neighbouring steps, and the better of them is the answer).
        if (const double known = loudnessAt (drive); ! std::isnan (known))
        {
            drive = setDrive (drive + (known < target ? grid : -grid));
            if (! std::isnan (loudnessAt (drive)))
                break;
        }
    }
    // Reached after ten steps, at an end of the drive's range or between two neighbouring steps.
    // The closest pass so far may still do.
    if (best.temp != nullptr && std::fabs (best.out.integratedLufs - target) <= within)
        return measureKept();

    // Say what the file can reach, from the two ends of the drive's range (a pass that went
    // there already says it).
    for (const double end : { lowest, highest })
        if (std::isnan (loudnessAt (end)))
        {
            // This pass serves only the message: its loudness is noted so that it can be looked up
            // below, and its file is thrown away.
            Pass pass;
            if (auto e = run (end, pass); e.isNotEmpty())
                return e;
            tried.emplace_back (end, pass.out.integratedLufs);
        }
    const auto ceiling = processor.apvts.getRawParameterValue ("ceiling")->load();
    return "cannot reach " + levelText (target) + " LUFS: this file reaches " + levelText (loudnessAt (lowest)) + " ... "
         + levelText (loudnessAt (highest)) + " LUFS with drive 0 ... 18 dB at ceiling " + juce::String (ceiling, 1)
         + " dB; nothing was written";
}
} // namespace

// The target is not touched until the final move, so an error on the way leaves an existing output
// file as it was. The input is opened and the settings applied before the first pass, as each pass
// relies on both.
juce::String render (const FileJob& file, const Job& job, ClipperProcessor& processor, Summary& summary,
                     const std::function<void (double)>& progress)
{
    if (isSameFile (file.input, file.output) || file.output.isDirectory())
        return "the output must be a new file, not " + (file.output.isDirectory() ? juce::String ("a folder") : "the input");

    juce::String unreadable;
    auto reader = openInput (file.input, unreadable);
    if (reader == nullptr)
        return unreadable;
    const int channels = (int) reader->numChannels;

    // Settings first, so that preparation starts the ramps from them.
    for (const auto& s : job.settings)
        applySetting (processor, s.id, s.value);
    // Input and output get the file's own channel count. This has to be in place before runPass
    // prepares the processor.
    const auto set = juce::AudioChannelSet::canonicalChannelSet (channels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor.setBusesLayout (layout);

    if (! file.output.getParentDirectory().isDirectory())
        return "cannot write " + file.output.getFullPathName() + ": no such folder";

    const auto started = juce::Time::getMillisecondCounterHiRes();
    Pass pass;
    double drive = processor.apvts.getRawParameterValue ("drive")->load();
    int passes = 1;
    const auto error = job.targetLufs ? searchDrive (file, job, *reader, processor, pass, drive, passes, progress)
                                      : runPass (file, job, *reader, processor, pass, progress);
    if (error.isNotEmpty())
        return error;
    // The time covers all the passes, so a search lowers the speed reported: 60 s of audio in
    // three passes of 2 s each counts as 10 times real time.
    const double seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

    // If the move fails, the temporary file is still owned by the pass and goes with it.
    if (! pass.temp->overwriteTargetFileWithTemporary())
        return "cannot move the result into " + file.output.getFullPathName();

    const double rate = reader->sampleRate;
    summary.sampleRate = rate;
    summary.channels = channels;
    summary.samples = reader->lengthInSamples;
    summary.in = pass.in;
    summary.out = pass.out;
    summary.maxReductionDb = pass.maxGr;
    std::copy (std::begin (pass.maxGroup), std::end (pass.maxGroup), summary.maxGroupReductionDb);
    summary.latency = pass.latency;
    summary.repairedInputSamples = (juce::int64) pass.repaired;
    // Not a number marks what was not asked for. Both kinds of summary test these fields with
    // isfinite, one leaving the row out and the other writing null.
    summary.truePeakLimitDb = job.truePeakDb ? *job.truePeakDb : NAN;
    summary.limiterMaxReductionDb = pass.limiterDb;
    summary.targetLufs = job.targetLufs ? *job.targetLufs : NAN;
    summary.chosenDriveDb = job.targetLufs ? drive : NAN;
    summary.targetPasses = job.targetLufs ? passes : 0;
    // A clock that did not advance would make this a division by zero.
    summary.speed = seconds > 0.0 ? ((double) summary.samples / rate) / seconds : 0.0;
    return {};
}

// Turns standard exceptions into the same kind of error text that render returns. bad_alloc is
// itself a std::exception, so its handler has to come first to be reached.
juce::String renderGuarded (const FileJob& file, const Job& job, ClipperProcessor& processor, Summary& summary,
                            const std::function<void (double)>& progress)
{
    try
    {
        return render (file, job, processor, summary, progress);
    }
    catch (const std::bad_alloc&)
    {
        return "out of memory while rendering " + file.input.getFullPathName();
    }
    catch (const std::exception& e)
    {
        return "rendering " + file.input.getFullPathName() + " failed: " + e.what();
    }
}

juce::String writeDemo (const juce::File& file)
{
    return writeWav (file, vt::makeDemoSignal (48000.0, 6.0), 48000.0, 24);
}

// Any level that is not finite prints as "-inf", which is how silence shows up in the summary and
// the messages.
juce::String levelText (double db, int decimals)
{
    return std::isfinite (db) ? juce::String (db, decimals) : juce::String ("-inf");
}

juce::String summaryText (const Summary& s, const juce::String& mode)
{
    auto db = [] (float v) { return juce::String (v, 2) + " dB"; };
    auto row = [] (const char* what, double in, double out, const char* unit, int decimals)
    {
        // Labels are padded to 20 characters and numbers to 8, which keeps the rows in line. A
        // label longer than that would push its own row to the right.
        return juce::String (what).paddedRight (' ', 20) + levelText (in, decimals).paddedLeft (' ', 8) + " "
             + juce::String (unit).paddedRight (' ', 5) + " -> " + levelText (out, decimals).paddedLeft (' ', 8) + " " + unit
             + "\n";
    };
    juce::String t;
    t << "mode:               " << mode << "\n"
      << "audio:              " << juce::String ((double) s.samples / s.sampleRate, 2) << " s, " << s.channels
      << (s.channels == 1 ? " channel, " : " channels, ") << juce::String (s.sampleRate, 0) << " Hz\n"
      << "                       input          output\n"
      << row ("sample peak:", s.in.samplePeakDb, s.out.samplePeakDb, "dBFS", 2)
      << row ("true peak:", s.in.truePeakDb, s.out.truePeakDb, "dBTP", 2)
      << row ("loudness:", s.in.integratedLufs, s.out.integratedLufs, "LUFS", 1)
      << row ("loudness range:", s.in.rangeLu, s.out.rangeLu, "LU", 1)
      << "largest reduction:  " << db (s.maxReductionDb) << " (clip curve)";
    // The comparison is with the exact mode text, and the three groups are printed in the order
    // they are stored in.
    if (mode == "Multiband")
        t << ", low " << db (s.maxGroupReductionDb[0]) << ", mid " << db (s.maxGroupReductionDb[1]) << ", high "
          << db (s.maxGroupReductionDb[2]);
    if (std::isfinite (s.targetLufs))
        t << "\nloudness target:    " << juce::String (s.targetLufs, 1) << " LUFS, reached with drive "
          << juce::String (s.chosenDriveDb, 2) << " dB in " << s.targetPasses << (s.targetPasses == 1 ? " pass" : " passes");
    if (std::isfinite (s.truePeakLimitDb))
        t << "\ntrue-peak limit:    " << juce::String (s.truePeakLimitDb, 1) << " dBTP, largest limiter reduction "
          << db (s.limiterMaxReductionDb);
    if (s.repairedInputSamples > 0)
        t << "\ninput repaired:     " << s.repairedInputSamples << " samples beyond +-32768 limited";
    t << "\nlatency:            " << s.latency << " samples (compensated in the output)\n"
      << "render speed:       " << juce::String (s.speed, 1) << " x real time\n";
    return t;
}

juce::var summaryObject (const Summary& s, const juce::String& mode)
{
    // A bare pointer until the var made at the end takes it over by reference count, so an early
    // return added in between would leak it.
    auto* o = new juce::DynamicObject();
    o->setProperty ("mode", mode);
    o->setProperty ("sample_rate", s.sampleRate);
    o->setProperty ("channels", s.channels);
    o->setProperty ("samples", s.samples);
    o->setProperty ("input_peak_dbfs", levelVar (s.in.samplePeakDb));
    o->setProperty ("output_peak_dbfs", levelVar (s.out.samplePeakDb));
    o->setProperty ("input_true_peak_dbtp", levelVar (s.in.truePeakDb));
    o->setProperty ("output_true_peak_dbtp", levelVar (s.out.truePeakDb));
    o->setProperty ("input_loudness_lufs", levelVar (s.in.integratedLufs));
    o->setProperty ("output_loudness_lufs", levelVar (s.out.integratedLufs));
    o->setProperty ("input_loudness_range_lu", s.in.rangeLu);
    o->setProperty ("output_loudness_range_lu", s.out.rangeLu);
    o->setProperty ("max_reduction_db", s.maxReductionDb);
    juce::Array<juce::var> groups;
    for (float g : s.maxGroupReductionDb)
        groups.add (g);
    o->setProperty ("max_group_reduction_db", groups);
    o->setProperty ("latency_samples", s.latency);
    o->setProperty ("repaired_input_samples", s.repairedInputSamples);
    // The key is written in any case, with null where the option was not used, so a program
    // reading the output finds the same set of keys each time.
    o->setProperty ("true_peak_limit_dbtp", std::isfinite (s.truePeakLimitDb) ? juce::var (s.truePeakLimitDb) : juce::var());
    o->setProperty ("limiter_max_reduction_db", std::isfinite (s.truePeakLimitDb) ? juce::var (s.limiterMaxReductionDb) : juce::var());
    o->setProperty ("target_lufs", std::isfinite (s.targetLufs) ? juce::var (s.targetLufs) : juce::var());
    o->setProperty ("chosen_drive_db", std::isfinite (s.chosenDriveDb) ? juce::var (s.chosenDriveDb) : juce::var());
    o->setProperty ("target_passes", std::isfinite (s.targetLufs) ? juce::var (s.targetPasses) : juce::var());
    o->setProperty ("speed_x_realtime", s.speed);
    return juce::var (o);
}

juce::String summaryJson (const Summary& s, const juce::String& mode)
{
    // The flag asks JUCE for the whole object on one line, so each summary takes up a single line
    // of output.
    return juce::JSON::toString (summaryObject (s, mode), true);
}

} // namespace vt::render
