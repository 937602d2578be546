#include "Processor/engine/BandShaper.h"

#include <algorithm>
#include <cmath>

namespace vt::engine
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
        case 0: return 50.0;
        case 5: return std::sqrt (kCross[4] * 2.0 * kCross[4]);
        default: return std::sqrt (kCross[band - 1] * kCross[band]);
    }
}

double BandShaper::releaseHz (int band) noexcept
{
    // The lowest band releases a little slower than its neighbour: sqrt (40 x 100) Hz.
    return band == 0 ? std::sqrt (4000.0) : centreHz (band);
}

void BandShaper::prepare (double sampleRate, int factor) noexcept
{
    const double oversampledRate = factor * sampleRate;
    for (int k = 0; k < kNumBands; ++k)
    {
        const auto filter = Biquad::bandPass (std::min (0.4 * sampleRate, centreHz (k)), kQ, oversampledRate);
        bandFilters[0][k] = filter;
        bandFilters[1][k] = filter;
        // Applied once per oversampled sample: a time constant of 1 / (2 fr) seconds at any
        // rate and factor (at 4x, exp (-fr / 2 fs)).
        bandRelease[k] = std::exp (-releaseHz (k) / (factor / 2 * sampleRate));
    }
    reset();
}

void BandShaper::reset() noexcept
{
    for (int ch = 0; ch < 2; ++ch)
    {
        bandFilters[ch].clear();
        for (int k = 0; k < kNumBands; ++k)
            bandGains[ch][k] = 1.0f;
    }
}

} // namespace vt::engine
