#include "Pass.h"

#include "AudioFiles.h"
#include "vt/dsp/TruePeakLimiter.h"

#include <cmath>
#include <optional>

namespace vt::render
{

void applySetting (ClipperProcessor& processor, const juce::String& id, float value)
{
    auto* p = processor.apvts.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

juce::String runPass (const FileJob& file, const Job& job, juce::AudioFormatReader& reader, ClipperProcessor& processor,
                      Pass& pass, const std::function<void (double)>& progress, Measuring measuring)
{
    const int channels = (int) reader.numChannels;
    const auto n = reader.lengthInSamples;
    const double rate = reader.sampleRate;

    processor.setEngineOptions ({ job.oversampling, job.cleanCeiling });
    processor.setRateAndBufferSizeDetails (rate, job.block);
    processor.prepareToPlay (rate, job.block);
    const auto repairedBefore = processor.repairedInputSamples.load();
    TruePeakLimiter limiter;
    if (job.truePeakDb)
    {
        TruePeakLimiter::Settings settings;
        settings.limitDb = *job.truePeakDb;
        settings.releaseMs = job.releaseMs;
        // A clean render leaves runs of overs that last (a held tone) to a gain that holds
        // across them, instead of a pulse per cycle.
        if (processor.holdsCeilingWithGain())
        {
            settings.runGapMs = 5.0;
            settings.sustainedMs = 30.0;
            settings.holdMs = 50.0;
        }
        limiter.prepare (channels, rate, settings);
    }
    const int latency = processor.getLatencySamples() + (job.truePeakDb ? limiter.latencySamples() : 0);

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
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned) channels, job.floatOutput ? 32 : job.bits, {}, 0));
    if (writer == nullptr)
        return "cannot write a WAV file at " + juce::String (rate, 0) + " Hz";
    stream.release(); // the writer owns it now

    // 16 bits are dithered, from the same seed at every pass; 24 bits are rounded (their
    // rounding error, -149 dBFS rms, lies far below any converter's own noise).
    std::optional<TpdfDither> dither;
    if (! job.floatOutput && job.bits == 16)
        dither.emplace();

    // Feed the input and then the latency's worth of silence; drop the first `latency`
    // output samples, so the result lines up with the input sample for sample.
    juce::AudioBuffer<float> block (channels, job.block);
    juce::MidiBuffer midi;
    juce::int64 written = 0;
    const juce::int64 total = n + latency;
    for (juce::int64 pos = 0; pos < total; pos += job.block)
    {
        const int len = (int) std::min<juce::int64> (job.block, total - pos);
        const int fromFile = (int) juce::jlimit<juce::int64> (0, len, n - pos);
        block.setSize (channels, len, false, false, true);
        block.clear();
        if (fromFile > 0 && ! reader.read (&block, 0, fromFile, pos, true, channels > 1))
            return "cannot read the audio in " + file.input.getFullPathName() + " at sample " + juce::String (pos);
        // A file, unlike a live stream, can be mended at its source: say where.
        if (const int bad = firstNonFinite (block, fromFile); bad >= 0)
            return file.input.getFullPathName() + " holds a sample that is not a finite number (NaN or infinity) at sample "
                 + juce::String (pos + bad) + " (" + juce::String ((double) (pos + bad) / rate, 3)
                 + " s); nothing was written";
        if (measuring.knownInput == nullptr)
            inMeter.add (block, 0, fromFile);

        processor.processBlock (block, midi);
        pass.maxGr = std::max (pass.maxGr, processor.grDb.load());
        for (int g = 0; g < 3; ++g)
            pass.maxGroup[g] = std::max (pass.maxGroup[g], processor.groupGrDb[g].load());
        if (job.truePeakDb)
            limiter.process (block.getArrayOfWritePointers(), channels, len);

        const int skip = (int) std::max<juce::int64> (0, latency - pos);
        const int keep = (int) std::min<juce::int64> (len - skip, n - written);
        if (keep > 0)
        {
            if (! writeBlock (*writer, block, skip, keep, dither ? &*dither : nullptr))
                return "writing " + file.output.getFullPathName() + " failed (is the disk full?)";
            outMeter.add (block, skip, keep); // what the file holds
            written += keep;
        }
        if (progress)
            progress ((double) (pos + len) / (double) total);
    }
    if (! writer->flush())
        return "writing " + file.output.getFullPathName() + " failed (is the disk full?)";

    pass.in = measuring.knownInput != nullptr ? *measuring.knownInput : inMeter.figures();
    pass.out = outMeter.figures();
    pass.limiterDb = limiter.largestReductionDb();
    pass.ceilingDb = processor.ceilingReductionDb();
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
        const int len = (int) std::min<juce::int64> (block, reader.lengthInSamples - pos);
        if (! reader.read (&audio, 0, len, pos, true, channels > 1) || firstNonFinite (audio, len) >= 0)
            return {};
        meter.add (audio, 0, len);
    }
    return meter.figures();
}

} // namespace vt::render
