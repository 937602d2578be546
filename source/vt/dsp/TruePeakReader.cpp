#include "TruePeakReader.h"

#include <algorithm>
#include <cmath>

namespace vt
{

void TruePeakReader::prepare (int numChannels)
{
    channels = std::clamp (numChannels, 1, kMaxChannels);
    history.assign ((size_t) channels, std::vector<float> (2 * LongInterpolator::kTaps, 0.0f));
    reset();
}

void TruePeakReader::reset() noexcept
{
    for (auto& h : history)
        std::fill (h.begin(), h.end(), 0.0f);
    historyPos = 0;
    for (auto& b : before)
        b[0] = b[1] = 0.0f;
}

TruePeakReader::Reading TruePeakReader::process (const float* const* samples, int n, float floor) noexcept
{
    constexpr int taps = LongInterpolator::kTaps;
    Reading reading;
    for (int j = 0; j < n; ++j)
    {
        // Each channel's history is written twice, kTaps apart, so that the newest kTaps
        // samples always lie side by side.
        const float* x[kMaxChannels] {};
        for (int ch = 0; ch < channels; ++ch)
        {
            auto& h = history[(size_t) ch];
            h[(size_t) historyPos] = h[(size_t) (historyPos + taps)] = samples != nullptr ? samples[ch][j] : 0.0f;
            x[ch] = h.data() + historyPos + 1; // oldest first
        }
        historyPos = (historyPos + 1) % taps;

        float points[kMaxChannels][3] {};
        interpolator.between (x[0], channels > 1 ? x[1] : nullptr, points[0], channels > 1 ? points[1] : nullptr,
                              vectorised);
        for (int ch = 0; ch < channels; ++ch)
        {
            const float v[6] = { before[ch][0], before[ch][1], x[ch][LongInterpolator::kHalfTaps - 1],
                                 points[ch][0], points[ch][1], points[ch][2] };
            before[ch][0] = v[4];
            before[ch][1] = v[5];
            const float peak = peakWithParabolas (v, floor);
            if (peak > reading.peak)
                reading = { peak, j - kLatency };
        }
    }
    return reading;
}

TruePeakReader::Reading TruePeakReader::finish (float floor) noexcept
{
    // One more than the reach: the last sample's neighbours need reading too.
    return process (nullptr, kLatency + 2, floor);
}

} // namespace vt
