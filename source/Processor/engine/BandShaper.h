#pragma once

#include "Processor/engine/ClipCurve.h"
#include "vt/dsp/BandFilterBank.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace vt::engine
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
    // The least applied gain behind each bandMax (its reciprocal): a larger gain cannot
    // raise the maximum, so its division is skipped.
    float bandLeast[kNumBands] { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };

    void reset() noexcept { *this = SubBlockMaxima(); }
};

// One sample's band signals and driven input, with the stored gains updated for it: what
// the band gains are then applied to.
struct BandProbe
{
    float v[kNumBands];
    float u;
};

struct ShapedSample
{
    float u; // driven and normalised input
    float z; // after the band gains, still to be clipped
};

// Each sample's settings along a run: g is drive / ceiling, low, mid and high the amounts.
struct RunGains
{
    const float* g;
    const float* low;
    const float* mid;
    const float* high;
};

// Where a run's results go, each channel's samples apart.
struct ShapedRun
{
    float* const* u;
    float* const* z;
};

// The gain a stored gain applies as under an amount away from 100 %.
inline float gainUnderAmount (float e, float amount) noexcept
{
    return std::min (1.0f, ::powf (std::max (e, 0.001f), amount));
}

// Multiband mode: six band-pass analysis filters per channel measure which bands push
// each peak over the ceiling; those bands are turned down in proportion to their
// share and recover with a release time of their own.
struct BandShaper
{
    BandFilterBank bandFilters[2];
    float bandGains[2][kNumBands] {};
    double bandRelease[kNumBands] {};

    // Centres (capped at 0.4 x rate) and release coefficients for this host rate; the
    // filters run at `factor` times it, and keep their meaning in hertz and seconds at any factor.
    void prepare (double sampleRate, int factor = 4) noexcept;

    // Filter states to 0, gains to 1 on both channels.
    void reset() noexcept;

    // One oversampled sample of one channel. g is drive / ceiling; low, mid and high
    // scale how much of each group's reduction is applied (1 = all of it).
    ShapedSample shape (int channel, float x, float g, float low, float mid, float high, ClipKnees knees,
                        SubBlockMaxima& maxima) noexcept;

    // count oversampled samples of both channels, x[0] and x[1]: the results of shape () for
    // each sample and channel, bit for bit, with both channels in one vector register where
    // the processor has one (or with shape () itself where wideStereo is false).
    void shapeStereo (const float* const* x, int count, const RunGains& gains, ClipKnees knees, SubBlockMaxima& maxima,
                      const ShapedRun& out) noexcept;
    bool wideStereo = true;
    // Off: the band filters two doubles to a register even where the processor has registers of
    // four (the same results, bit for bit).
    bool wideRegisters = true;
    // Linked: after each sample's update both channels keep the lower of their two gains for
    // each band, so that a peak on one turns that band down on both alike.
    bool linked = false;

    // What shapeStereo runs where wideStereo is false, or with no vector registers.
    void shapeStereoPlain (const float* const* x, int count, const RunGains& gains, ClipKnees knees,
                           SubBlockMaxima& maxima, const ShapedRun& out) noexcept;

    // The stages of shape (): the analysis and the gains' update, then the gains applied.
    BandProbe probeBands (int channel, float x, float g, ClipKnees knees) noexcept;
    float applyBandGains (int channel, const BandProbe& probe, float low, float mid, float high,
                          SubBlockMaxima& maxima) const noexcept;
    // Each band's gain on both channels the lower of the two.
    void linkGains() noexcept;

    static double centreHz (int band) noexcept;
    static double releaseHz (int band) noexcept;
};

// In the header, so that the engine's loop can interleave the two channels' work.
inline ShapedSample BandShaper::shape (int channel, float x, float g, float low, float mid, float high, ClipKnees knees,
                                       SubBlockMaxima& maxima) noexcept
{
    const auto probe = probeBands (channel, x, g, knees);
    return { probe.u, applyBandGains (channel, probe, low, mid, high, maxima) };
}

inline BandProbe BandShaper::probeBands (int channel, float x, float g, ClipKnees knees) noexcept
{
    jassert (channel == 0 || channel == 1);
    auto* e = bandGains[channel];

    BandProbe p;
    double y[kNumBands];
    bandFilters[channel].process ((double) x, y);
    for (int k = 0; k < kNumBands; ++k)
        p.v[k] = (float) y[k] * g;
    p.u = x * g;
    const float* v = p.v;

    for (int k = 0; k < kNumBands; ++k)
        e[k] = 1.0f - (float) bandRelease[k] * (1.0f - e[k]);

    // What the clip curve would see with the gains as they stand.
    float w = p.u;
    for (int k = 0; k < kNumBands; ++k)
        w -= (1.0f - e[k]) * v[k];
    const float c1 = softClip (w, knees);

    if (std::fabs (w) > std::fabs (c1) + 1e-7f)
    {
        // Split the overshoot among the bands that push towards it, by their squared share.
        float b[kNumBands];
        float s = 0.0f;
        for (int k = 0; k < kNumBands; ++k)
        {
            b[k] = e[k] * v[k];
            if (w * b[k] > 0.0f)
                s += b[k] * b[k];
        }
        if (s > 1e-12f)
        {
            const float r = std::fabs (w - c1) / s;
            for (int k = 0; k < kNumBands; ++k)
                if (w * b[k] > 0.0f)
                    e[k] *= 1.0f - std::min (1.0f, std::fabs (b[k]) * r);
        }
    }
    return p;
}

inline void BandShaper::linkGains() noexcept
{
    for (int k = 0; k < kNumBands; ++k)
    {
        const float lower = std::min (bandGains[0][k], bandGains[1][k]);
        bandGains[0][k] = lower;
        bandGains[1][k] = lower;
    }
}

inline float BandShaper::applyBandGains (int channel, const BandProbe& p, float low, float mid, float high,
                                         SubBlockMaxima& maxima) const noexcept
{
    const auto* e = bandGains[channel];
    const float amounts[kNumGroups] = { low, mid, high };
    float z = p.u;
    for (int k = 0; k < kNumBands; ++k)
    {
        if (e[k] >= 0.9999f)
            continue; // applied as exactly 1: no change to z, no reduction to meter

        const float amount = amounts[k / 2];
        float applied;
        if (std::fabs (amount - 1.0f) < 0.001f)
            applied = e[k];
        else
            applied = gainUnderAmount (e[k], amount);

        z -= (1.0f - applied) * p.v[k];

        // 1 / x rounds monotonically, so only a new least gain can give a new largest ratio.
        const float limited = std::max (applied, 0.0001f);
        if (limited < maxima.bandLeast[k])
        {
            maxima.bandLeast[k] = limited;
            const float ratio = 1.0f / limited;
            maxima.bandMax[k] = std::max (maxima.bandMax[k], ratio);
            maxima.groupMax[k / 2] = std::max (maxima.groupMax[k / 2], ratio);
        }
    }
    return z;
}

} // namespace vt::engine
