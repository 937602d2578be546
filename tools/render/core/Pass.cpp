#include "core/Pass.h"

#include "files/AudioFiles.h"
#include "delivery/DeliveredRate.h"
#include "measure/PieceWorker.h"
#include "Processor/engine/TruePeakCeiling.h"
#include "vt/dsp/TruePeakLimiter.h"

#include <atomic>
#include <cmath>
#include <optional>

namespace vt::render
{

namespace
{
// The sample peak the written file is held to: the clipper's own ceiling, never above full scale.
float heldCeiling (const ClipperProcessor& processor)
{
    return std::min (1.0f, processor.heldOutputPeak().value_or (1.0f));
}

// The true-peak limiter's settings, the plug-in's own. Before 16-bit dither the limit comes
// down by two of its steps, the most the dither and the rounding can add to a peak.
TruePeakLimiter::Settings truePeakSettings (double limitDb, const RenderSettings& asked, bool clean, bool dithered)
{
    if (dithered)
        limitDb = juce::Decibels::gainToDecibels (juce::Decibels::decibelsToGain (limitDb) - 2.0 / 32768.0);
    return vt::engine::truePeakCeilingSettings (limitDb, clean, asked.releaseMs);
}

// The true peak the written file is held to: --true-peak's, or where the sound holds its own
// true-peak ceiling (a preset's) and the file is converted, that ceiling again at the delivered
// rate, where the conversion would raise the peaks between the samples once more.
std::optional<double> truePeakLimitDb (const RenderSettings& asked, const ClipperProcessor& processor, bool converting)
{
    if (asked.truePeakDb)
        return asked.truePeakDb;
    const auto held = processor.heldOutputPeak();
    if (converting && processor.truePeakCeiling() && held)
        return juce::Decibels::gainToDecibels ((double) std::min (1.0f, *held));
    return {};
}
} // namespace

namespace
{
// One pass in stages: the chain after the clipper set up, the output opened, the file clipped
// through, the output finished, and the figures collected.
class PassRun
{
public:
    PassRun (const FileJob& f, const Job& j, juce::AudioFormatReader& r, ClipperProcessor& p, Pass& out, Measuring m,
             const LocalLimits* l)
        : file (f),
          job (j),
          reader (r),
          processor (p),
          pass (out),
          measuring (m),
          limits (l),
          channels ((int) r.numChannels),
          n (r.lengthInSamples),
          rate (r.sampleRate),
          deliveredRate (j.render.rate ? *j.render.rate : r.sampleRate),
          // A conversion runs after the clipper; the ceiling and the true-peak limit are then held
          // at the delivered rate, where the file's peaks are.
          converting (! juce::exactlyEqual (deliveredRate, rate)),
          // The meters, and everything after the clipper, run beside the clipping where a core
          // is free for them.
          besideTheEngine (std::thread::hardware_concurrency() > 1 && ! j.run.rendersFilesAtOnce())
    {
    }

    juce::String run (const std::function<void (double)>& progress)
    {
        if (auto error = prepareChain(); error.isNotEmpty())
            return error;
        if (auto error = openOutput(); error.isNotEmpty())
            return error;
        if (auto error = clipTheFile (progress); error.isNotEmpty())
            return error;
        if (auto error = finishOutput(); error.isNotEmpty())
            return error;
        collectFigures();
        return {};
    }

private:
    const FileJob& file;
    const Job& job;
    juce::AudioFormatReader& reader;
    ClipperProcessor& processor;
    Pass& pass;
    Measuring measuring;
    const LocalLimits* limits;
    const int channels;
    const juce::int64 n;
    const double rate, deliveredRate;
    const bool converting, besideTheEngine;

    std::optional<TruePeakLimiter::Settings> truePeak;
    float ceiling = 1.0f, peak = 1.0f;
    int latency = 0;
    juce::uint64 repairedBefore = 0;
    DippingLimiter limiter; // at the input's rate
    DeliveredRate delivery; // or after a conversion
    std::unique_ptr<LoudnessMeter> inMeter, outMeter;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::optional<TpdfDither> dither;
    std::optional<PieceWorker> inFeed, outFeed, finishing;
    juce::int64 clipped = 0, aligned = 0;
    std::atomic<bool> written { true };
    bool replaying = false; // the clipper's output comes from a render before

    juce::String writeFailed() const
    {
        return "writing " + file.output.getFullPathName() + " failed (is the disk full?)";
    }

