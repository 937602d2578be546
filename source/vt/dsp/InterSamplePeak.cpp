#include "InterSamplePeak.h"

#include <xsimd/xsimd.hpp>

#include <algorithm>
#include <cmath>

namespace vt
{

void InterSamplePeak::prepare (int channels, double sampleRate)
{
    factor = TruePeakMeterKernel::upsamplingAt (sampleRate);
    span = (kTaps + factor - 1) / factor;
    taps.assign ((size_t) factor, std::vector<float> ((size_t) span, 0.0f));
    if (factor > 1)
        for (int j = 0; j < kTaps; ++j)
            // Tap j of the windowed sinc belongs to phase j % factor and reaches j / factor
            // samples back.
            taps[(size_t) (j % factor)][(size_t) (j / factor)]
                = TruePeakMeterKernel::tap (j - TruePeakMeterKernel::kHalfTaps, factor);
    history.assign ((size_t) channels, std::vector<float> ((size_t) (span - 1 + kPiece), 0.0f));
}

float InterSamplePeak::filterPiece (std::vector<float>& h, int n) const noexcept
{
    const float* x = h.data() + span - 1; // x[i - k] is the sample k before the i-th new one
    float peak = 0.0f;
    // Phase 0 is the input itself, delayed (the sinc is zero on every other sample): its peak
    // is the samples' own.
    for (size_t p = 1; p < taps.size(); ++p)
    {
        const auto& phase = taps[p];
        int i = 0;
#if ! XSIMD_NO_SUPPORTED_ARCHITECTURE
        using Batch = xsimd::batch<float>;
        constexpr int width = (int) Batch::size;
        if (vectorised)
        {
            Batch largest (0.0f);
            for (; i + width <= n; i += width)
            {
                Batch sum = Batch::load_unaligned (x + i) * Batch (phase[0]);
                for (int k = 1; k < span; ++k)
                    sum = sum + Batch::load_unaligned (x + i - k) * Batch (phase[(size_t) k]);
                largest = xsimd::max (largest, xsimd::abs (sum));
            }
            alignas (64) float lanes[width];
            largest.store_aligned (lanes);
            peak = std::max (peak, *std::max_element (lanes, lanes + width));
        }
#endif
        for (; i < n; ++i)
        {
            float sum = x[i] * phase[0];
            for (int k = 1; k < span; ++k)
                sum = sum + x[i - k] * phase[(size_t) k];
            peak = std::max (peak, std::abs (sum));
        }
    }
    return peak;
}

float InterSamplePeak::process (const float* const* samples, int numChannels, int n) noexcept
{
    float peak = 0.0f;
    for (int ch = 0; ch < numChannels && ch < (int) history.size(); ++ch)
    {
        auto& h = history[(size_t) ch];
        for (int done = 0; done < n;)
        {
            const int len = std::min (kPiece, n - done);
            std::copy (samples[ch] + done, samples[ch] + done + len, h.begin() + span - 1);
            for (int i = 0; i < len; ++i)
                peak = std::max (peak, std::abs (samples[ch][done + i]));
            if (factor > 1)
                peak = std::max (peak, filterPiece (h, len));
            // The newest span - 1 samples are the next piece's past.
            std::copy (h.begin() + len, h.begin() + len + span - 1, h.begin());
            done += len;
        }
    }
    return peak;
}

} // namespace vt
