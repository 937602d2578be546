#pragma once

#include "vt/dsp/TruePeakLimiter.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <vector>

namespace vt::render
{

// Where the true-peak limit comes down, and by how much: a smooth envelope over a file, in
// decibels below the limit, zero everywhere it was not lowered. Each stretch that is lowered
// gets raised-cosine ramps either side, so the limit never steps.
class LimitDips
{
public:
    explicit LimitDips (double sampleRate);

    // Lowers the limit over samples [from, to) by at least depthDb.
    void lower (juce::int64 from, juce::int64 to, float depthDb);
    // How far the limit is lowered at a sample, in dB.
    float depthAt (juce::int64 sample) const noexcept;
    // The limit's factor at a sample: 1 where it is not lowered.
    float gainAt (juce::int64 sample) const noexcept;
    bool isEmpty() const noexcept { return deepest <= 0.0f; }
    float deepestDb() const noexcept { return deepest; }

private:
    static constexpr int kStep = 32; // samples between two points of the envelope
    int ramp; // samples of each ramp
    std::vector<float> depth; // dB, at every kStep-th sample
    float deepest = 0.0f;
};

// Where a delivery's true-peak limit comes down, in two kinds. A `shaped` dip lowers the
// limiter's own limit: its band-limited pulses take the peaks off there, at little cost in
// loudness, and most codecs follow them down. A `held` dip lowers the limit of a second
// limiter that works with its gain alone, for places where a codec did not follow the pulses
// (its noise or its low-pass put back what they took off).
struct LocalLimits
{
    explicit LocalLimits (double sampleRate) : shaped (sampleRate), held (sampleRate) { }
    float deepestDb() const noexcept { return std::max (shaped.deepestDb(), held.deepestDb()); }
    // The most either kind lowers the limit at the start, the middle or the end of [from, to).
    float depthOver (juce::int64 from, juce::int64 to) const noexcept;

    LimitDips shaped, held;
};

// A true-peak limiter whose limit follows the local limits. Without them it is the limiter,
// sample for sample. Each kind of dip works by raising the audio by the dip before its limiter
// and lowering it by the same after: peaks come out at the lowered limit, and whatever stays
// under it passes as it was. Where there are held dips, the second limiter sits a hair above
// the first one's limit, so that outside them it finds nothing to do.
class DippingLimiter
{
public:
    // firstSample: the place in the file of the first sample that comes in (negative while a
    // delay before it fills).
    void prepare (int channels, double sampleRate, const TruePeakLimiter::Settings& settings, const LocalLimits* limits,
                  juce::int64 firstSample);
    int latencySamples() const noexcept
    {
        return limiter.latencySamples() + (held != nullptr ? holding.latencySamples() : 0);
    }
    void process (float* const* samples, int numChannels, int n) noexcept;
    float largestReductionDb() const noexcept
    {
        return limiter.largestReductionDb() + (held != nullptr ? holding.largestReductionDb() : 0.0f);
    }

private:
    TruePeakLimiter limiter, holding;
    const LimitDips* shaped = nullptr;
    const LimitDips* held = nullptr;
    juce::int64 next = 0; // the place in the file of the next sample into the first limiter
};

} // namespace vt::render
