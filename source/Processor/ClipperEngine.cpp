#include "ClipperProcessor.h"

#include <algorithm>

vt::RawParams ClipperProcessor::readParams (bool forceBypass) const noexcept
{
    return { forceBypass ? 1.0f : pBypass->load(), pMode->load(), pDrive->load(), pCeiling->load(), pSoft->load(), pLow->load(),
             pMid->load(),    pHigh->load(), pMix->load(),   pOut->load(),     pMatch->load(), pShape->load() };
}

std::optional<float> ClipperProcessor::heldOutputPeak() const noexcept
{
    const auto targets = vt::makeTargets (readParams (false));
    if (targets.bypassed || ! vt::isFullyWet (targets.gains.mixAmount))
        return {};
    return targets.gains.ceilingGain * targets.gains.matchGain * targets.gains.outGain;
}

void ClipperProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    sampleRate = newSampleRate;
    maxBlock = std::max (16, maximumExpectedSamplesPerBlock);

    factor = vt::Oversampler::isSupportedFactor (options.oversampling) ? options.oversampling : 4;
    cleanCeiling = holdsCeilingWithGain();
    bands.prepare (sampleRate, factor);

    // Half-band stages up to the factor. The filters' latency is rounded up to whole host
    // samples by a pure delay at the oversampled rate (an allpass would be a delay only at
    // low frequencies).
    auto makeOversampler = [this] (int channels)
    {
        auto o = std::make_unique<vt::Oversampler>();
        o->prepare (channels, maxBlock, factor);
        return o;
    };
    oversampler = makeOversampler (2);
    deltaOversampler = makeOversampler (1);

    // The delta signal is summed after this delay, so its own oversampler needs none to stay
    // aligned with the output.
    const auto latency = vt::makeWholeLatency (oversampler->latencyInSamples(), factor);
    latencyDelay.prepare (latency.oversampledDelay);
    dryDelay.prepare (latency.hostSamples);
    dryScratch.setSize (2, maxBlock);

    deltaScratch.setSize (1, maxBlock);
    deltaAccumulator.assign ((size_t) (factor * maxBlock + 16), 0.0f);

    // The ceiling stage works on the mixed signal, so it delays dry and wet alike.
    if (cleanCeiling)
    {
        ceilingStage.prepare (2, sampleRate);
        ceilings.assign ((size_t) maxBlock, 1.0f);
    }
    const int reported = latency.hostSamples + (cleanCeiling ? ceilingStage.latencySamples() : 0);

    restart();
    setLatencySamples (reported);
}

void ClipperProcessor::reset()
{
    if (oversampler != nullptr)
        restart();
}

void ClipperProcessor::restart() noexcept
{
    oversampler->reset();
    deltaOversampler->reset();
    latencyDelay.reset();
    dryDelay.reset();
    if (cleanCeiling)
        ceilingStage.reset();
    bands.reset();

    // Start the ramps from the settings as they are now, not from stale ones.
    const auto targets = vt::makeTargets (readParams (false));
    ramp = targets.gains;
    grHeld = 0.0f;
    std::fill (std::begin (groupHeld), std::end (groupHeld), 0.0f);
    multiband = targets.multiband;
}

void ClipperProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, false);
}

// A host that bypasses through this call gets the same latency-aligned fade as "bypass".
void ClipperProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, true);
}

void ClipperProcessor::process (juce::AudioBuffer<float>& buffer, bool forceBypass) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    if (oversampler == nullptr)
        return;

    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();

    repairInput (buffer);
    blockStartPos = scope.writePos.load (std::memory_order_relaxed);
    feedScope (scope.input, buffer);

    for (int offset = 0; offset < n; offset += maxBlock)
        processSubBlock (buffer, offset, std::min (n - offset, maxBlock), forceBypass);

    feedScope (scope.output, buffer);
    scope.writePos.store ((blockStartPos + n) & (vt::kScopeSize - 1), std::memory_order_release);

    for (int ch = 2; ch < channels; ++ch)
        buffer.clear (ch, 0, n);
}

// Upstream plug-ins do send NaN, Inf and absurd levels. Caught here, before any filter,
// none of it can linger in the oversamplers' or the band filters' state.
void ClipperProcessor::repairInput (juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    for (int ch = 0; ch < std::min (buffer.getNumChannels(), 2); ++ch)
    {
        float* s = buffer.getWritePointer (ch);
        // One comparison is false for NaN, both infinities and anything too large; the
        // loop has no branch, so it stays cheap on clean audio.
        bool clean = true;
        for (int i = 0; i < n; ++i)
            clean &= std::fabs (s[i]) <= kInputLimit;
        if (clean)
            continue;

        juce::uint64 repaired = 0;
        for (int i = 0; i < n; ++i)
        {
            if (std::fabs (s[i]) <= kInputLimit)
                continue;
            s[i] = std::isfinite (s[i]) ? std::copysign (kInputLimit, s[i]) : 0.0f;
            ++repaired;
        }
        repairedInputSamples.fetch_add (repaired, std::memory_order_relaxed);
    }
}

