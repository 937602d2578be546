/*
 * Keeps an envelope of how far a limit is lowered along a file, and makes fixed-limit limiters
 * follow it. LimitDips stores the depth at coarse points and interpolates between them.
 * DippingLimiter divides the audio by the envelope's gain before a limiter and multiplies by it
 * after, using a running file position to find the same gain both times.
 */
#include "delivery/LimitDips.h"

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
    const juce::int64 first = std::max<juce::int64> (0, (from - ramp) / kStep);
    const juce::int64 last = (to + ramp) / kStep + 1;
    // The last point lies beyond the ramp and is skipped below, so the envelope ends at zero.
    if ((juce::int64) depth.size() <= last)
        depth.resize ((size_t) last + 1, 0.0f);
    for (juce::int64 k = first; k <= last; ++k)
    {
        const juce::int64 at = k * kStep;
        const juce::int64 outside = at < from ? from - at : at >= to ? at - to + 1 : 0;
        if (outside >= ramp)
            continue;
        // Half a cosine from 1 at the edge towards 0 at the ramp's end: at 48 kHz the ramp is 480
        // samples, so 240 samples outside a 6 dB dip the depth is 3 dB.
        const double shape = 0.5 + 0.5 * std::cos (M_PI * (double) outside / ramp);
        // Overlapping dips take the deeper value and do not add up: 2 dB and 3 dB give 3 dB.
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
    // Interpolates in decibels: 8 samples past a 6 dB point, with 3 dB at the next, the depth is
    // 5.25 dB.
    const float t = (float) (sample % kStep) / kStep;
    return a + (b - a) * t;
}

float LimitDips::gainAt (juce::int64 sample) const noexcept
{
    const float d = depthAt (sample);
    return d > 0.0f ? std::pow (10.0f, -d / 20.0f) : 1.0f;
}

float LocalLimits::depthOver (juce::int64 from, juce::int64 to) const noexcept
{
    float deepest = 0.0f;
    for (const auto* dips : { &shaped, &held })
        for (const juce::int64 at : { from, (from + to) / 2, to - 1 })
            deepest = std::max (deepest, dips->depthAt (at));
    return deepest;
}

namespace
{
// Raises (or lowers) n samples by the dips met from the place `from` on.
void scaleByDips (float* const* samples, int channels, int n, const LimitDips& dips, juce::int64 from,
                  bool raise) noexcept
{
    for (int i = 0; i < n; ++i)
        if (const float g = dips.gainAt (from + i); g < 1.0f)
            for (int ch = 0; ch < channels; ++ch)
                samples[ch][i] = raise ? samples[ch][i] / g : samples[ch][i] * g;
}
} // namespace

void DippingLimiter::prepare (int channels, double sampleRate, const TruePeakLimiter::Settings& settings,
                              const LocalLimits* limits, juce::int64 firstSample)
{
    limiter.prepare (channels, sampleRate, settings);
    // Keeps pointers into limits, which must outlive the processing. A kind without dips stays
    // null, so its scaling is skipped, and without held dips the second limiter adds no delay.
    shaped = limits != nullptr && ! limits->shaped.isEmpty() ? &limits->shaped : nullptr;
    held = limits != nullptr && ! limits->held.isEmpty() ? &limits->held : nullptr;
    if (held != nullptr)
    {
        auto gainOnly = settings;
        gainOnly.pulses = false;
        gainOnly.limitDb += 0.05;
        holding.prepare (channels, sampleRate, gainOnly);
    }
    next = firstSample;
}

void DippingLimiter::process (float* const* samples, int numChannels, int n) noexcept
{
    const auto first = (juce::int64) limiter.latencySamples();
    if (shaped != nullptr)
        scaleByDips (samples, numChannels, n, *shaped, next, true);
    limiter.process (samples, numChannels, n);
    // The limiter's output is late by its delay, so the place moves back by as much: with a delay
    // of 100 and next at 1000, the first sample out belongs at 900 and gets the gain it was raised
    // by.
    if (shaped != nullptr)
        scaleByDips (samples, numChannels, n, *shaped, next - first, false);
    if (held != nullptr)
    {
        scaleByDips (samples, numChannels, n, *held, next - first, true);
        holding.process (samples, numChannels, n);
        // By now both limiters have delayed the audio, so both delays come off.
        scaleByDips (samples, numChannels, n, *held, next - first - holding.latencySamples(), false);
    }
    next += n;
}

} // namespace vt::render
