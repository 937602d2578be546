/*
 * Multiplies three tap sets with overlapping stretches of a signal, eight floats at a time, and
 * keeps the eight lanes of each sum apart. The public function takes the windows in groups of four
 * and hands what is left to the same template one window at a time. Built without AVX, it leaves
 * sums untouched.
 */
#include "WideWindows.h"

#include <cstddef>

// Only xsimd's eight-wide types are used here: this file alone is built for AVX (see WideSums.cpp).
#if defined(__AVX__)
#include <xsimd/xsimd.hpp>
#endif

namespace vt
{

#if defined(__AVX__)
namespace
{
using Wide = xsimd::batch<float, xsimd::avx>;

// `windows` windows from x on, side by side.
template <size_t windows>
void sumsSideBySide (const float* const* taps, const float* x, int length, float (*sums)[3][8]) noexcept
{
    Wide acc[windows][3];
    for (auto& window : acc)
        for (auto& a : window)
            a = Wide (0.0f);
    for (int k = 0; k < length; k += 8)
    {
        const Wide q[3] { Wide::load_unaligned (taps[0] + k), Wide::load_unaligned (taps[1] + k),
                          Wide::load_unaligned (taps[2] + k) };
        for (size_t w = 0; w < windows; ++w)
        {
            // Windows start one float apart, so these loads cannot count on alignment.
            const auto u = Wide::load_unaligned (x + w + k);
            for (size_t p = 0; p < 3; ++p)
                acc[w][p] += q[p] * u;
        }
    }
    for (size_t w = 0; w < windows; ++w)
        for (size_t p = 0; p < 3; ++p)
            acc[w][p].store_unaligned (sums[w][p]);
}
} // namespace
#endif

void wideWindowSums (const float* const* taps, const float* x, int length, int n, float (*sums)[3][8]) noexcept
{
#if defined(__AVX__)
    int j = 0;
    for (; j + 4 <= n; j += 4)
        sumsSideBySide<4> (taps, x + j, length, sums + j);
    // With n = 7, one group covers windows 0 to 3 and this loop does 4, 5 and 6.
    for (; j < n; ++j)
        sumsSideBySide<1> (taps, x + j, length, sums + j);
#else
    (void) taps, (void) x, (void) length, (void) n, (void) sums;
#endif
}

} // namespace vt
