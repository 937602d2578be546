#include "WideSums.h"

#include <cstddef>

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

#if defined(__AVX__)
namespace
{
// The sums of `channels` signals side by side, so that they share the taps' loads.
template <size_t channels>
void sumsSideBySide (const float* const* taps, const float* const* x, int length, float (*sums)[3][8]) noexcept
{
    using Wide = xsimd::batch<float, xsimd::avx>;
    Wide acc[channels][3];
    for (auto& signal : acc)
        for (auto& a : signal)
            a = Wide (0.0f);
    for (int k = 0; k < length; k += 8)
    {
        Wide u[channels];
        for (size_t ch = 0; ch < channels; ++ch)
            u[ch] = Wide::load_unaligned (x[ch] + k);
        for (size_t p = 0; p < 3; ++p)
        {
            const auto q = Wide::load_unaligned (taps[p] + k);
            for (size_t ch = 0; ch < channels; ++ch)
                acc[ch][p] += q * u[ch];
        }
    }
    for (size_t ch = 0; ch < channels; ++ch)
        for (size_t p = 0; p < 3; ++p)
            acc[ch][p].store_unaligned (sums[ch][p]);
}
} // namespace
#endif

void wideSums (const float* const* taps, const float* const* x, int count, int length, float (*sums)[3][8]) noexcept
{
#if defined(__AVX__)
    if (count == 2)
        sumsSideBySide<2> (taps, x, length, sums);
    else
        sumsSideBySide<1> (taps, x, length, sums);
#else
    (void) taps, (void) x, (void) count, (void) length, (void) sums;
#endif
}

} // namespace vt
