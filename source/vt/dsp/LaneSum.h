#pragma once

#include <xsimd/xsimd.hpp>

#include <type_traits>

namespace vt
{

// The lanes of `count` floats added in one order on every processor: the upper half onto the
// lower, until one is left; for four lanes (a0 + a2) + (a1 + a3), the order of SSE2's horizontal
// add. NEON's own adds neighbours first, which would give other last bits on ARM.
inline float sumLanesInHalves (float* lanes, int count) noexcept
{
    for (int half = count / 2; half >= 1; half /= 2)
        for (int i = 0; i < half; ++i)
            lanes[i] += lanes[i + half];
    return lanes[0];
}

#if ! XSIMD_NO_SUPPORTED_ARCHITECTURE
// A vector's lanes added as sumLanesInHalves adds them: SSE2's own instructions where they are
// those (the same order), the lanes one by one elsewhere.
template <typename Arch>
float sumLanes (xsimd::batch<float, Arch> v) noexcept
{
    if constexpr (std::is_same<Arch, xsimd::sse2>::value)
        return xsimd::hadd (v);
    else
    {
        constexpr int size = (int) xsimd::batch<float, Arch>::size;
        static_assert ((size & (size - 1)) == 0, "the halves need a power of two");
        alignas (64) float lanes[(size_t) size];
        v.store_aligned (lanes);
        return sumLanesInHalves (lanes, size);
    }
}
#endif

} // namespace vt
