#include "Pass.h"

#include "AudioFiles.h"
#include "DeliveredRate.h"
#include "PieceWorker.h"
#include "vt/dsp/TruePeakLimiter.h"

#include <atomic>
#include <cmath>
#include <optional>

namespace vt::render
{

void applySetting (ClipperProcessor& processor, const juce::String& id, float value)
{
    auto* p = processor.apvts.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

namespace
{
// The sample peak the written file is held to: the clipper's own ceiling, never above full scale.
float heldCeiling (const ClipperProcessor& processor)
{
    return std::min (1.0f, processor.heldOutputPeak().value_or (1.0f));
}

// The true-peak limiter's settings. Before 16-bit dither the limit comes down by two of its
// steps, the most the dither and the rounding can add to a peak.
TruePeakLimiter::Settings truePeakSettings (const Job& job, bool clean, bool dithered)
{
    TruePeakLimiter::Settings settings;
    settings.limitDb = *job.truePeakDb;
    if (dithered)
        settings.limitDb = juce::Decibels::gainToDecibels (juce::Decibels::decibelsToGain (*job.truePeakDb) - 2.0 / 32768.0);
    settings.releaseMs = job.releaseMs;
    // A clean render leaves runs of overs that last (a held tone) to a gain that holds
    // across them, instead of a pulse per cycle.
    if (clean)
    {
        settings.runGapMs = 5.0;
        settings.sustainedMs = 30.0;
        settings.holdMs = 50.0;
    }
    return settings;
}
} // namespace

juce::String runPass (const FileJob& file, const Job& job, juce::AudioFormatReader& reader, ClipperProcessor& processor,
                      Pass& pass, const std::function<void (double)>& progress, Measuring measuring,
                      const LocalLimits* limits)
{
    const int channels = (int) reader.numChannels;
    const auto n = reader.lengthInSamples;
    const double rate = reader.sampleRate;
    const double deliveredRate = job.rate ? *job.rate : rate;
    // A conversion runs after the clipper; the ceiling and the true-peak limit are then held at
    // the delivered rate, where the file's peaks are.
    const bool converting = ! juce::exactlyEqual (deliveredRate, rate);
    const bool dithered = job.dithered();

    processor.setEngineOptions ({ job.oversampling, job.cleanCeiling });
    processor.setRateAndBufferSizeDetails (rate, job.block);
    processor.prepareToPlay (rate, job.block);
    const auto repairedBefore = processor.repairedInputSamples.load();
    std::optional<TruePeakLimiter::Settings> truePeak;
    if (job.truePeakDb)
        truePeak = truePeakSettings (job, processor.holdsCeilingWithGain(), dithered);
    const float ceiling = heldCeiling (processor);
    DippingLimiter limiter; // at the input's rate
    DeliveredRate delivery;  // or after a conversion
    if (converting)
    {
        DeliveredRate::Settings settings;
        settings.inputRate = rate;
        settings.outputRate = deliveredRate;
        settings.ceiling = ceiling;
        settings.truePeak = truePeak;
        settings.maxBlock = job.block;
        settings.limits = limits;
        if (auto error = delivery.prepare (channels, settings, n); error.isNotEmpty())
            return error;
    }
    else if (truePeak)
        limiter.prepare (channels, rate, *truePeak, limits, -processor.getLatencySamples());
    // No dithered sample lands above this.
    const float peak = truePeak ? std::min (ceiling, (float) juce::Decibels::decibelsToGain (truePeak->limitDb)) : ceiling;
    const int latency = processor.getLatencySamples() + (truePeak && ! converting ? limiter.latencySamples() : 0);

    pass.cleanup.reset();
    pass.temp = std::make_unique<juce::TemporaryFile> (file.output);
    pass.cleanup = std::make_unique<InterruptCleanup> (pass.temp->getFile());
    LoudnessMeter inMeter (channels, rate), outMeter (channels, deliveredRate);
    if (! inMeter.isValid() || ! outMeter.isValid())
        return "cannot measure loudness at " + juce::String (rate, 0) + " Hz";

    // The meters, and everything after the clipper, run beside the clipping where a core is
    // free for them.
    const bool besideTheEngine = std::thread::hardware_concurrency() > 1 && ! (job.batch && job.jobs > 1);
    auto feeding = [&] (LoudnessMeter& meter)
    {
        return [&meter] (juce::AudioBuffer<float>& audio, int start, int count) { meter.add (audio, start, count); };
    };
    std::optional<PieceWorker> inFeed;
    if (measuring.knownInput == nullptr)
        inFeed.emplace (channels, job.block, besideTheEngine, feeding (inMeter));
    PieceWorker outFeed (channels, job.block, besideTheEngine, feeding (outMeter));

    juce::String error;
    const auto writer = createWriter (file.output, pass.temp->getFile(), deliveredRate, channels, job.writtenBits(), error);
    if (writer == nullptr)
        return error;

    // 16 bits are dithered, from the same seed at every pass; 24 bits are rounded (their
    // rounding error, -149 dBFS rms, lies far below any converter's own noise).
    std::optional<TpdfDither> dither;
    if (dithered)
        dither.emplace();
    auto write = [&] (juce::AudioBuffer<float>& audio, int start, int count)
    {
        if (! writeBlock (*writer, audio, start, count, dither ? &*dither : nullptr, peak))
            return false;
        outFeed.add (audio, start, count); // what the file holds
        return true;
    };
    const auto writeFailed = "writing " + file.output.getFullPathName() + " failed (is the disk full?)";

    // After the clipper: the true-peak limiter, the alignment, the conversion and the file.
    // Drop the first `latency` samples, so the result lines up with the input sample for sample.
    juce::int64 clipped = 0, aligned = 0;
    std::atomic<bool> written { true };
    auto finishBlocks = [&] (juce::AudioBuffer<float>& audio, int start, int count)
    {
        for (int done = 0; done < count && written;)
        {
            const int len = std::min (job.block, count - done);
            float* at[2] = { audio.getWritePointer (0, start + done), audio.getWritePointer (channels - 1, start + done) };
            if (truePeak && ! converting)
                limiter.process (at, channels, len);
            const int skip = (int) std::max<juce::int64> (0, latency - clipped);
            const int keep = (int) std::min<juce::int64> (len - skip, n - aligned);
            if (keep > 0)
            {
                const float* from[2] = { at[0] + skip, at[1] + skip };
                if (! (converting ? delivery.push (from, keep, write) : write (audio, start + done + skip, keep)))
                    written = false;
                aligned += keep;
            }
            clipped += len;
            done += len;
        }
    };
    // A thread of its own only where there is work enough to pay for the hand-over.
    PieceWorker finishing (channels, job.block, besideTheEngine && (truePeak || converting), finishBlocks);

    // Feed the input and then the latency's worth of silence.
    juce::AudioBuffer<float> block (channels, job.block);
    juce::MidiBuffer midi;
    const juce::int64 total = n + latency;
    for (juce::int64 pos = 0; pos < total && written; pos += job.block)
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
        if (inFeed)
            inFeed->add (block, 0, fromFile);

        processor.processBlock (block, midi);
        pass.maxGr = std::max (pass.maxGr, processor.grDb.load());
        for (int g = 0; g < 3; ++g)
            pass.maxGroup[g] = std::max (pass.maxGroup[g], processor.groupGrDb[g].load());
        finishing.add (block, 0, len);
        if (progress)
            progress ((double) (pos + len) / (double) total);
    }
    finishing.finish();
    if (! written)
        return writeFailed;
    if ((converting && ! delivery.finish (write)) || ! writer->flush())
        return writeFailed;

    if (inFeed)
        inFeed->finish();
    outFeed.finish();
    pass.in = measuring.knownInput != nullptr ? *measuring.knownInput : inMeter.figures();
    pass.out = outMeter.figures();
    pass.limiterDb = converting ? delivery.limiterReductionDb() : limiter.largestReductionDb();
    pass.ceilingDb = processor.ceilingReductionDb();
    pass.deliveredCeiling = ceiling;
    pass.deliveredCeilingDb = converting ? delivery.ceilingReductionDb() : 0.0f;
    pass.repaired = processor.repairedInputSamples.load() - repairedBefore;
    pass.latency = latency;
    pass.rate = deliveredRate;
    return {};
}

// A file's integrated loudness: a quick read, no processing. Empty where the file cannot be
// read through (for an input, the pass that follows says what is wrong).
std::optional<double> measureLoudness (juce::AudioFormatReader& reader, int block)
{
    const int channels = (int) reader.numChannels;
    LoudnessMeter meter (channels, reader.sampleRate, LoudnessMeter::Reading::loudnessOnly);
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
    return meter.figures().integratedLufs;
}

} // namespace vt::render
