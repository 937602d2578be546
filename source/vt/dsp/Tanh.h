#pragma once

#include "Lanes.h"

namespace vt
{

// The hyperbolic tangent in a fixed sequence of float additions, multiplications and
// divisions, with no call into the C library: the same bits on every processor, one sample
// at a time or many side by side (the lanes type supplies the selects and the bit tricks).
// Within 1.38 units in the last place of the exact tanh over every float.
//
// Below 0.3466 an odd Taylor series (whose terms shrink twentyfold each) is closest;
// above it tanh (t) = e / (e + 2) with e = expm1 (2t), and once that passes about 0.6,
// 1 - 2 / (e + 2), which keeps the last bits near 1. From 9.1 on, tanh rounds to 1.
namespace tanh_constants
{
constexpr float seriesBelow = 0.3466f;
constexpr float nearOneFrom = 0.7f;
constexpr float oneFrom = 9.1f;
// ln 2 in two parts: k times the first is exact for the k that occur here.
constexpr float ln2High = 0.693145751953125f;
constexpr float ln2Low = 1.428606765330187e-06f;
constexpr float log2e = 1.44269504f;
// Adding and taking away 1.5 x 2^23 rounds to the nearest whole number.
constexpr float roundingShift = 12582912.0f;
} // namespace tanh_constants

// expm1 (x) for 0 <= x <= 2 x oneFrom: x = k ln 2 + r with |r| <= ln 2 / 2, a Taylor series
// for expm1 (r), then 2^k (expm1 (r) + 1) - 1 with the - 1 applied to 2^k exactly.
template <typename Lanes, typename V>
V expm1OfSmallPositive (V x) noexcept
{
    using namespace tanh_constants;
    const V k = (x * V (log2e) + V (roundingShift)) - V (roundingShift);
    const V r = (x - k * V (ln2High)) - k * V (ln2Low);
    V q = V (1.0f / 40320.0f);
    q = V (1.0f / 5040.0f) + r * q;
    q = V (1.0f / 720.0f) + r * q;
    q = V (1.0f / 120.0f) + r * q;
    q = V (1.0f / 24.0f) + r * q;
    q = V (1.0f / 6.0f) + r * q;
    q = V (0.5f) + r * q;
    const V p = r + r * (r * q);
    const V scale = Lanes::powerOfTwo (k);
    return scale * p + (scale - V (1.0f));
}

// Below seriesBelow: the series up to t^15; the next term is below 2^-30 of tanh there.
template <typename V>
V tanhBySeries (V t) noexcept
{
    const V t2 = t * t;
    V s = V (-929569.0f / 638512875.0f);
    s = V (21844.0f / 6081075.0f) + t2 * s;
    s = V (-1382.0f / 155925.0f) + t2 * s;
    s = V (62.0f / 2835.0f) + t2 * s;
    s = V (-17.0f / 315.0f) + t2 * s;
    s = V (2.0f / 15.0f) + t2 * s;
    s = V (-1.0f / 3.0f) + t2 * s;
    return t + t * (t2 * s);
}

// From seriesBelow on, through expm1 (2t).
template <typename Lanes, typename V>
V tanhByExponential (V t) noexcept
{
    using namespace tanh_constants;
    // Clamped, so that every lane's exponent stays in range whatever it holds.
    const V bounded = Lanes::select (t < V (oneFrom), t, V (oneFrom));
    const V e = expm1OfSmallPositive<Lanes> (bounded + bounded);
    const V d = e + V (2.0f);
    const auto nearOne = t >= V (nearOneFrom);
    if (! Lanes::any (nearOne))
        return Lanes::divide (e, d);
    if (Lanes::all (nearOne))
        return V (1.0f) - Lanes::divide (V (2.0f), d);
    return Lanes::select (nearOne, V (1.0f) - Lanes::divide (V (2.0f), d), Lanes::divide (e, d));
}

// Each lane computes only the ways its values need (one float: one way), so a lane's bits do
// not depend on its neighbours.
template <typename Lanes, typename V>
V tanhOf (V x) noexcept
{
    using namespace tanh_constants;
    const V t = Lanes::abs (x);
    // A NaN is not above the series' range: the series keeps it.
    const auto above = t >= V (seriesBelow);
    if (! Lanes::any (above))
        return Lanes::copySign (tanhBySeries (t), x);

    const auto saturated = t >= V (oneFrom);
    const V high = Lanes::any (Lanes::both (above, Lanes::negate (saturated)))
                       ? Lanes::select (saturated, V (1.0f), tanhByExponential<Lanes> (t))
                       : V (1.0f);
    if (Lanes::all (above))
        return Lanes::copySign (high, x);
    return Lanes::copySign (Lanes::select (above, high, tanhBySeries (t)), x);
}

inline float tanhOf (float x) noexcept
{
    return tanhOf<ScalarLanes> (x);
}

} // namespace vt