    // The engine prepared, and the true-peak limiter or the conversion after it.
    juce::String prepareChain()
    {
        processor.setEngineOptions ({ job.render.oversampling, job.render.cleanCeiling });
        processor.setRateAndBufferSizeDetails (rate, job.render.block);
        processor.prepareToPlay (rate, job.render.block);
        repairedBefore = processor.repairedInputSamples.load();
        if (const auto limitDb = truePeakLimitDb (job.render, processor, converting))
            truePeak = truePeakSettings (*limitDb, job.render, processor.holdsCeilingWithGain(), job.render.dithered());
        ceiling = heldCeiling (processor);
        if (converting)
        {
            DeliveredRate::Settings settings;
            settings.inputRate = rate;
            settings.outputRate = deliveredRate;
            settings.ceiling = ceiling;
            settings.truePeak = truePeak;
            settings.maxBlock = job.render.block;
            settings.limits = limits;
            if (auto error = delivery.prepare (channels, settings, n); error.isNotEmpty())
                return error;
        }
        else if (truePeak)
            limiter.prepare (channels, rate, *truePeak, limits, -processor.getLatencySamples());
        // No dithered sample lands above this.
        peak = truePeak ? std::min (ceiling, (float) juce::Decibels::decibelsToGain (truePeak->limitDb)) : ceiling;
        latency = processor.getLatencySamples() + (truePeak && ! converting ? limiter.latencySamples() : 0);
        return {};
    }

    // The temporary file, the meters (and the picture's tracks) and the threads that feed them.
    juce::String openOutput()
    {
        pass.cleanup.reset();
        pass.temp = std::make_unique<juce::TemporaryFile> (file.output);
        pass.cleanup = std::make_unique<InterruptCleanup> (pass.temp->getFile());
        inMeter = std::make_unique<LoudnessMeter> (channels, rate);
        outMeter = std::make_unique<LoudnessMeter> (channels, deliveredRate);
        if (! inMeter->isValid() || ! outMeter->isValid())
            return "cannot measure loudness at " + juce::String (rate, 0) + " Hz";
        pass.picture.reset();
        if (job.render.plot.wanted())
        {
            pass.picture = std::make_shared<PictureTracks> (job.render.plot.columns(), n,
                                                            (juce::int64) std::llround ((double) n * deliveredRate
                                                                                        / rate));
            inMeter->followShortTerm();
            outMeter->followShortTerm();
        }

        auto feeding = [this] (LoudnessMeter& meter, LevelTrack* track)
        {
            return [&meter, track] (juce::AudioBuffer<float>& audio, int start, int count)
            {
                const float blockPeak = meter.add (audio, start, count);
                if (track != nullptr && track->add (audio, start, count, blockPeak))
                    track->noteShortTerm (meter.shortTermLufs());
                };
        };
        if (measuring.knownInput == nullptr || pass.picture != nullptr)
            inFeed.emplace (channels, job.render.block, besideTheEngine,
                            feeding (*inMeter, pass.picture ? &pass.picture->in : nullptr));
        outFeed.emplace (channels, job.render.block, besideTheEngine,
                         feeding (*outMeter, pass.picture ? &pass.picture->out : nullptr));

        juce::String error;
        writer = createWriter (file.output, pass.temp->getFile(), deliveredRate, channels, job.render.writtenBits(),
                               error);
        if (writer == nullptr)
            return error;
        if (measuring.codecs != nullptr)
            measuring.codecs->prepare (pass.temp->getFile(), channels, deliveredRate,
                                       converting ? delivery.deliveredLength() : n, ceiling);
        // 16 bits are dithered, from the same seed at every pass; 24 bits are rounded (their
        // rounding error, -149 dBFS rms, lies far below any converter's own noise).
        if (job.render.dithered())
            dither.emplace();
        // A thread of its own only where there is work enough to pay for the hand-over.
        finishing.emplace (channels, job.render.block, besideTheEngine && (truePeak || converting),
                           [this] (juce::AudioBuffer<float>& audio, int start, int count)
                           { finishBlocks (audio, start, count); });
        return {};
    }

    bool write (juce::AudioBuffer<float>& audio, int start, int count)
    {
        if (! writeBlock (*writer, audio, start, count, dither ? &*dither : nullptr, peak))
            return false;
        outFeed->add (audio, start, count); // what the file holds
        if (measuring.codecs != nullptr)
        {
            const float* at[2] { audio.getReadPointer (0, start), audio.getReadPointer (channels - 1, start) };
            measuring.codecs->add (at, count);
        }
        return true;
    }

    // After the clipper: the true-peak limiter, the alignment, the conversion and the file.
    // Drops the first `latency` samples, so the result lines up with the input sample for sample.
    void finishBlocks (juce::AudioBuffer<float>& audio, int start, int count)
    {
        auto writeTo = [this] (juce::AudioBuffer<float>& a, int s, int c) { return write (a, s, c); };
        for (int done = 0; done < count && written;)
        {
            const int len = std::min (job.render.block, count - done);
            float* at[2] = { audio.getWritePointer (0, start + done),
                             audio.getWritePointer (channels - 1, start + done) };
            if (truePeak && ! converting)
                limiter.process (at, channels, len);
            const int skip = (int) std::max<juce::int64> (0, latency - clipped);
            const int keep = (int) std::min<juce::int64> (len - skip, n - aligned);
            if (keep > 0)
            {
                const float* from[2] = { at[0] + skip, at[1] + skip };
                if (! (converting ? delivery.push (from, keep, writeTo) : write (audio, start + done + skip, keep)))
                    written = false;
                aligned += keep;
            }
            clipped += len;
            done += len;
        }
    }

