/*
 * Turns the render tool's command line into a Job, or into one message saying what to correct.
 * parseArguments walks the arguments once, storing options, settings and file names, and only then
 * checks the combinations, since options may come in any order. It ends in one of three shapes: a
 * demo to write, one input and output pair, or a batch with an output folder. Settings go through
 * parseSetting, which asks the processor for its parameters, and decimal numbers through
 * parseDecimal. The first error found ends the parsing.
 */
#include "Arguments.h"

#include "AudioFiles.h"
#include "Summary.h"
#include "Processor/ClipperProcessor.h"

#include <cmath>
#include <map>
#include <thread>

namespace vt::render
{

namespace
{
// The ID must match exactly, case included. Parameters that are not ranged are passed over, and
// the pointer returned still belongs to the processor.
juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->getParameterID() == id)
            return ranged;
    return nullptr;
}

// Applies the same cast as findParameter, so the message lists the names that lookup can find.
juce::String validNames (juce::AudioProcessor& processor)
{
    juce::StringArray names;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            names.add (ranged->getParameterID());
    return names.joinIntoString (", ");
}

} // namespace

// Checks the whole text against a plain decimal form before converting it, because strtod alone
// stops quietly at trailing text and also accepts hex, inf and nan. "-1.5", ".5" and "2e3" pass;
// "6dB", "0x10", "nan" and an empty text give nothing.
std::optional<double> parseDecimal (const juce::String& text)
{
    const auto trimmed = text.trim().toStdString();
    const char* s = trimmed.c_str();
    const char* p = s;
    // Moves p past a run of digits and returns how many there were, not their value.
    auto digits = [&p]
    {
        int count = 0;
        for (; *p >= '0' && *p <= '9'; ++p)
            ++count;
        return count;
    };
    if (*p == '+' || *p == '-')
        ++p;
    int mantissa = digits();
    if (*p == '.')
    {
        ++p;
        mantissa += digits();
    }
    // One digit on either side of the point is enough: "5." counts one and passes, "." counts none
    // and is refused.
    if (mantissa == 0)
        return {};
    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        // An exponent mark needs digits after it, so "1e" and "1e+" are refused.
        if (digits() == 0)
            return {};
    }
    if (*p != 0)
        return {};
    const double v = std::strtod (s, nullptr);
    // "1e999" has a valid form but overflows to infinity, so the form check alone is not enough.
    if (! std::isfinite (v))
        return {};
    return v;
}

// On failure the result is empty and error holds the message. The split is at the first "=", and
// spaces around name and value are dropped.
std::optional<Setting> parseSetting (const juce::String& text, juce::AudioProcessor& processor, juce::String& error)
{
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

    // Choices are tried before the numeric path, because their value is the position in the list:
    // with choices A, B, C, the text "b" gives 1. Case is ignored here, unlike in the parameter's
    // name.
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
    const auto rangeText = plainNumber (range.start) + " and " + plainNumber (range.end) + (label.isNotEmpty() ? " " + label : juce::String());
    const auto parsed = parseDecimal (value);
    if (! parsed)
    {
        error = name + " needs a number between " + rangeText + " (got '" + value + "')";
        return {};
    }
    const float v = (float) *parsed;
    // The range is tested on the double as typed, before rounding to float can move a value across
    // a limit. Both ends are allowed.
    if (*parsed < range.start || *parsed > range.end)
    {
        error = name + " must be between " + rangeText + " (got " + value + ")";
        return {};
    }
    return Setting { name, v };
}