namespace
{
// The per-sample gains of one sub-block. With every ramp flat the values are the same
// at each sample, bit for bit, so the loop can skip the interpolation.
struct Ramps
{
    const vt::ParamRamp& from;
    const vt::ParamRamp& to;

    bool flat() const noexcept
    {
        using juce::exactlyEqual;
        return exactlyEqual (from.driveGain, to.driveGain) && exactlyEqual (from.ceilingGain, to.ceilingGain)
            && exactlyEqual (from.mixAmount, to.mixAmount) && exactlyEqual (from.matchGain, to.matchGain)
            && exactlyEqual (from.lowAmount, to.lowAmount) && exactlyEqual (from.midAmount, to.midAmount)
            && exactlyEqual (from.highAmount, to.highAmount);
    }

    vt::ParamRamp at (float t) const noexcept
    {
        vt::ParamRamp r;
        r.driveGain = vt::rampAt (from.driveGain, to.driveGain, t);
        r.ceilingGain = vt::rampAt (from.ceilingGain, to.ceilingGain, t);
        r.mixAmount = vt::rampAt (from.mixAmount, to.mixAmount, t);
        r.matchGain = vt::rampAt (from.matchGain, to.matchGain, t);
        r.lowAmount = vt::rampAt (from.lowAmount, to.lowAmount, t);
        r.midAmount = vt::rampAt (from.midAmount, to.midAmount, t);
        r.highAmount = vt::rampAt (from.highAmount, to.highAmount, t);
        return r;
    }
};

// Drive, clip and match one oversampled sample of one channel: the fully wet signal.
template <bool Multiband, bool Delta>
inline float clipSample (float x, int channel, const vt::ParamRamp& g, vt::ClipKnees knees, vt::BandShaper& bands,
                         vt::SubBlockMaxima& maxima, float& grMax, float* delta, float deltaScale) noexcept
{
    float u, clipIn;
    if constexpr (Multiband)
    {
        const auto shaped = bands.shape (channel, x, g.driveGain / g.ceilingGain, g.lowAmount, g.midAmount,
                                         g.highAmount, knees, maxima);
        u = shaped.u;
        clipIn = shaped.z;
    }
    else
    {
        u = (1.0f / g.ceilingGain) * (g.driveGain * x);
        clipIn = u;
    }

    const float c = vt::softClip (clipIn, knees);
    // Below the knee c is clipIn itself and the ratio is 1, which the maximum starts at.
    if (! juce::exactlyEqual (c, clipIn) && std::fabs (clipIn) > 0.0001f)
        grMax = std::max (grMax, std::fabs (clipIn / c));

    const float y = c * g.ceilingGain;
    if constexpr (Delta)
        *delta += (y - g.ceilingGain * u) * (g.mixAmount * g.matchGain) * deltaScale;
    return y * g.matchGain;
}

// Every oversampled sample of the sub-block, the channels side by side: each channel's work
// depends on its own previous sample only, so the processor overlaps the two.
template <bool Multiband, bool Flat, bool Delta, int Channels>
void clipChannels (float* const* samples, int numSamples, const Ramps& ramps, vt::ClipKnees knees,
                   vt::BandShaper& bands, vt::SubBlockMaxima& maxima, float* delta) noexcept
{
    const float step = 1.0f / (float) numSamples;
    const float deltaScale = 1.0f / (float) Channels;
    vt::ParamRamp g = ramps.to;
    float grMax = maxima.grMax;

    for (int i = 0; i < numSamples; ++i)
    {
        if constexpr (! Flat)
            g = ramps.at ((float) (i + 1) * step);
        for (int ch = 0; ch < Channels; ++ch)
            samples[ch][i] = clipSample<Multiband, Delta> (samples[ch][i], ch, g, knees, bands, maxima, grMax,
                                                           delta + i, deltaScale);
    }
    maxima.grMax = grMax;
}

using ClipFn = void (*) (float* const*, int, const Ramps&, vt::ClipKnees, vt::BandShaper&, vt::SubBlockMaxima&,
                         float*) noexcept;

template <bool Multiband, bool Flat, bool Delta>
ClipFn pickChannels (int channels) noexcept
{
    return channels == 2 ? &clipChannels<Multiband, Flat, Delta, 2> : &clipChannels<Multiband, Flat, Delta, 1>;
}

template <bool Multiband, bool Flat>
ClipFn pickDelta (bool delta, int channels) noexcept
{
    return delta ? pickChannels<Multiband, Flat, true> (channels) : pickChannels<Multiband, Flat, false> (channels);
}

ClipFn pickClipper (bool multiband, bool flat, bool delta, int channels) noexcept
{
    if (multiband)
        return flat ? pickDelta<true, true> (delta, channels) : pickDelta<true, false> (delta, channels);
    return flat ? pickDelta<false, true> (delta, channels) : pickDelta<false, false> (delta, channels);
}
} // namespace

