#pragma once

#include "Biquad.h"
#include "ClipCurve.h"

namespace vt
{

constexpr int kNumBands = 6;
constexpr int kNumGroups = 3;

// Band edges in Hz: below 100, 100-300, 300-1k, 1k-3k, 3k-8k, above 8k.
constexpr double kCross[5] = { 100.0, 300.0, 1000.0, 3000.0, 8000.0 };

// Largest reduction ratios seen in one sub-block (1 = none).
struct SubBlockMaxima
{
    float grMax = 1.0f;
    float groupMax[kNumGroups] { 1.0f, 1.0f, 1.0f };
    float bandMax[kNumBands] { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };

    void reset() noexcept { *this = SubBlockMaxima(); }
};

struct ShapedSample
{
    float u; // driven and normalised input
    float z; // after the band gains, still to be clipped
};

// Multiband mode: six band-pass analysis filters per channel measure which bands push
// each peak over the ceiling; those bands are turned down in proportion to their
// share and recover with a release time of their own.
struct BandShaper
{
    Biquad bandFilters[2][kNumBands];
    float bandGains[2][kNumBands] {};
    double bandRelease[kNumBands] {};

    // Centres (capped at 0.4 x rate) and release coefficients for this host rate;
    // the filters run at four times it.
    void prepare (double sampleRate) noexcept;

    // Filter states to 0, gains to 1 on both channels.
    void reset() noexcept;

    // One oversampled sample of one channel. g is drive / ceiling; low, mid and high
    // scale how much of each group's reduction is applied (1 = all of it).
    ShapedSample shape (int channel, float x, float g, float low, float mid, float high,
                        ClipKnees knees, SubBlockMaxima& maxima) noexcept;

    static double centreHz (int band) noexcept;
    static double releaseHz (int band) noexcept;
};

} // namespace vt
