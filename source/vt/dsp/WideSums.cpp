#include "WideSums.h"

// Only xsimd's eight-wide types are used here: this file alone is built for AVX, and code it
// shared with the rest (an inline function, a template the others use too) could be taken by
// the linker for everyone.
#if defined(__AVX__)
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

void wideSums (const float* const* taps, const float* const* x, int count, int length, float (*sums)[3][8]) noexcept
{
#if defined(__AVX__)
    using Wide = xsimd::batch<float, xsimd::avx>;
    const float* t0 = taps[0];
    const float* t1 = taps[1];
    const float* t2 = taps[2];
    if (count == 2)
    {
        const float* x0 = x[0];
        const float* x1 = x[1];
        Wide a0 (0.0f), a1 (0.0f), a2 (0.0f), b0 (0.0f), b1 (0.0f), b2 (0.0f);
        for (int k = 0; k < length; k += 8)
        {
            const auto u = Wide::load_unaligned (x0 + k), v = Wide::load_unaligned (x1 + k);
            const auto q0 = Wide::load_unaligned (t0 + k), q1 = Wide::load_unaligned (t1 + k), q2 = Wide::load_unaligned (t2 + k);
            a0 += q0 * u;
            a1 += q1 * u;
            a2 += q2 * u;
            b0 += q0 * v;
            b1 += q1 * v;
            b2 += q2 * v;
        }
        a0.store_unaligned (sums[0][0]), a1.store_unaligned (sums[0][1]), a2.store_unaligned (sums[0][2]);
        b0.store_unaligned (sums[1][0]), b1.store_unaligned (sums[1][1]), b2.store_unaligned (sums[1][2]);
        return;
    }
    const float* x0 = x[0];
    Wide a0 (0.0f), a1 (0.0f), a2 (0.0f);
    for (int k = 0; k < length; k += 8)
    {
        const auto u = Wide::load_unaligned (x0 + k);
        a0 += Wide::load_unaligned (t0 + k) * u;
        a1 += Wide::load_unaligned (t1 + k) * u;
        a2 += Wide::load_unaligned (t2 + k) * u;
    }
    a0.store_unaligned (sums[0][0]), a1.store_unaligned (sums[0][1]), a2.store_unaligned (sums[0][2]);
#else
    (void) taps, (void) x, (void) count, (void) length, (void) sums;
#endif
}

} // namespace vt
