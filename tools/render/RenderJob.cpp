#include "RenderJob.h"

#include "tools/DemoSignal.h"

#include <cmath>

namespace vt::render
{

namespace
{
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

juce::String number (float v)
{
    return juce::String (v, 1).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
}

bool isNumber (const juce::String& text)
{
    const auto t = text.trim();
    if (t.isEmpty())
        return false;
    const char* s = t.toRawUTF8();
    char* end = nullptr;
    const double v = std::strtod (s, &end);
    return end != s && *end == 0 && std::isfinite (v);
}

// Writes next to the target and moves into place only when complete.
juce::String writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits)
{
    juce::TemporaryFile temp (file);
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::OutputStream> stream = temp.getFile().createOutputStream();
        if (stream == nullptr)
            return "cannot write to " + file.getParentDirectory().getFullPathName();
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), rate, (unsigned) audio.getNumChannels(), bits, {}, 0));
        if (writer == nullptr)
            return "cannot write a WAV file at " + juce::String (rate) + " Hz";
        stream.release(); // the writer owns it now
        if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
            return "writing " + file.getFullPathName() + " failed";
    }
    if (! temp.overwriteTargetFileWithTemporary())
        return "cannot move the result into " + file.getFullPathName();
    return {};
}

float gainDb (float gain)
{
    return gain > 0.0f ? juce::Decibels::gainToDecibels (gain, -200.0f) : -200.0f;
}
} // namespace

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
    if (! isNumber (value))
    {
        error = name + " needs a number between " + rangeText + " (got '" + value + "')";
        return {};
    }
    const float v = value.getFloatValue();
    if (v < range.start || v > range.end)
    {
        error = name + " must be between " + rangeText + " (got " + value + ")";
        return {};
    }
    return Setting { name, v };
}

Parsed parseArguments (const juce::StringArray& args, juce::AudioProcessor& processor)
{
    Job job;
    juce::StringArray files;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        if (a == "--float")
            job.floatOutput = true;
        else if (a == "--json")
            job.json = true;
        else if ((a == "--block" || a == "--write-demo") && i + 1 >= args.size())
            return { {}, a + " needs a value" };
        else if (a == "--write-demo")
            job.demoOutput = juce::File::getCurrentWorkingDirectory().getChildFile (args[++i]);
        else if (a == "--block")
        {
            const auto v = args[++i];
            if (! v.containsOnly ("0123456789") || v.isEmpty() || v.length() > 6 || v.getIntValue() < 1 || v.getIntValue() > 65536)
                return { {}, "--block must be a whole number from 1 to 65536 (got '" + v + "')" };
            job.block = v.getIntValue();
        }
        else if (a.startsWith ("--"))
            return { {}, "unknown option " + a };
        else if (a.contains ("="))
        {
            juce::String error;
            auto setting = parseSetting (a, processor, error);
            if (! setting)
                return { {}, error };
            job.settings.push_back (*setting);
        }
        else
            files.add (a);
    }

    if (job.demoOutput != juce::File())
    {
        if (! files.isEmpty() || ! job.settings.empty())
            return { {}, "--write-demo takes only the output file" };
        return { job, {} };
    }

    if (files.size() != 2)
        return { {}, "usage: vt-clipper-render IN OUT [name=value ...] [--block N] [--float] [--json]\n"
                     "       vt-clipper-render --write-demo OUT" };

    job.input = juce::File::getCurrentWorkingDirectory().getChildFile (files[0]);
    job.output = juce::File::getCurrentWorkingDirectory().getChildFile (files[1]);
    return { job, {} };
}