void ClipperProcessor::processSubBlock (juce::AudioBuffer<float>& buffer, int offset, int length,
                                        bool forceBypass) noexcept
{
    const auto targets = vt::makeTargets (readParams (forceBypass));
    const bool withDelta = scope.readers.load() > 0;
    const int channels = std::min (buffer.getNumChannels(), 2);

    if (targets.multiband != multiband)
    {
        bands.reset();
        multiband = targets.multiband;
    }

    maxima.reset();
    if (withDelta)
        std::fill_n (deltaAccumulator.begin(), factor * length, 0.0f);

    // The dry signal is the input itself, delayed by the whole-sample latency at the host
    // rate: bypass and any mix hand it through bit for bit, whatever it holds near Nyquist.
    for (int ch = 0; ch < channels; ++ch)
    {
        float* dry = dryScratch.getWritePointer (ch);
        std::copy_n (buffer.getReadPointer (ch, offset), length, dry);
        dryDelay.process (dry, length, ch);
    }

    if (channels > 0)
    {
        juce::dsp::AudioBlock<float> hostBlock (buffer.getArrayOfWritePointers(), (size_t) channels,
                                                (size_t) offset, (size_t) length);
        auto up = oversampler->processSamplesUp (hostBlock);

        const Ramps ramps { ramp, targets.gains };
        const int oversampled = (int) up.getNumSamples();
        float* samples[2] {};
        for (int ch = 0; ch < channels; ++ch)
        {
            samples[ch] = up.getChannelPointer ((size_t) ch);
            latencyDelay.process (samples[ch], oversampled, ch);
        }
        pickClipper (targets.multiband, ramps.flat(), withDelta, channels) (samples, oversampled, ramps, targets.knees,
                                                                             bands, maxima, deltaAccumulator.data());

        oversampler->processSamplesDown (hostBlock);
    }

    if (withDelta)
        feedDelta (offset, length);

    if (cleanCeiling)
        holdCeilingWithGain (buffer, offset, length, channels, targets);
    else
    {
        // Fully wet for the whole sub-block: remove what the down-sampling filters
        // overshoot between the clipped samples.
        const bool clamp = vt::isFullyWet (targets.gains.mixAmount) && vt::isFullyWet (ramp.mixAmount);
        for (int ch = 0; ch < channels; ++ch)
        {
            float* s = buffer.getWritePointer (ch, offset);
            const float* dry = dryScratch.getReadPointer (ch);
            for (int j = 0; j < length; ++j)
            {
                const float t = (float) (j + 1) / (float) length;
                // At 0 this is the dry sample exactly, at 1 the wet one.
                const float mix = vt::rampAt (ramp.mixAmount, targets.gains.mixAmount, t);
                s[j] = dry[j] * (1.0f - mix) + s[j] * mix;
                if (clamp)
                {
                    const float limit = vt::rampAt (ramp.ceilingGain, targets.gains.ceilingGain, t)
                                      * vt::rampAt (ramp.matchGain, targets.gains.matchGain, t);
                    s[j] = s[j] < -limit ? -limit : std::min (limit, s[j]);
                }
                s[j] *= vt::rampAt (ramp.outGain, targets.gains.outGain, t);
            }
        }
    }

    ramp = targets.gains;
    publishMeters (length, targets);
}

// The same mix and output gain as the clamp's path, with the look-ahead gain holding the
// ceiling between them wherever the sub-block is fully wet.
void ClipperProcessor::holdCeilingWithGain (juce::AudioBuffer<float>& buffer, int offset, int length, int channels,
                                            const vt::Targets& targets) noexcept
{
    const bool fullyWet = vt::isFullyWet (targets.gains.mixAmount) && vt::isFullyWet (ramp.mixAmount);
    float* samples[2] {};
    for (int ch = 0; ch < channels; ++ch)
    {
        samples[ch] = buffer.getWritePointer (ch, offset);
        const float* dry = dryScratch.getReadPointer (ch);
        for (int j = 0; j < length; ++j)
        {
            const float mix = vt::rampAt (ramp.mixAmount, targets.gains.mixAmount, (float) (j + 1) / (float) length);
            samples[ch][j] = dry[j] * (1.0f - mix) + samples[ch][j] * mix;
        }
    }
    if (fullyWet)
        for (int j = 0; j < length; ++j)
        {
            const float t = (float) (j + 1) / (float) length;
            ceilings[(size_t) j] = vt::rampAt (ramp.ceilingGain, targets.gains.ceilingGain, t)
                                 * vt::rampAt (ramp.matchGain, targets.gains.matchGain, t);
        }
    if (channels > 0)
        ceilingStage.process (samples, channels, length, fullyWet ? ceilings.data() : nullptr);

    for (int ch = 0; ch < channels; ++ch)
        for (int j = 0; j < length; ++j)
            samples[ch][j] *= vt::rampAt (ramp.outGain, targets.gains.outGain, (float) (j + 1) / (float) length);
}
