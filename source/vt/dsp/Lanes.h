#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>

namespace vt
{

// Code written once over a lanes type runs one float at a time with these, or on every lane
// of a SIMD register with WideLanes, whose operations are the lane-wise twins of these: the
// results are the same bits either way.
struct ScalarLanes
{
    using Value = float;
    using Mask = bool;
    static constexpr int size = 1;

    static float load (const float* p) noexcept { return *p; }
    static void store (float* p, float v) noexcept { *p = v; }
    // Each lane's index: 0 for the one lane.
    static float laneIndices() noexcept { return 0.0f; }

    static float select (bool m, float a, float b) noexcept { return m ? a : b; }
    static bool both (bool a, bool b) noexcept { return a && b; }
    static bool negate (bool m) noexcept { return ! m; }
    static bool any (bool m) noexcept { return m; }
    static bool all (bool m) noexcept { return m; }
    static bool differ (float a, float b) noexcept { return std::not_equal_to<float>() (a, b); }
    static float abs (float x) noexcept { return std::fabs (x); }
    static float copySign (float magnitude, float sign) noexcept { return std::copysign (magnitude, sign); }
    static float max (float a, float b) noexcept { return std::max (a, b); }
    static float divide (float a, float b) noexcept { return a / b; }
    static float largest (float v) noexcept { return v; }

    // 2^k for a whole k in the normal range.
    static float powerOfTwo (float k) noexcept
    {
        const auto bits = (uint32_t) ((int32_t) k + 127) << 23;
        float f;
        std::memcpy (&f, &bits, sizeof f);
        return f;
    }
};

} // namespace vt
