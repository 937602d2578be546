#pragma once

#include "vt/dsp/TruePeakLimiter.h"

#include <juce_core/juce_core.h>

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
    int ramp;                        // samples of each ramp
    std::vector<float> depth;        // dB, at every kStep-th sample
    float deepest = 0.0f;
};

// A true-peak limiter whose limit follows the dips. Without dips it is the limiter, sample for
// sample. With them, a second limiter follows at that limit, holding it with its gain
// alone (a codec's low-pass undoes the first one's pulses), and the audio is raised by each
// dip before it and lowered by it after: peaks come out at the lowered limit, and whatever
// stays under it passes as it was.
class DippingLimiter
{
public:
    // firstSample: the place in the file of the first sample that comes in (negative while a
    // delay before it fills).
    void prepare (int channels, double sampleRate, const TruePeakLimiter::Settings& settings, const LimitDips* dips,
                  juce::int64 firstSample);
    int latencySamples() const noexcept
    {
        return limiter.latencySamples() + (dips != nullptr ? dipping.latencySamples() : 0);
    }
    void process (float* const* samples, int numChannels, int n) noexcept;
    float largestReductionDb() const noexcept
    {
        return limiter.largestReductionDb() + (dips != nullptr ? dipping.largestReductionDb() : 0.0f);
    }

private:
    TruePeakLimiter limiter, dipping;
    const LimitDips* dips = nullptr;
    juce::int64 next = 0; // the place in the file of the next sample into the second limiter
};

} // namespace vt::render
