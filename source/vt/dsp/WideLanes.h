#pragma once

#include <xsimd/xsimd.hpp>

#include <cstdint>

namespace vt
{

// The lanes of one SIMD register, for code written once over ScalarLanes and these: every
// operation is the lane-wise twin of the scalar one, so the results are the same bits.
template <typename Arch = xsimd::default_arch>
struct WideLanes
{
    using Value = xsimd::batch<float, Arch>;
    using Mask = xsimd::batch_bool<float, Arch>;
    static constexpr int size = (int) Value::size;

    static Value select (Mask m, Value a, Value b) noexcept { return xsimd::select (m, a, b); }
    static Value abs (Value x) noexcept { return xsimd::abs (x); }
    static Value copySign (Value magnitude, Value sign) noexcept { return xsimd::copysign (magnitude, sign); }

    static Value powerOfTwo (Value k) noexcept
    {
        using Ints = xsimd::batch<int32_t, Arch>;
        const Ints bits = (xsimd::to_int (k) + Ints (127)) << 23;
        return xsimd::bitwise_cast<Value> (bits);
    }
};

} // namespace vt
