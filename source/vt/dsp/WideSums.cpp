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

template <size_t count>
void interpolations (const float* const* taps, const float* const* windows, int length, float* const* rows) noexcept
{
    // (No window is empty: the sums need not be kept anywhere before the loop.)
    if (length <= 0)
        __builtin_unreachable();
    Wide acc[3][4];
    for (auto& point : acc)
        for (auto& a : point)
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
                acc[p][w] += t * x[w];
        }
    }
    for (size_t p = 0; p < 3; ++p)
        fourSums (acc[p][0], acc[p][1], acc[p][2], acc[p][3], rows[p]);
}
} // namespace
#endif

void wideInterpolations (const float* const* taps, const float* const* windows, int count, int length,
                         float* const* rows) noexcept
{
#if defined(__AVX__)
    switch (count)
    {
        case 1: interpolations<1> (taps, windows, length, rows); break;
        case 2: interpolations<2> (taps, windows, length, rows); break;
        case 3: interpolations<3> (taps, windows, length, rows); break;
        default: interpolations<4> (taps, windows, length, rows); break;
    }
#else
    (void) taps, (void) windows, (void) count, (void) length, (void) rows;
#endif
}

} // namespace vt