// Success returns the job with an empty message; an error returns an empty job with the message.
Parsed parseArguments (const juce::StringArray& args, juce::AudioProcessor& processor)
{
    Job job;
    juce::StringArray files;
    juce::String outDir, jobs;
    // Remembers that --bits was typed, for the clash with --float, which may stand before or after
    // it.
    bool bitsGiven = false;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        const bool takesValue = a == "--block" || a == "--write-demo" || a == "--out-dir" || a == "--jobs"
                             || a == "--true-peak" || a == "--target-lufs" || a == "--release" || a == "--oversampling" || a == "--bits" || a == "--rate"
                             || a == "--codec-check" || a == "--codec-safe";
        // Every branch below that reads args[++i] relies on this check, so a new option with a
        // value must be added to takesValue too. The next argument is taken whatever it looks
        // like, which lets "--true-peak -1" work.
        if (takesValue && i + 1 >= args.size())
            return { {}, a + " needs a value" };
        if (a == "--float")
            job.floatOutput = true;
        else if (a == "--json")
            job.json = true;
        else if (a == "--bits")
        {
            const auto v = args[++i];
            if (v != "16" && v != "24")
                return { {}, "--bits must be 16 or 24 (got '" + v + "'); --float writes 32-bit float" };
            bitsGiven = true;
            job.bits = v.getIntValue();
        }
        else if (a == "--rate")
        {
            const auto v = args[++i];
            // The length limit comes before getIntValue, so a long run of digits cannot overflow
            // the int. Six digits are enough for 768000.
            if (! v.containsOnly ("0123456789") || v.isEmpty() || v.length() > 6 || v.getIntValue() < 8000 || v.getIntValue() > 768000)
                return { {}, "--rate must be a whole number of Hz from 8000 to 768000 (got '" + v + "')" };
            job.rate = v.getIntValue();
        }
        else if (a == "--codec-check" || a == "--codec-safe")
        {
            // Both options fill the same list, so a list already stored refuses the second one,
            // whichever it is.
            if (! job.codecs.empty())
                return { {}, "choose --codec-check or --codec-safe, once" };
            juce::String error;
            auto codecs = parseCodecList (args[++i], error);
            if (! codecs)
                return { {}, error };
            job.codecs = *codecs;
            job.codecSafe = a == "--codec-safe";
        }
        else if (a == "--song")
            job.songDemo = true;
        else if (a == "--flac")
            job.flacBatch = true;
        else if (a == "--skip-existing")
            job.skipExisting = true;
        else if (a == "--clean-ceiling")
            job.cleanCeiling = true;
        else if (a == "--oversampling")
        {
            const auto v = args[++i];
            if (! v.containsOnly ("0123456789") || v.isEmpty() || v.length() > 2
                || ! ClipperProcessor::isSupportedOversampling (v.getIntValue()))
                return { {}, "--oversampling must be 4, 8, 16 or 32 (got '" + v + "')" };
            job.oversampling = v.getIntValue();
        }
        else if (a == "--write-demo")
            job.demoOutput = cwd.getChildFile (args[++i]);
        else if (a == "--out-dir")
            outDir = args[++i];
        else if (a == "--jobs")
            jobs = args[++i];
        else if (a == "--block")
        {
            const auto v = args[++i];
            if (! v.containsOnly ("0123456789") || v.isEmpty() || v.length() > 6 || v.getIntValue() < 1 || v.getIntValue() > 65536)
                return { {}, "--block must be a whole number from 1 to 65536 (got '" + v + "')" };
            job.block = v.getIntValue();
        }
        else if (a == "--true-peak" || a == "--target-lufs" || a == "--release")
        {
            struct Range { double low, high; const char* unit; };
            // One branch serves three options; the range picked here gives both the limits and the
            // unit in the message.
            const Range range = a == "--true-peak" ? Range { -20.0, 0.0, "dBTP" }
                              : a == "--target-lufs" ? Range { -40.0, -3.0, "LUFS" } : Range { 1.0, 2000.0, "ms" };
            const auto v = args[++i];
            const auto value = parseDecimal (v);
            if (! value || *value < range.low || *value > range.high)
                return { {}, a + " must be a number from " + plainNumber ((float) range.low) + " to " + plainNumber ((float) range.high)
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
            // Reached only after the "--" test, so "--foo=3" is an unknown option and not a
            // setting. A file name containing "=" is read as a setting as well.
            juce::String error;
            auto setting = parseSetting (a, processor, error);
            if (! setting)
                return { {}, error };
            job.settings.push_back (*setting);
        }
        else
            files.add (a);
    }

    // A demo has no input file, so it returns before the checks on file counts and output folders
    // below.
    if (job.demoOutput != juce::File())
    {
        if (! files.isEmpty() || ! job.settings.empty() || outDir.isNotEmpty())
            return { {}, "--write-demo takes only the output file" };
        return { job, {} };
    }
    if (job.songDemo)
        return { {}, "--song goes with --write-demo" };

    const juce::String usage = "usage: vt-clipper-render IN OUT [name=value ...] [--oversampling N] [--clean-ceiling]\n"
                               "                         [--true-peak DB] [--target-lufs L] [--release MS] [--block N]\n"
                               "                         [--rate HZ] [--bits 16|24 | --float] [--json]   (OUT: .wav or .flac)\n"
                               "                         [--codec-check LIST | --codec-safe LIST]   (LIST: streaming, aac-256, ...)\n"
                               "       vt-clipper-render IN1 IN2 ... --out-dir DIR [name=value ...] [--jobs N] [--skip-existing] [--flac] [...]\n"
                               "       vt-clipper-render --write-demo OUT [--song]";
    if (bitsGiven && job.floatOutput)
        return { {}, "choose --bits or --float, not both" };
    if (jobs.isNotEmpty() && outDir.isEmpty())
        return { {}, "--jobs goes with --out-dir" };
    if (job.flacBatch && outDir.isEmpty())
        return { {}, "--flac goes with --out-dir (a single output's name, .wav or .flac, chooses its format)" };
    const juce::String noFloatFlac = "FLAC holds whole samples: use --bits 16 or 24 with it, not --float";
    if (job.flacBatch && job.floatOutput)
        return { {}, noFloatFlac };

    // A loudness target counts as a limit here because the block below gives it a true peak of -1
    // when none was typed. This check runs before that default is filled in.
    if (job.codecSafe && ! job.truePeakDb && ! job.targetLufs)
        return { {}, "--codec-safe keeps the decodes under the true-peak limit: give it one with --true-peak, for example -1" };

    if (job.targetLufs)
    {
        // The target sets the drive, with match off so that drive turns into loudness.
        for (const auto& s : job.settings)
        {
            if (s.id == "match" && s.value > 0.5f)
                return { {}, "--target-lufs works with match off; remove match=On" };
            if (s.id == "drive")
                return { {}, "--target-lufs chooses the drive itself; remove drive=" + plainNumber (s.value) };
        }
        // Added after the loop, since growing the vector inside it would invalidate the iteration.
        // A match setting that passed the test stays in the list ahead of this one.
        job.settings.push_back ({ "match", 0.0f });
        if (! job.truePeakDb)
            job.truePeakDb = -1.0;
    }

    if (outDir.isEmpty())
    {
        if (files.size() != 2)
            return { {}, usage };
        const FileJob one { cwd.getChildFile (files[0]), cwd.getChildFile (files[1]) };
        // With a single output the format comes from its name, so this clash can be seen only now;
        // the --flac case was refused above.
        if (job.floatOutput && isFlacOutput (one.output))
            return { {}, noFloatFlac };
        if (isSameFile (one.input, one.output))
            return { {}, "the output must be a new file, not the input (" + one.output.getFullPathName() + " is "
                             + one.input.getFullPathName() + ")" };
        job.files.push_back (one);
        return { job, {} };
    }

    if (files.isEmpty())
        return { {}, usage };
    job.batch = true;
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of one.
    job.jobs = juce::jmax (1, (int) std::thread::hardware_concurrency());
    if (jobs.isNotEmpty())
    {
        if (! jobs.containsOnly ("0123456789") || jobs.length() > 3 || jobs.getIntValue() < 1 || jobs.getIntValue() > 64)
            return { {}, "--jobs must be a whole number from 1 to 64 (got '" + jobs + "')" };
        job.jobs = jobs.getIntValue();
    }

    const auto dir = cwd.getChildFile (outDir);
    // Only the input's base name survives, so a/kick.wav and b/kick.aiff would both become
    // kick.wav in the folder. The same input given twice is caught here too.
    std::map<juce::String, juce::String> seen; // output path -> input that claimed it
    for (const auto& f : files)
    {
        const auto input = cwd.getChildFile (f);
        const auto output = dir.getChildFile (input.getFileNameWithoutExtension() + (job.flacBatch ? ".flac" : ".wav"));
        const auto key = output.getFullPathName();
        if (auto it = seen.find (key); it != seen.end())
            return { {}, "both " + it->second + " and " + input.getFullPathName() + " would be written to " + key };
        seen[key] = input.getFullPathName();
        job.files.push_back ({ input, output });
    }

    // An output folder that is (or links to) an input's folder must not replace an input.
    std::vector<std::optional<FileIdentity>> inputs;
    // Identities of all inputs are gathered first, because each output is compared with every
    // input and not just its own; a link can point at another one. With "--out-dir ." an input
    // take.wav in the current folder is refused, while take.flac may become take.wav.
    for (const auto& f : job.files)
        inputs.push_back (identityOf (f.input));
    for (const auto& f : job.files)
    {
        const auto written = identityOf (f.output);
        for (size_t i = 0; i < inputs.size(); ++i)
            if (sameIdentity (written, inputs[i]))
                return { {}, "the output " + f.output.getFullPathName() + " would replace the input "
                                 + job.files[i].input.getFullPathName() + "; choose another --out-dir" };
    }
    return { job, {} };
}

} // namespace vt::render
