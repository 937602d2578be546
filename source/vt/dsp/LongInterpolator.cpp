#include "LongInterpolator.h"

#include "LaneSum.h"
#include "WideSums.h"

#include <xsimd/xsimd.hpp>

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <type_traits>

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
// The three interpolations of `count` windows (one or two) at the vectors' width, the windows
// side by side so that they share the taps' loads; each sum is added in the same order however
// many run beside it.
template <size_t count>
void sumsSideBySide (const float* const* phase, const float* const* in, float (*out)[3], int taps) noexcept
{
    using Batch = xsimd::batch<float>;
    constexpr int w = (int) Batch::size;
    // Two sums per point, so that each add waits less for the one before.
    Batch a[count][3], b[count][3];
    for (size_t ch = 0; ch < count; ++ch)
        for (size_t p = 0; p < 3; ++p)
            a[ch][p] = b[ch][p] = Batch (0.0f);
    for (int k = 0; k < taps; k += 2 * w)
    {
        Batch u[count], v[count];
        for (size_t ch = 0; ch < count; ++ch)
            u[ch] = Batch::load_unaligned (in[ch] + k), v[ch] = Batch::load_unaligned (in[ch] + k + w);
        for (size_t p = 0; p < 3; ++p)
        {
            const auto q = Batch::load_unaligned (phase[p] + k), r = Batch::load_unaligned (phase[p] + k + w);
            for (size_t ch = 0; ch < count; ++ch)
            {
                a[ch][p] += q * u[ch];
                b[ch][p] += r * v[ch];
            }
        }
    }
    for (size_t ch = 0; ch < count; ++ch)
        for (size_t p = 0; p < 3; ++p)
            out[ch][p] = sumLanes (a[ch][p] + b[ch][p]);
}

// The eight-wide code adds its lanes in the order of SSE2's horizontal add: only where the
// four-wide vectors are SSE2's are its sums theirs.
constexpr bool kFourWideAddsAsSse2 = std::is_same<xsimd::batch<float>::arch_type, xsimd::sse2>::value;
#else
constexpr bool kFourWideAddsAsSse2 = false;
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
    wide = kFourWideAddsAsSse2 && wideSumsAvailable();
}

void LongInterpolator::between (const float* x, const float* y, float* outX, float* outY, bool vectorised,
                                bool wideRegisters) const noexcept
{
    const float* const windows[2] = { x, y };
    float points[3][kMostWindows];
    float* const rows[3] = { points[0], points[1], points[2] };
    between (windows, y == nullptr ? 1 : 2, rows, vectorised, wideRegisters);
    for (int p = 0; p < 3; ++p)
    {
        outX[p] = points[p][0];
        if (y != nullptr)
            outY[p] = points[p][1];
    }
}

void LongInterpolator::between (const float* const* windows, int count, float* const* rows, bool vectorised,
                                bool wideRegisters) const noexcept
{
    jassert (count >= 1 && count <= kMostWindows);
    constexpr int taps = kTaps;
    const float* const phase[3] = { phases[0].data(), phases[1].data(), phases[2].data() };
#if ! XSIMD_NO_SUPPORTED_ARCHITECTURE
    if (vectorised)
    {
        using Batch = xsimd::batch<float>;
        static_assert (taps % (2 * (int) Batch::size) == 0);
        if (wide && wideRegisters)
        {
            wideInterpolations (phase, windows, count, taps, rows);
            return;
        }
        // Two at a time: more would not stay in the registers.
        for (int done = 0; done < count; done += 2)
        {
            float points[2][3];
            const int two = count - done >= 2 ? 2 : 1;
            if (two == 2)
                sumsSideBySide<2> (phase, windows + done, points, taps);
            else
                sumsSideBySide<1> (phase, windows + done, points, taps);
            for (int w = 0; w < two; ++w)
                for (int p = 0; p < 3; ++p)
                    rows[p][done + w] = points[w][p];
        }
        return;
    }
#else
    (void) vectorised, (void) wideRegisters;
#endif
    for (int w = 0; w < count; ++w)
    {
        const float* in = windows[w];
        float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f;
        for (int k = 0; k < taps; ++k)
        {
            s0 += phase[0][k] * in[k];
            s1 += phase[1][k] * in[k];
            s2 += phase[2][k] * in[k];
        }
        rows[0][w] = s0, rows[1][w] = s1, rows[2][w] = s2;
    }
}

void LongInterpolator::betweenRun (const float* x, int n, float (*out)[3], bool wideRegisters) const noexcept
{
    for (int j = 0; j < n; j += kMostWindows)
    {
        const int count = std::min (kMostWindows, n - j);
        const float* windows[kMostWindows] {};
        for (int w = 0; w < count; ++w)
            windows[w] = x + j + w;
        float points[3][kMostWindows];
        float* const rows[3] = { points[0], points[1], points[2] };
        between (windows, count, rows, true, wideRegisters);
        for (int w = 0; w < count; ++w)
            for (int p = 0; p < 3; ++p)
                out[j + w][p] = points[p][w];
    }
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
        // Extremes are few: only they pay for the division (none where the three lie on a line).
        const float curvature = a - 2.0f * b + c;
        if ((b - a) * (c - b) <= 0.0f && std::islessgreater (curvature, 0.0f))
        {
            const float top = std::fabs (b - (c - a) * (c - a) / (8.0f * curvature));
            const float bound = 1.5f * std::max ({ std::fabs (a), std::fabs (b), std::fabs (c) });
            peak = std::max (peak, std::min (top, bound));
        }
    }
    return peak;
}

} // namespace vt
