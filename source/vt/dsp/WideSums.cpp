#include "WideSums.h"

#include <cstddef>

// Only xsimd's eight-wide types are used here: this file alone is built for AVX, and code it
// shared with the rest (an inline function, a template the others use too) could be taken by
// the linker for everyone.
#if defined(__AVX__)
#include <immintrin.h>
#include <xsimd/xsimd.hpp>
#endif

namespace vt
{

bool wideSumsAvailable() noexcept
{
#if defined(__AVX__) && (defined(__GNUC__) || defined(__clang__))
    return __builtin_cpu_supports ("avx");
#else
    return false;
#endif
}

#if defined(__AVX__)
namespace
{
using Wide = xsimd::batch<float, xsimd::avx>;

// Lane l plus lane l + 4 of an accumulator.
inline __m128 halvesAdded (const Wide& sum) noexcept
{
    const __m256 s = sum;
    return _mm_add_ps (_mm256_castps256_ps128 (s), _mm256_extractf128_ps (s, 1));
}

// The four sums of four accumulators at once, each (0 + 2) + (1 + 3) of its halves added.
inline void fourSums (const Wide& a, const Wide& b, const Wide& c, const Wide& d, float* out) noexcept
{
    const __m128 ha = halvesAdded (a), hb = halvesAdded (b), hc = halvesAdded (c), hd = halvesAdded (d);
    // (a0 + a2, b0 + b2, a1 + a3, b1 + b3) and the same of c and d.
    const __m128 ab = _mm_add_ps (_mm_unpacklo_ps (ha, hb), _mm_unpackhi_ps (ha, hb));
    const __m128 cd = _mm_add_ps (_mm_unpacklo_ps (hc, hd), _mm_unpackhi_ps (hc, hd));
    _mm_storeu_ps (out, _mm_add_ps (_mm_movelh_ps (ab, cd), _mm_movehl_ps (cd, ab)));
}

inline float oneSum (const Wide& a) noexcept
{
    const __m128 h = halvesAdded (a);
    const __m128 pairs = _mm_add_ps (h, _mm_movehl_ps (h, h));
    return _mm_cvtss_f32 (_mm_add_ss (pairs, _mm_shuffle_ps (pairs, pairs, 1)));
}

template <size_t count>
void interpolations (const float* const* taps, const float* const* windows, int length, float (*points)[3]) noexcept
{
    constexpr size_t sums = 3 * count; // window w's point p is sum 3 w + p
    // (No window is empty: the sums need not be kept anywhere before the loop.)
    if (length <= 0)
        __builtin_unreachable();
    Wide acc[sums];
    for (auto& a : acc)
        a = Wide (0.0f);
    for (int k = 0; k < length; k += 8)
    {
        Wide x[count];
        for (size_t w = 0; w < count; ++w)
            x[w] = Wide::load_unaligned (windows[w] + k);
        for (size_t p = 0; p < 3; ++p)
        {
            const auto t = Wide::load_unaligned (taps[p] + k);
            for (size_t w = 0; w < count; ++w)
                acc[3 * w + p] += t * x[w];
        }
    }
    // Four sums at a time, as far as there are four.
    constexpr size_t inFours = sums - sums % 4;
    float out[sums];
    for (size_t i = 0; i < inFours; i += 4)
        fourSums (acc[i], acc[i + 1], acc[i + 2], acc[i + 3], out + i);
    for (size_t i = inFours; i < sums; ++i)
        out[i] = oneSum (acc[i]);
    for (size_t w = 0; w < count; ++w)
        for (size_t p = 0; p < 3; ++p)
            points[w][p] = out[3 * w + p];
}
} // namespace
#endif

void wideInterpolations (const float* const* taps, const float* const* windows, int count, int length,
                         float (*points)[3]) noexcept
{
#if defined(__AVX__)
    switch (count)
    {
        case 1: interpolations<1> (taps, windows, length, points); break;
        case 2: interpolations<2> (taps, windows, length, points); break;
        case 3: interpolations<3> (taps, windows, length, points); break;
        default: interpolations<4> (taps, windows, length, points); break;
    }
#else
    (void) taps, (void) windows, (void) count, (void) length, (void) points;
#endif
}

} // namespace vt
