#include "LongInterpolator.h"

#include "WideSums.h"
#include "WideWindows.h"

#include <xsimd/xsimd.hpp>

#include <algorithm>
#include <cmath>

namespace vt
{

namespace
{
double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 40; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

#if ! XSIMD_NO_SUPPORTED_ARCHITECTURE
// The three interpolations of `channels` signals (one or two) at the vectors' width, the
// signals side by side so that they share the taps' loads; each sum is added in the same
// order however many run beside it.
template <size_t channels>
void sumsSideBySide (const float* const* phase, const float* const* in, float* const* out, int taps) noexcept
{
    using Batch = xsimd::batch<float>;
    constexpr int w = (int) Batch::size;
    // Two sums per point, so that each add waits less for the one before.
    Batch a[channels][3], b[channels][3];
    for (size_t ch = 0; ch < channels; ++ch)
        for (size_t p = 0; p < 3; ++p)
            a[ch][p] = b[ch][p] = Batch (0.0f);
    for (int k = 0; k < taps; k += 2 * w)
    {
        Batch u[channels], v[channels];
        for (size_t ch = 0; ch < channels; ++ch)
            u[ch] = Batch::load_unaligned (in[ch] + k), v[ch] = Batch::load_unaligned (in[ch] + k + w);
        for (size_t p = 0; p < 3; ++p)
        {
            const auto q = Batch::load_unaligned (phase[p] + k), r = Batch::load_unaligned (phase[p] + k + w);
            for (size_t ch = 0; ch < channels; ++ch)
            {
                a[ch][p] += q * u[ch];
                b[ch][p] += r * v[ch];
            }
        }
    }
    for (size_t ch = 0; ch < channels; ++ch)
        for (size_t p = 0; p < 3; ++p)
            out[ch][p] = xsimd::hadd (a[ch][p] + b[ch][p]);
}
#endif
} // namespace

LongInterpolator::LongInterpolator()
{
    // Kaiser-windowed sinc at a quarter, a half and three quarters of a sample.
    constexpr double beta = 12.0;
    for (int p = 0; p < 3; ++p)
        for (int k = 0; k < kTaps; ++k)
        {
            const double x = (double) (kHalfTaps - 1 - k) + (p + 1) / 4.0;
            const double r = x / (double) kHalfTaps;
            const double taper = besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / besselI0 (beta);
            phases[(size_t) p][(size_t) k] = (float) (std::sin (M_PI * x) / (M_PI * x) * taper);
        }
    wide = wideSumsAvailable();
}

void LongInterpolator::between (const float* x, const float* y, float* outX, float* outY, bool vectorised,
                                bool wideRegisters) const noexcept
{
    constexpr int taps = kTaps;
    const float* const phase[3] = { phases[0].data(), phases[1].data(), phases[2].data() };
    const float* const in[2] = { x, y };
    float* const out[2] = { outX, outY };
    const int count = y == nullptr ? 1 : 2;
#if ! XSIMD_NO_SUPPORTED_ARCHITECTURE
    if (vectorised)
    {
        using Batch = xsimd::batch<float>;
        static_assert (taps % (2 * (int) Batch::size) == 0);
        if (Batch::size == 4 && wide && wideRegisters)
        {
            alignas (32) float sums[2][3][8];
            wideSums (phase, in, count, taps, sums);
            for (int ch = 0; ch < count; ++ch)
                for (int p = 0; p < 3; ++p)
                    out[ch][p] = xsimd::hadd (Batch::load_aligned (sums[ch][p])
                                              + Batch::load_aligned (sums[ch][p] + 4));
        }
        else if (count == 2)
            sumsSideBySide<2> (phase, in, out, taps);
        else
            sumsSideBySide<1> (phase, in, out, taps);
        return;
    }
#else
    (void) vectorised, (void) wideRegisters;
#endif
    for (int ch = 0; ch < count; ++ch)
    {
        float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f;
        for (int k = 0; k < taps; ++k)
        {
            s0 += phase[0][k] * in[ch][k];
            s1 += phase[1][k] * in[ch][k];
            s2 += phase[2][k] * in[ch][k];
        }
        out[ch][0] = s0, out[ch][1] = s1, out[ch][2] = s2;
    }
}

void LongInterpolator::betweenRun (const float* x, int n, float (*out)[3], bool wideRegisters) const noexcept
{
#if ! XSIMD_NO_SUPPORTED_ARCHITECTURE
    using Batch = xsimd::batch<float>;
    if (Batch::size == 4 && wide && wideRegisters)
    {
        const float* const phase[3] = { phases[0].data(), phases[1].data(), phases[2].data() };
        constexpr int chunk = 32;
        alignas (32) float sums[chunk][3][8];
        for (int j = 0; j < n; j += chunk)
        {
            const int m = std::min (chunk, n - j);
            wideWindowSums (phase, x + j, kTaps, m, sums);
            // Each window's lanes added as between() adds them.
            for (int w = 0; w < m; ++w)
                for (int p = 0; p < 3; ++p)
                    out[j + w][p] = xsimd::hadd (Batch::load_aligned (sums[w][p])
                                                 + Batch::load_aligned (sums[w][p] + 4));
        }
        return;
    }
#endif
    for (int j = 0; j < n; ++j)
        between (x + j, nullptr, out[j], nullptr, true, wideRegisters);
}

float peakWithParabolas (const float (&v)[6], float floor) noexcept
{
    float largest = 0.0f;
    for (const float value : v)
        largest = std::max (largest, std::fabs (value));
    if (1.5f * largest <= floor)
        return largest;
    float peak = 0.0f;
    for (int i = 0; i < 4; ++i)
    {
        const float a = v[i], b = v[i + 1], c = v[i + 2];
        peak = std::max (peak, std::fabs (b));
        // Extremes are few: only they pay for the division.
        const float curvature = a - 2.0f * b + c;
        if ((b - a) * (c - b) <= 0.0f && curvature != 0.0f)
        {
            const float top = std::fabs (b - (c - a) * (c - a) / (8.0f * curvature));
            const float bound = 1.5f * std::max ({ std::fabs (a), std::fabs (b), std::fabs (c) });
            peak = std::max (peak, std::min (top, bound));
        }
    }
    return peak;
}

} // namespace vt
