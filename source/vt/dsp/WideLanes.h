#pragma once

#include <xsimd/xsimd.hpp>

#include "Lanes.h"

#include <cstdint>
#include <type_traits>

namespace vt
{

// The lanes of one SIMD register: see ScalarLanes.
template <typename Arch = xsimd::default_arch>
struct WideLanes
{
    using Value = xsimd::batch<float, Arch>;
    using Mask = xsimd::batch_bool<float, Arch>;
    static constexpr int size = (int) Value::size;

    static Value load (const float* p) noexcept { return Value::load_unaligned (p); }
    static void store (float* p, Value v) noexcept { v.store_unaligned (p); }
    static Value laneIndices() noexcept
    {
        alignas (64) float indices[(size_t) size];
        for (int i = 0; i < size; ++i)
            indices[i] = (float) i;
        return Value::load_aligned (indices);
    }

    static Value select (Mask m, Value a, Value b) noexcept { return xsimd::select (m, a, b); }
    static Mask both (Mask a, Mask b) noexcept { return a && b; }
    static Mask negate (Mask m) noexcept { return ! m; }
    static bool any (Mask m) noexcept { return xsimd::any (m); }
    static bool all (Mask m) noexcept { return xsimd::all (m); }
    static Mask differ (Value a, Value b) noexcept { return a != b; }
    static Value abs (Value x) noexcept { return xsimd::abs (x); }
    static Value copySign (Value magnitude, Value sign) noexcept { return xsimd::copysign (magnitude, sign); }
    static Value max (Value a, Value b) noexcept { return xsimd::max (a, b); }
    // Rounded as one float division is. xsimd 8 divides floats on 64-bit ARM as on 32-bit ARM,
    // by a reciprocal estimate and two Newton steps, which is a few units in the last place off;
    // the processor has the exact division.
    static Value divide (Value a, Value b) noexcept
    {
#if XSIMD_WITH_NEON64
        if constexpr (std::is_same<Arch, xsimd::neon64>::value)
            return vdivq_f32 (a, b);
        else
#endif
            return a / b;
    }
    static float largest (Value v) noexcept
    {
        alignas (64) float lanes[(size_t) size];
        v.store_aligned (lanes);
        return *std::max_element (lanes, lanes + size);
    }

    static Value powerOfTwo (Value k) noexcept
    {
        using Ints = xsimd::batch<int32_t, Arch>;
        const Ints bits = (xsimd::to_int (k) + Ints (127)) << 23;
        return xsimd::bitwise_cast<Value> (bits);
    }
};

} // namespace vt