    // Feeds the input and then the latency's worth of silence through the clipper, or plays
    // back what it gave in a render before.
    juce::String clipTheFile (const std::function<void (double)>& progress)
    {
        juce::AudioBuffer<float> block (channels, job.render.block);
        juce::MidiBuffer midi;
        const juce::int64 total = n + latency;
        startReplay (total);
        for (juce::int64 pos = 0; pos < total && written; pos += job.render.block)
        {
            const int len = (int) std::min<juce::int64> (job.render.block, total - pos);
            const int fromFile = (int) juce::jlimit<juce::int64> (0, len, n - pos);
            block.setSize (channels, len, false, false, true);
            block.clear();
            if (! replaying || inFeed)
                if (auto error = readInput (block, pos, fromFile); error.isNotEmpty())
                    return error;
            ClipperReplay::Reduction reduction;
            if (replaying)
            {
                if (! measuring.clipper->replay (block, reduction))
                    return "cannot read back the clipped audio beside " + file.output.getFullPathName();
            }
            else
            {
                processor.processBlock (block, midi);
                reduction = processorReduction();
                if (measuring.clipper != nullptr)
                    measuring.clipper->record (block, reduction);
            }
            noteReduction (pos, fromFile, reduction);
            finishing->add (block, 0, len);
            if (progress)
                progress ((double) (pos + len) / (double) total);
        }
        return {};
    }

    // A render in the blocks one before it recorded plays them back; any other records its own.
    void startReplay (juce::int64 total)
    {
        auto* clipper = measuring.clipper;
        replaying = clipper != nullptr && clipper->canReplay (total, job.render.block) && clipper->startReplay();
        if (clipper != nullptr && ! replaying)
            clipper->startRecording (total, job.render.block);
    }

    juce::String readInput (juce::AudioBuffer<float>& block, juce::int64 pos, int fromFile)
    {
        if (fromFile > 0 && ! reader.read (&block, 0, fromFile, pos, true, channels > 1))
            return "cannot read the audio in " + file.input.getFullPathName() + " at sample " + juce::String (pos);
        // A file, unlike a live stream, can be mended at its source: say where.
        if (const int bad = firstNonFinite (block, fromFile); bad >= 0)
            return file.input.getFullPathName()
                   + " holds a sample that is not a finite number (NaN or infinity) at sample "
                   + juce::String (pos + bad) + " (" + juce::String ((double) (pos + bad) / rate, 3)
                   + " s); nothing was written";
        if (inFeed)
            inFeed->add (block, 0, fromFile);
        return {};
    }

    ClipperReplay::Reduction processorReduction() const
    {
        ClipperReplay::Reduction r;
        r.total = processor.grDb.load();
        for (int g = 0; g < 3; ++g)
            r.groups[g] = processor.groupGrDb[g].load();
        return r;
    }

    void noteReduction (juce::int64 pos, int fromFile, const ClipperReplay::Reduction& r)
    {
        pass.maxGr = std::max (pass.maxGr, r.total);
        for (int g = 0; g < 3; ++g)
            pass.maxGroup[g] = std::max (pass.maxGroup[g], r.groups[g]);
        if (pass.picture != nullptr)
            pass.picture->reduction.add (pos, fromFile, r.total, r.groups);
    }

    juce::String finishOutput()
    {
        finishing->finish();
        if (! written)
            return writeFailed();
        auto writeTo = [this] (juce::AudioBuffer<float>& a, int s, int c) { return write (a, s, c); };
        if ((converting && ! delivery.finish (writeTo)) || ! writer->flush())
            return writeFailed();
        if (inFeed)
            inFeed->finish();
        outFeed->finish();
        return {};
    }

    void collectFigures()
    {
        pass.in = measuring.knownInput != nullptr ? *measuring.knownInput : inMeter->figures();
        pass.out = outMeter->figures();
        pass.limiterDb = converting ? delivery.limiterReductionDb() : limiter.largestReductionDb();
        pass.deliveredCeiling = ceiling;
        pass.deliveredCeilingDb = converting ? delivery.ceilingReductionDb() : 0.0f;
        if (replaying)
        {
            pass.ceilingDb = measuring.clipper->ceilingReductionDb();
            pass.repaired = measuring.clipper->repairedSamples();
        }
        else
        {
            pass.ceilingDb = processor.ceilingReductionDb();
            pass.repaired = processor.repairedInputSamples.load() - repairedBefore;
            if (measuring.clipper != nullptr)
                measuring.clipper->finishRecording (pass.ceilingDb, pass.repaired);
        }
        pass.latency = latency;
        pass.rate = deliveredRate;
    }
};
} // namespace

juce::String runPass (const FileJob& file, const Job& job, juce::AudioFormatReader& reader, ClipperProcessor& processor,
                      Pass& pass, const std::function<void (double)>& progress, Measuring measuring,
                      const LocalLimits* limits)
{
    PassRun run (file, job, reader, processor, pass, measuring, limits);
    return run.run (progress);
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
