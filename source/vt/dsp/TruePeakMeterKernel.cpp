#include "TruePeakMeterKernel.h"

#include "LaneSum.h"

#include <xsimd/xsimd.hpp>

#include <algorithm>
#include <cmath>

namespace vt
{

int TruePeakMeterKernel::upsamplingAt (double sampleRate) noexcept
{
    return sampleRate < 96000.0 ? 4 : (sampleRate < 192000.0 ? 2 : 1);
}

float TruePeakMeterKernel::tap (int d, int factor) noexcept
{
    if (std::abs (d) > kHalfTaps)
        return 0.0f;
    const double x = (double) d * M_PI / factor;
    double c = d != 0 ? std::sin (x) / x : 1.0;
    c *= 0.5 * (1.0 - std::cos (2.0 * M_PI * (d + kHalfTaps) / (kTaps - 1)));
    return std::abs (c) > 1e-6 ? (float) c : 0.0f;
}

void TruePeakMeterKernel::prepare (double sampleRate)
{
    factor = upsamplingAt (sampleRate);
    for (int p = 1; p < 4; ++p)
        for (int k = 0; k < kWindow; ++k)
        {
            // Tap k meets the sample (kReach - k) + p / F samples before the point; in taps of
            // the filter, d = F (kReach - k) + p from its centre.
            const int d = factor * (kReach - k) + p;
            phases[(size_t) p - 1][(size_t) k] = p < factor ? tap (d, factor) : 0.0f;
        }
    // With a margin for the rounding of 32 products and their sum.
    gain = 0.0f;
    for (const auto& taps : phases)
    {
        float sum = 0.0f;
        for (const float t : taps)
            sum += std::fabs (t);
        gain = std::max (gain, sum * 1.001f);
    }
}

float TruePeakMeterKernel::peakBetween (const float* x, bool vectorised) const noexcept
{
    float sums[3];
#if ! XSIMD_NO_SUPPORTED_ARCHITECTURE
    if (vectorised)
    {
        using Batch = xsimd::batch<float>;
        constexpr int w = (int) Batch::size;
        static_assert (kWindow % w == 0);
        const float* t0 = phases[0].data();
        const float* t1 = phases[1].data();
        const float* t2 = phases[2].data();
        Batch s0 (0.0f), s1 (0.0f), s2 (0.0f);
        for (int k = 0; k < kWindow; k += w)
        {
            const auto v = Batch::load_unaligned (x + k);
            s0 += Batch::load_unaligned (t0 + k) * v;
            s1 += Batch::load_unaligned (t1 + k) * v;
            s2 += Batch::load_unaligned (t2 + k) * v;
        }
        sums[0] = sumLanes (s0), sums[1] = sumLanes (s1), sums[2] = sumLanes (s2);
    }
    else
#else
    (void) vectorised;
#endif
    {
        for (int p = 0; p < 3; ++p)
        {
            float sum = 0.0f;
            for (int k = 0; k < kWindow; ++k)
                sum += phases[(size_t) p][(size_t) k] * x[k];
            sums[p] = sum;
        }
    }
    return std::max (std::max (std::fabs (sums[0]), std::fabs (sums[1])), std::fabs (sums[2]));
}

namespace
{
constexpr int kWindow = TruePeakMeterKernel::kWindow;

// out[j] = the largest magnitude among x[j ... j + kWindow - 1], for j < n: x and out hold
// n + kWindow - 1 values. Windows of 2, 4, ... kWindow in turn, in place.
void largestOfWindow (const float* x, float* out, int n, bool vectorised) noexcept
{
    static_assert ((kWindow & (kWindow - 1)) == 0, "the windows double");
    const int size = n + kWindow - 1;
    for (int i = 0; i < size; ++i)
        out[i] = std::fabs (x[i]);
    for (int span = 1; span < kWindow; span *= 2)
    {
        const int m = size - span; // the values that have a partner span on
        int i = 0;
#if ! XSIMD_NO_SUPPORTED_ARCHITECTURE
        using Batch = xsimd::batch<float>;
        if (vectorised)
            for (; i + (int) Batch::size <= m; i += (int) Batch::size)
                xsimd::max (Batch::load_unaligned (out + i), Batch::load_unaligned (out + i + span))
                    .store_unaligned (out + i);
#else
        (void) vectorised;
#endif
        for (; i < m; ++i)
            out[i] = std::max (out[i], out[i + span]);
    }
}
} // namespace

void TruePeakMeterKernel::judge (const float* x, int n, const float* limits, float* peaks,
                                 bool vectorised) const noexcept
{
    constexpr int piece = 128; // steps bounded at a time
    for (int from = 0; from < n; from += piece)
    {
        const int len = std::min (piece, n - from);
        float largest[piece + kWindow - 1];
        largestOfWindow (x + from, largest, len, vectorised);
        for (int j = 0; j < len; ++j)
            if (gain * largest[j] > limits[from + j])
                peaks[from + j] = std::max (peaks[from + j], peakBetween (x + from + j, vectorised));
    }
}

} // namespace vt