juce::String render (const Job& job, ClipperProcessor& processor, Summary& summary,
                     const std::function<void (double)>& progress)
{
    if (! job.input.existsAsFile())
        return "cannot read " + job.input.getFullPathName() + ": no such file";

    const auto sameFile = [] (const juce::File& a, const juce::File& b)
    {
        return a == b || (b.exists() && a.getLinkedTarget() == b.getLinkedTarget());
    };
    if (sameFile (job.input, job.output) || job.output.isDirectory())
        return "the output must be a new file, not " + (job.output.isDirectory() ? juce::String ("a folder") : "the input");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (job.input));
    if (reader == nullptr)
        return "cannot read " + job.input.getFullPathName() + ": not a WAV or AIFF file this tool can open";
    const int channels = (int) reader->numChannels;
    if (channels < 1 || channels > 2)
        return "the input has " + juce::String (channels) + " channels; only mono and stereo are supported";
    if (reader->lengthInSamples > (juce::int64) std::numeric_limits<int>::max() - 1000000)
        return "the input is too long";

    const int n = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> audio (channels, n);
    if (! reader->read (&audio, 0, n, 0, true, channels > 1))
        return "cannot read the audio in " + job.input.getFullPathName();

    // Settings first, so that preparation starts the ramps from them.
    for (const auto& s : job.settings)
    {
        auto* p = processor.apvts.getParameter (s.id);
        p->setValueNotifyingHost (p->convertTo0to1 (s.value));
    }
    const auto set = juce::AudioChannelSet::canonicalChannelSet (channels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor.setBusesLayout (layout);
    processor.setRateAndBufferSizeDetails (reader->sampleRate, job.block);
    processor.prepareToPlay (reader->sampleRate, job.block);
    const int latency = processor.getLatencySamples();

    // Feed the input and then the latency's worth of silence; drop the first `latency`
    // output samples, so the result lines up with the input sample for sample.
    juce::AudioBuffer<float> result (channels, n);
    juce::AudioBuffer<float> block (channels, job.block);
    juce::MidiBuffer midi;
    float maxGr = 0.0f, maxGroup[3] {};
    const auto started = juce::Time::getMillisecondCounterHiRes();
    for (juce::int64 pos = 0; pos < (juce::int64) n + latency; pos += job.block)
    {
        const int len = (int) std::min<juce::int64> (job.block, (juce::int64) n + latency - pos);
        block.setSize (channels, len, false, false, true);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < len; ++i)
                block.setSample (ch, i, pos + i < n ? audio.getSample (ch, (int) pos + i) : 0.0f);
        processor.processBlock (block, midi);

        maxGr = std::max (maxGr, processor.grDb.load());
        for (int g = 0; g < 3; ++g)
            maxGroup[g] = std::max (maxGroup[g], processor.groupGrDb[g].load());

        for (int i = 0; i < len; ++i)
        {
            const juce::int64 at = pos + i - latency;
            if (at >= 0 && at < n)
                for (int ch = 0; ch < channels; ++ch)
                    result.setSample (ch, (int) at, block.getSample (ch, i));
        }
        if (progress)
            progress ((double) (pos + len) / (double) (n + latency));
    }
    const double seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

    if (auto error = writeWav (job.output, result, reader->sampleRate, job.floatOutput ? 32 : 24); error.isNotEmpty())
        return error;

    float inPeak = 0.0f, outPeak = 0.0f;
    for (int ch = 0; ch < channels; ++ch)
    {
        inPeak = std::max (inPeak, audio.getMagnitude (ch, 0, n));
        outPeak = std::max (outPeak, result.getMagnitude (ch, 0, n));
    }
    summary.sampleRate = reader->sampleRate;
    summary.channels = channels;
    summary.samples = n;
    summary.inputPeakDb = gainDb (inPeak);
    summary.outputPeakDb = gainDb (outPeak);
    summary.maxReductionDb = maxGr;
    std::copy (std::begin (maxGroup), std::end (maxGroup), summary.maxGroupReductionDb);
    summary.latency = latency;
    summary.speed = seconds > 0.0 ? (n / reader->sampleRate) / seconds : 0.0;
    return {};
}

juce::String writeDemo (const juce::File& file)
{
    return writeWav (file, vt::makeDemoSignal (48000.0, 6.0), 48000.0, 24);
}

juce::String summaryText (const Summary& s, const juce::String& mode)
{
    auto db = [] (float v) { return juce::String (v, 2) + " dB"; };
    juce::String t;
    t << "mode:               " << mode << "\n"
      << "audio:              " << juce::String (s.samples / s.sampleRate, 2) << " s, " << s.channels
      << (s.channels == 1 ? " channel, " : " channels, ") << juce::String (s.sampleRate, 0) << " Hz\n"
      << "input peak:         " << juce::String (s.inputPeakDb, 2) << " dBFS\n"
      << "output peak:        " << juce::String (s.outputPeakDb, 2) << " dBFS\n"
      << "largest reduction:  " << db (s.maxReductionDb) << " (clip curve)";
    if (mode == "Multiband")
        t << ", low " << db (s.maxGroupReductionDb[0]) << ", mid " << db (s.maxGroupReductionDb[1]) << ", high "
          << db (s.maxGroupReductionDb[2]);
    t << "\nlatency:            " << s.latency << " samples (compensated in the output)\n"
      << "render speed:       " << juce::String (s.speed, 1) << " x real time\n";
    return t;
}

juce::String summaryJson (const Summary& s, const juce::String& mode)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("mode", mode);
    o->setProperty ("sample_rate", s.sampleRate);
    o->setProperty ("channels", s.channels);
    o->setProperty ("samples", s.samples);
    o->setProperty ("input_peak_dbfs", s.inputPeakDb);
    o->setProperty ("output_peak_dbfs", s.outputPeakDb);
    o->setProperty ("max_reduction_db", s.maxReductionDb);
    juce::Array<juce::var> groups;
    for (float g : s.maxGroupReductionDb)
        groups.add (g);
    o->setProperty ("max_group_reduction_db", groups);
    o->setProperty ("latency_samples", s.latency);
    o->setProperty ("speed_x_realtime", s.speed);
    return juce::JSON::toString (juce::var (o), true);
}

} // namespace vt::render
