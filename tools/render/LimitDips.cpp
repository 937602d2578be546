/*
 * Keeps a sparse envelope of how far a limit is lowered along a file, and applies it around a
 * second limiter. Stretches are entered first, then read back per sample as a depth or a gain; the
 * limiter holds a pointer to the envelope, which therefore has to outlive it.
 */
#include "LimitDips.h"

#include <cmath>

namespace vt::render
{

namespace
{
constexpr double kRampMs = 10.0;
} // namespace

LimitDips::LimitDips (double sampleRate) : ramp (std::max (kStep, (int) std::lround (sampleRate * kRampMs / 1000.0)))
{
}

void LimitDips::lower (juce::int64 from, juce::int64 to, float depthDb)
{
    if (depthDb <= 0.0f || to <= from)
        return;
    // At 48 kHz a ramp is 480 samples, so lowering 1000 to 2000 visits points 16 to 78, samples
    // 512 to 2496.
    const juce::int64 first = std::max<juce::int64> (0, (from - ramp) / kStep);
    const juce::int64 last = (to + ramp) / kStep + 1;
    if ((juce::int64) depth.size() <= last)
        depth.resize ((size_t) last + 1, 0.0f);
    for (juce::int64 k = first; k <= last; ++k)
    {
        const juce::int64 at = k * kStep;
        const juce::int64 outside = at < from ? from - at : at >= to ? at - to + 1 : 0;
        if (outside >= ramp)
            continue;
        const double shape = 0.5 + 0.5 * std::cos (M_PI * (double) outside / ramp);
        // Overlapping dips do not add up, the deeper one wins. Halfway along a ramp the shape is
        // 0.5, so a 6 dB dip is 3 dB there.
        depth[(size_t) k] = std::max (depth[(size_t) k], (float) (depthDb * shape));
    }
    deepest = std::max (deepest, depthDb);
}

float LimitDips::depthAt (juce::int64 sample) const noexcept
{
    if (sample < 0)
        return 0.0f;
    const auto k = (size_t) (sample / kStep);
    if (k + 1 >= depth.size())
        return k < depth.size() ? depth[k] : 0.0f;
    const float a = depth[k], b = depth[k + 1];
    if (a <= 0.0f && b <= 0.0f)
        return 0.0f;
    // Between points of 2 and 6 dB, 8 samples into the 32 give 3 dB.
    const float t = (float) (sample % kStep) / kStep;
    return a + (b - a) * t;
}

float LimitDips::gainAt (juce::int64 sample) const noexcept
{
    const float d = depthAt (sample);
    return d > 0.0f ? std::pow (10.0f, -d / 20.0f) : 1.0f;
}

void DippingLimiter::prepare (int channels, double sampleRate, const TruePeakLimiter::Settings& settings,
                              const LimitDips* limitDips, juce::int64 firstSample)
{
    limiter.prepare (channels, sampleRate, settings);
    dips = limitDips != nullptr && ! limitDips->isEmpty() ? limitDips : nullptr;
    if (dips != nullptr)
    {
        // A hair above the first limiter's limit, so that where the limit is not lowered the
        // second one finds nothing to do and the audio passes as the first one left it.
        auto gainOnly = settings;
        gainOnly.pulses = false;
        gainOnly.limitDb += 0.05;
        dipping.prepare (channels, sampleRate, gainOnly);
    }
    // What leaves the first limiter is older than what entered it by that limiter's latency.
    next = firstSample - limiter.latencySamples();
}

void DippingLimiter::process (float* const* samples, int numChannels, int n) noexcept
{
    limiter.process (samples, numChannels, n);
    if (dips == nullptr)
        return;
    const auto latency = (juce::int64) dipping.latencySamples();
    // With a gain of 0.5 and a limit of 0.9, a peak of 0.6 goes in as 1.2, is held to 0.9 and
    // comes out as 0.45; one of 0.4 passes at 0.8 and returns to 0.4.
    for (int i = 0; i < n; ++i)
        if (const float g = dips->gainAt (next + i); g < 1.0f)
            for (int ch = 0; ch < numChannels; ++ch)
                samples[ch][i] /= g;
    dipping.process (samples, numChannels, n);
    // The second limiter's output lags by its latency, so the lookup goes back as far and each
    // sample gets the gain it was divided by.
    for (int i = 0; i < n; ++i)
        if (const float g = dips->gainAt (next + i - latency); g < 1.0f)
            for (int ch = 0; ch < numChannels; ++ch)
                samples[ch][i] *= g;
    next += n;
}

} // namespace vt::render
