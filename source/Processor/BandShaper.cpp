#include "BandShaper.h"

#include <algorithm>
#include <cmath>

namespace vt
{

namespace
{
constexpr double kQ = 0.9;
}

double BandShaper::centreHz (int band) noexcept
{
    // Geometric middles of the bands; the outer bands sit at 50 Hz and an octave above 8 kHz.
    switch (band)
    {
        case 0:  return 50.0;
        case 5:  return std::sqrt (kCross[4] * 2.0 * kCross[4]);
        default: return std::sqrt (kCross[band - 1] * kCross[band]);
    }
}

double BandShaper::releaseHz (int band) noexcept
{
    // The lowest band releases a little slower than its neighbour: sqrt (40 x 100) Hz.
    return band == 0 ? std::sqrt (4000.0) : centreHz (band);
}

void BandShaper::prepare (double sampleRate) noexcept
{
    for (int k = 0; k < kNumBands; ++k)
    {
        const auto filter = Biquad::bandPass (std::min (0.4 * sampleRate, centreHz (k)), kQ, 4.0 * sampleRate);
        bandFilters[0][k] = filter;
        bandFilters[1][k] = filter;
        // Applied once per oversampled sample: a time constant of 1 / (2 fr) seconds at any rate.
        bandRelease[k] = std::exp (-releaseHz (k) / (2.0 * sampleRate));
    }
    reset();
}

void BandShaper::reset() noexcept
{
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < kNumBands; ++k)
        {
            bandFilters[ch][k].clear();
            bandGains[ch][k] = 1.0f;
        }
}

ShapedSample BandShaper::shape (int channel, float x, float g, float low, float mid, float high,
                                ClipKnees knees, SubBlockMaxima& maxima) noexcept
{
    auto* filters = bandFilters[channel];
    auto* e = bandGains[channel];

    const double xd = x;
    float v[kNumBands];
    for (int k = 0; k < kNumBands; ++k)
        v[k] = (float) filters[k].process (xd) * g;
    const float u = x * g;

    for (int k = 0; k < kNumBands; ++k)
        e[k] = 1.0f - (float) bandRelease[k] * (1.0f - e[k]);

    // What the clip curve would see with the gains as they stand.
    float w = u;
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

    const float amounts[kNumGroups] = { low, mid, high };
    float z = u;
    for (int k = 0; k < kNumBands; ++k)
    {
        if (e[k] >= 0.9999f)
            continue; // applied as exactly 1: no change to z, no reduction to meter

        const float amount = amounts[k / 2];
        float applied;
        if (std::fabs (amount - 1.0f) < 0.001f)
            applied = e[k];
        else
            applied = std::min (1.0f, ::powf (std::max (e[k], 0.001f), amount));

        z -= (1.0f - applied) * v[k];

        const float ratio = 1.0f / std::max (applied, 0.0001f);
        maxima.bandMax[k] = std::max (maxima.bandMax[k], ratio);
        maxima.groupMax[k / 2] = std::max (maxima.groupMax[k / 2], ratio);
    }
    return { u, z };
}

} // namespace vt
