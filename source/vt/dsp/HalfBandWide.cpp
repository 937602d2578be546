#include "HalfBandWide.h"

// Only xsimd's eight-wide types are used here: this file alone is built for AVX, and code it
// shared with the rest (an inline function, a template the others use too) could be taken by
// the linker for everyone.
#if defined(__AVX__)
#include <xsimd/xsimd.hpp>
#endif

namespace vt
{

int halfBandSumsWide (const float* x, int half, const float* taps, int numTaps, float* sums, int n) noexcept
{
    int i = 0;
#if defined(__AVX__)
    using Wide = xsimd::batch<float, xsimd::avx>;
    for (; i + 8 <= n; i += 8)
    {
        Wide sum = (Wide::load_unaligned (x + i) + Wide::load_unaligned (x + half + i)) * Wide (taps[0]);
        for (int j = 1; j < numTaps; ++j)
            sum = sum + (Wide::load_unaligned (x + i + j) + Wide::load_unaligned (x + half + i - j)) * Wide (taps[j]);
        sum.store_unaligned (sums + i);
    }
#else
    (void) x, (void) half, (void) taps, (void) numTaps, (void) sums, (void) n;
#endif
    return i;
}

} // namespace vt
