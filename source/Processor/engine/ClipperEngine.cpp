#include "Processor/engine/ClipperEngine.h"

#include "Processor/engine/TruePeakCeiling.h"
#include "vt/dsp/WholeLatency.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace vt::engine
{

void ClipperEngine::prepare (const Setup& setup, const vt::engine::Targets& now)
{
    prepared = setup;
    prepared.maxBlock = std::max (16, setup.maxBlock);
    prepared.oversampling = vt::Oversampler::isSupportedFactor (setup.oversampling) ? setup.oversampling : 4;
    prepared.cleanCeiling = setup.cleanCeiling || prepared.oversampling > 4;
    const int factor = prepared.oversampling;
    const int maxBlock = prepared.maxBlock;
    runLength = std::min (maxBlock, std::max (16, setup.oversampledRun / factor));
    bands.prepare (prepared.sampleRate, factor);
    bands.linked = prepared.stereo.linkedBands;
    sideGain = prepared.stereo.sideGain();

    // Half-band stages up to the factor. The filters' latency is rounded up to whole host
    // samples by a pure delay at the oversampled rate (an allpass would be a delay only at
    // low frequencies).
    auto makeOversampler = [&] (int channels)
    {
        auto o = std::make_unique<vt::Oversampler>();
        o->prepare (channels, runLength, factor);
        return o;
    };
    oversampler = makeOversampler (2);
    deltaOversampler = makeOversampler (1);

    // The delta signal is summed after this delay, so its own oversampler needs none to stay
    // aligned with the output.
    const auto whole = vt::makeWholeLatency (oversampler->latencyInSamples(), factor);
    latencyDelay.prepare (whole.oversampledDelay);
    dryDelay.prepare (whole.hostSamples);
    dryScratch.setSize (2, maxBlock);

    deltaScratch.setSize (1, maxBlock);
    deltaAccumulator.assign ((size_t) (factor * runLength + 16), 0.0f);

    // The ceiling stage works on the mixed signal, so it delays dry and wet alike.
    if (prepared.cleanCeiling)
    {
        ceilingStage.prepare (2, prepared.sampleRate);
        ceilings.assign ((size_t) maxBlock, 1.0f);
        outGains.assign ((size_t) maxBlock, 1.0f);
        outGainDelay.assign ((size_t) ceilingStage.latencySamples(), 1.0f);
    }
    latency = whole.hostSamples + (prepared.cleanCeiling ? ceilingStage.latencySamples() : 0);
    if (prepared.truePeakCeiling)
    {
        // Its limit follows the ceiling sample by sample; the settings' own is not used.
        truePeakStage.prepare (2, prepared.sampleRate, truePeakCeilingSettings (0.0, prepared.cleanCeiling));
        truePeakLimits.assign ((size_t) maxBlock, 1.0f);
        latency += truePeakStage.latencySamples();
    }
    if (prepared.removedOnly)
    {
        referenceOversampler = makeOversampler (2);
        oversampledInput.setSize (2, factor * runLength);
        reference.setSize (2, maxBlock);
        referenceDelay.prepare (latency - whole.hostSamples);
    }
    else
    {
        referenceOversampler.reset();
        oversampledInput.setSize (0, 0);
        reference.setSize (0, 0);
    }

    restart (now);
}

void ClipperEngine::restart (const vt::engine::Targets& now) noexcept
{
    if (! isPrepared())
        return;
    oversampler->reset();
    deltaOversampler->reset();
    latencyDelay.reset();
    dryDelay.reset();
    if (prepared.cleanCeiling)
        ceilingStage.reset();
    if (prepared.truePeakCeiling)
        truePeakStage.reset();
    if (prepared.removedOnly)
    {
        referenceOversampler->reset();
        referenceDelay.reset();
    }
    bands.reset();

    // Start the ramps from the settings as they are now, not from stale ones.
    startRampsAt (now);
    outGainAt = 0;
}

void ClipperEngine::process (juce::AudioBuffer<float>& buffer, int offset, int length,
                             const vt::engine::Targets& settings, bool withDelta, int scopeStart) noexcept
{
    const vt::engine::Targets targets = asListened (settings);
    const int factor = prepared.oversampling;
    const int channels = std::min (buffer.getNumChannels(), 2);

    if (targets.multiband != multiband)
    {
        bands.reset();
        multiband = targets.multiband;
    }

    maxima.reset();

    // The dry signal is the input itself, delayed by the whole-sample latency at the host
    // rate: bypass and any mix hand it through bit for bit, whatever it holds near Nyquist.
    for (int ch = 0; ch < channels; ++ch)
    {
        float* dry = dryScratch.getWritePointer (ch);
        std::copy_n (buffer.getReadPointer (ch, offset), length, dry);
        dryDelay.process (dry, length, ch);
    }

    const bool midSide = clipsMidSide (channels);
    if (midSide)
        encodeMidSide (buffer, offset, length);

    // The oversampled stages stream, so runs of the sub-block give what the whole would.
    const vt::engine::Ramps ramps { ramp, targets.gains };
    for (int start = 0; start < length; start += runLength)
    {
        const int count = std::min (runLength, length - start);
        if (withDelta)
            std::fill_n (deltaAccumulator.begin(), factor * count, 0.0f);
        if (channels > 0)
            clipRun (buffer, offset, start, count, length, channels, ramps, targets, withDelta);
        // What is removed was summed oversampled; it comes down through the same kind of
        // filters as the audio, so that it lines up with the output ring.
        if (withDelta)
            deltaOversampler->down (deltaAccumulator.data(), deltaScratch.getWritePointer (0) + start, count, 0);
    }
    if (midSide)
    {
        decodeMidSide (buffer.getWritePointer (0, offset), buffer.getWritePointer (1, offset), length);
        if (prepared.removedOnly)
            decodeMidSide (reference.getWritePointer (0), reference.getWritePointer (1), length);
    }
    if (channels > 0 && prepared.removedOnly)
        mixReference (length, channels, targets);

    if (withDelta)
        feedDelta (scopeStart + offset, length);

    if (prepared.cleanCeiling)
        holdCeilingWithGain (buffer, offset, length, channels, targets);
    else if (midSide)
        clampAndMixMidFirst (buffer, offset, length, targets);
    else
        clampAndMix (buffer, offset, length, channels, targets);
    if (prepared.truePeakCeiling)
        holdTruePeaks (buffer, offset, length, channels, targets);
    if (prepared.removedOnly)
        leaveWhatWasRemoved (buffer, offset, length, channels);

    ramp = targets.gains;
    publishMeters (length, targets);
}

// Host samples [start, start + count) of the sub-block at offset: up, clipped, down.
void ClipperEngine::clipRun (juce::AudioBuffer<float>& buffer, int offset, int start, int count, int length,
                             int channels, const vt::engine::Ramps& ramps, const vt::engine::Targets& targets,
                             bool withDelta) noexcept
{
    juce::dsp::AudioBlock<float> hostBlock (buffer.getArrayOfWritePointers(), (size_t) channels,
                                            (size_t) (offset + start), (size_t) count);
    auto up = oversampler->processSamplesUp (hostBlock);
    const int oversampled = (int) up.getNumSamples();
    float* samples[2] {};
    for (int ch = 0; ch < channels; ++ch)
    {
        samples[ch] = up.getChannelPointer ((size_t) ch);
        latencyDelay.process (samples[ch], oversampled, ch);
        if (prepared.removedOnly)
            std::copy_n (samples[ch], oversampled, oversampledInput.getWritePointer (ch));
    }
    const int factor = prepared.oversampling;
    const vt::engine::ClipBlock block { samples,
                                        channels,
                                        oversampled,
                                        factor * start,
                                        factor * length,
                                        targets.knees,
                                        targets.multiband,
                                        withDelta ? deltaAccumulator.data() : nullptr,
                                        deltaShares (channels) };
    vt::engine::clipOversampled (block, ramps, bands, maxima);

    oversampler->processSamplesDown (hostBlock);
    if (prepared.removedOnly)
        for (int ch = 0; ch < channels; ++ch)
            referenceOversampler->down (oversampledInput.getReadPointer (ch), reference.getWritePointer (ch) + start,
                                        count, ch);
}

// The removed signal the scope shows is the channels' average: in Mid/Side, the mid's alone.
vt::engine::ChannelShares ClipperEngine::deltaShares (int channels) const noexcept
{
    if (channels == 1 || clipsMidSide (channels))
        return { 1.0f, 0.0f };
    return { 0.5f, 0.5f };
}

// Left and right to mid and side, in place; the side driven by its own gain.
void ClipperEngine::encodeMidSide (juce::AudioBuffer<float>& buffer, int offset, int length) const noexcept
{
    float* l = buffer.getWritePointer (0, offset);
    float* r = buffer.getWritePointer (1, offset);
    for (int j = 0; j < length; ++j)
    {
        const float m = 0.5f * (l[j] + r[j]);
        const float s = 0.5f * (l[j] - r[j]);
        l[j] = m;
        r[j] = s * sideGain;
    }
}

// Mid and side back to left and right, the side's own drive taken off again, so that below the
// knee the side is as loud as the mid's drive and match make it.
void ClipperEngine::decodeMidSide (float* first, float* second, int length) const noexcept
{
    const float undo = 1.0f / sideGain;
    for (int j = 0; j < length; ++j)
    {
        const float m = first[j];
        const float s = second[j] * undo;
        first[j] = m + s;
        second[j] = m - s;
    }
}

// Mix and output gain; fully wet for the whole sub-block, a clamp at the ceiling removes what
// the down-sampling filters overshoot between the clipped samples.
void ClipperEngine::clampAndMix (juce::AudioBuffer<float>& buffer, int offset, int length, int channels,
                                 const vt::engine::Targets& targets) noexcept
{
    const bool clamp = vt::engine::isFullyWet (targets.gains.mixAmount) && vt::engine::isFullyWet (ramp.mixAmount);
    for (int ch = 0; ch < channels; ++ch)
    {
        float* s = buffer.getWritePointer (ch, offset);
        const float* dry = dryScratch.getReadPointer (ch);
        for (int j = 0; j < length; ++j)
        {
            const float t = (float) (j + 1) / (float) length;
            // At 0 this is the dry sample exactly, at 1 the wet one.
            const float mix = vt::engine::rampAt (ramp.mixAmount, targets.gains.mixAmount, t);
            s[j] = dry[j] * (1.0f - mix) + s[j] * mix;
            if (clamp)
            {
                const float limit = vt::engine::heldBeforeOutAt (ramp, targets.gains, t);
                s[j] = s[j] < -limit ? -limit : std::min (limit, s[j]);
            }
            s[j] *= vt::engine::rampAt (ramp.outGain, targets.gains.outGain, t);
        }
    }
}

// As clampAndMix, for mid and side decoded. Left and right are at most the ceiling where
// |mid| + |side| is, so what is over comes off the mid first: the side the mid's clip spared
// stays as it was (a clamp of each channel alone would clip it), and only a side louder than
// the ceiling is itself held to it.
void ClipperEngine::clampAndMixMidFirst (juce::AudioBuffer<float>& buffer, int offset, int length,
                                         const vt::engine::Targets& targets) noexcept
{
    const bool clamp = vt::engine::isFullyWet (targets.gains.mixAmount) && vt::engine::isFullyWet (ramp.mixAmount);
    float* l = buffer.getWritePointer (0, offset);
    float* r = buffer.getWritePointer (1, offset);
    const float* dryL = dryScratch.getReadPointer (0);
    const float* dryR = dryScratch.getReadPointer (1);
    for (int j = 0; j < length; ++j)
    {
        const float t = (float) (j + 1) / (float) length;
        const float mix = vt::engine::rampAt (ramp.mixAmount, targets.gains.mixAmount, t);
        float a = dryL[j] * (1.0f - mix) + l[j] * mix;
        float b = dryR[j] * (1.0f - mix) + r[j] * mix;
        if (clamp)
        {
            const float limit = vt::engine::rampAt (ramp.ceilingGain, targets.gains.ceilingGain, t)
                                * vt::engine::rampAt (ramp.matchGain, targets.gains.matchGain, t);
            if (std::max (std::abs (a), std::abs (b)) > limit)
            {
                const float m = 0.5f * (a + b), s = 0.5f * (a - b);
                const float side = std::clamp (s, -limit, limit);
                const float mid = std::copysign (limit - std::abs (side), m);
                // Held to the limit as well, against the last bit of rounding.
                a = std::clamp (mid + side, -limit, limit);
                b = std::clamp (mid - side, -limit, limit);
            }
        }
        const float outGain = vt::engine::rampAt (ramp.outGain, targets.gains.outGain, t);
        l[j] = a * outGain;
        r[j] = b * outGain;
    }
}

// The same mix and output gain as the clamp's path, with the look-ahead gain holding the
// ceiling between them wherever the sub-block is fully wet.
void ClipperEngine::holdCeilingWithGain (juce::AudioBuffer<float>& buffer, int offset, int length, int channels,
                                         const vt::engine::Targets& targets) noexcept
{
    const bool fullyWet = vt::engine::isFullyWet (targets.gains.mixAmount) && vt::engine::isFullyWet (ramp.mixAmount);
    float* samples[2] {};
    for (int ch = 0; ch < channels; ++ch)
    {
        samples[ch] = buffer.getWritePointer (ch, offset);
        const float* dry = dryScratch.getReadPointer (ch);
        for (int j = 0; j < length; ++j)
        {
            const float mix = vt::engine::rampAt (ramp.mixAmount, targets.gains.mixAmount,
                                                  (float) (j + 1) / (float) length);
            samples[ch][j] = dry[j] * (1.0f - mix) + samples[ch][j] * mix;
        }
    }
    if (fullyWet)
        for (int j = 0; j < length; ++j)
        {
            const float t = (float) (j + 1) / (float) length;
            ceilings[(size_t) j] = vt::engine::heldBeforeOutAt (ramp, targets.gains, t);
        }
    if (channels > 0)
        ceilingStage.process (samples, channels, length, fullyWet ? ceilings.data() : nullptr);

    for (int j = 0; j < length; ++j)
    {
        const float gain = vt::engine::rampAt (ramp.outGain, targets.gains.outGain, (float) (j + 1) / (float) length);
        outGains[(size_t) j] = outGainDelay.empty() ? gain : std::exchange (outGainDelay[outGainAt], gain);
        if (! outGainDelay.empty())
            outGainAt = (outGainAt + 1) % outGainDelay.size();
    }
    for (int ch = 0; ch < channels; ++ch)
        for (int j = 0; j < length; ++j)
            samples[ch][j] *= outGains[(size_t) j];
}

// What is removed is heard at the input's level: the wet signal matched to it, and no output gain.
vt::engine::Targets ClipperEngine::asListened (const vt::engine::Targets& targets) const noexcept
{
    if (! prepared.removedOnly)
        return targets;
    auto listened = targets;
    listened.gains.matchGain = 1.0f / targets.gains.driveGain;
    listened.gains.outGain = 1.0f;
    return listened;
}

// The input as the filters pass it, mixed with the dry signal as the output is: what the output
// would be if nothing were removed.
void ClipperEngine::mixReference (int length, int channels, const vt::engine::Targets& targets) noexcept
{
    for (int ch = 0; ch < channels; ++ch)
    {
        float* r = reference.getWritePointer (ch);
        const float* dry = dryScratch.getReadPointer (ch);
        for (int j = 0; j < length; ++j)
        {
            const float mix = vt::engine::rampAt (ramp.mixAmount, targets.gains.mixAmount,
                                                  (float) (j + 1) / (float) length);
            r[j] = dry[j] * (1.0f - mix) + r[j] * mix;
        }
    }
}

// The output becomes that reference, delayed as the stages after the mix delay the output, less
// the output: everything the clip, the ceiling and the true-peak ceiling took away.
void ClipperEngine::leaveWhatWasRemoved (juce::AudioBuffer<float>& buffer, int offset, int length,
                                         int channels) noexcept
{
    for (int ch = 0; ch < channels; ++ch)
    {
        float* r = reference.getWritePointer (ch);
        referenceDelay.process (r, length, ch);
        float* s = buffer.getWritePointer (ch, offset);
        for (int j = 0; j < length; ++j)
            s[j] = r[j] - s[j];
    }
}

// After the output gain, the true peak is held where the sample peak is: at the ceiling, moved
// by match and out, wherever the sub-block is fully wet. With dry signal mixed in nothing is
// held, as the clamp holds nothing there, and the stage is a pure delay.
void ClipperEngine::holdTruePeaks (juce::AudioBuffer<float>& buffer, int offset, int length, int channels,
                                   const vt::engine::Targets& targets) noexcept
{
    if (channels == 0)
        return;
    const bool fullyWet = vt::engine::isFullyWet (targets.gains.mixAmount) && vt::engine::isFullyWet (ramp.mixAmount);
    for (int j = 0; j < length; ++j)
    {
        const float t = (float) (j + 1) / (float) length;
        truePeakLimits[(size_t) j] = fullyWet ? vt::engine::heldAt (ramp, targets.gains, t)
                                              : std::numeric_limits<float>::infinity();
    }
    float* samples[2] {};
    for (int ch = 0; ch < channels; ++ch)
        samples[ch] = buffer.getWritePointer (ch, offset);
    truePeakStage.process (samples, channels, length, truePeakLimits.data());
}

void ClipperEngine::feedDelta (int start, int length) noexcept
{
    const float* d = deltaScratch.getReadPointer (0);
    for (int j = 0; j < length; ++j)
        vt::ScopeFeed::put (out.scope.delta, start + j, d[j]);
}

void ClipperEngine::publishMeters (int length, const vt::engine::Targets& targets) noexcept
{
    // Meters jump up at once and fall at 30 dB per second.
    const float fall = (float) length * 30.0f / (float) prepared.sampleRate;
    auto db = [] (float ratio) { return 20.0f * log10f (ratio); };
    auto hold = [fall] (float& held, float now, std::atomic<float>& meter)
    {
        // A reading that is not finite says nothing about the audio: the meter falls on.
        held = std::max (held - fall, std::isfinite (now) ? now : 0.0f);
        meter.store (held);
    };

    hold (out.held.overall, targets.bypassed ? 0.0f : db (maxima.grMax), out.overall);

    const bool showBands = targets.multiband && ! targets.bypassed;
    for (int g = 0; g < vt::engine::kNumGroups; ++g)
        hold (out.held.groups[g], showBands ? db (maxima.groupMax[g]) : 0.0f, out.groups[g]);
    for (int k = 0; k < vt::engine::kNumBands; ++k)
        hold (out.held.bands[k], showBands ? db (maxima.bandMax[k]) : 0.0f, out.bands[k]);
}

} // namespace vt::engine
