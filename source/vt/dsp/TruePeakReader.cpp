#include "TruePeakReader.h"

#include <algorithm>
#include <cmath>

namespace vt
{

void TruePeakReader::prepare (int numChannels)
{
    channels = std::clamp (numChannels, 1, kMaxChannels);
    line.assign ((size_t) channels, std::vector<float> (LongInterpolator::kTaps - 1 + kRun, 0.0f));
    reset();
}

void TruePeakReader::reset() noexcept
{
    for (auto& l : line)
        std::fill (l.begin(), l.end(), 0.0f);
    for (auto& b : before)
        b[0] = b[1] = 0.0f;
}

TruePeakReader::Reading TruePeakReader::process (const float* const* samples, int n, float floor) noexcept
{
    Reading reading;
    for (int done = 0; done < n; done += kRun)
    {
        const float* at[kMaxChannels] {};
        for (int ch = 0; ch < channels && samples != nullptr; ++ch)
            at[ch] = samples[ch] + done;
        const auto r = run (samples != nullptr ? at : nullptr, std::min (kRun, n - done), floor);
        if (r.peak > reading.peak)
            reading = { r.peak, r.at + done };
    }
    return reading;
}

// Up to kRun samples: each one's window is the kTaps samples that end with it, oldest first.
TruePeakReader::Reading TruePeakReader::run (const float* const* samples, int n, float floor) noexcept
{
    constexpr int older = LongInterpolator::kTaps - 1;
    for (int ch = 0; ch < channels; ++ch)
    {
        float* l = line[(size_t) ch].data();
        for (int j = 0; j < n; ++j)
            l[older + j] = samples != nullptr ? samples[ch][j] : 0.0f;
        if (vectorised)
            interpolator.betweenRun (l, n, points[ch]);
    }
    if (! vectorised)
        for (int j = 0; j < n; ++j)
            interpolator.between (line[0].data() + j, channels > 1 ? line[1].data() + j : nullptr, points[0][j],
                                  channels > 1 ? points[1][j] : nullptr, false);

    Reading reading;
    for (int j = 0; j < n; ++j)
        for (int ch = 0; ch < channels; ++ch)
        {
            const float* p = points[ch][j];
            const float v[6] = {
                before[ch][0], before[ch][1], line[(size_t) ch][(size_t) (j + LongInterpolator::kHalfTaps - 1)],
                p[0],          p[1],          p[2]
            };
            before[ch][0] = v[4];
            before[ch][1] = v[5];
            // Most points lie far under the floor: their early way out without the call.
            float largest = 0.0f;
            for (const float value : v)
                largest = std::max (largest, std::fabs (value));
            const float peak = 1.5f * largest <= floor ? largest : peakWithParabolas (v, floor);
            if (peak > reading.peak)
                reading = { peak, j - kLatency };
        }
    // The newest samples become the next run's older ones.
    for (auto& l : line)
        std::copy (l.begin() + n, l.begin() + n + older, l.begin());
    return reading;
}

TruePeakReader::Reading TruePeakReader::finish (float floor) noexcept
{
    // One more than the reach: the last sample's neighbours need reading too.
    return process (nullptr, kLatency + 2, floor);
}

} // namespace vt
