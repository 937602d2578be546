#pragma once

#include "BandFilterBank.h"

#include <xsimd/xsimd.hpp>

namespace vt
{

// Two channels' band filters with each band's two channels side by side in one register of
// two doubles (lane 0 the first channel), so that both channels run in one instruction per
// operation: the same operations in the same order as BandFilterBank, lane for lane. Taken
// from the banks it stands in for and handed back to them around a run of samples.
template <typename Arch>
struct StereoBandFilters
{
    using Doubles = xsimd::batch<double, Arch>;
    static_assert (Doubles::size == 2, "one lane per channel");
    static constexpr int kBands = BandFilterBank::kBands;

    Doubles b0[kBands], b1[kBands], b2[kBands], a1[kBands], a2[kBands], s1[kBands], s2[kBands];

    static Doubles pair (double first, double second) noexcept
    {
        alignas (16) const double lanes[2] { first, second };
        return Doubles::load_aligned (lanes);
    }

    void load (const BandFilterBank& first, const BandFilterBank& second) noexcept
    {
        for (int k = 0; k < kBands; ++k)
        {
            b0[k] = pair (first.b0[k], second.b0[k]);
            b1[k] = pair (first.b1[k], second.b1[k]);
            b2[k] = pair (first.b2[k], second.b2[k]);
            a1[k] = pair (first.a1[k], second.a1[k]);
            a2[k] = pair (first.a2[k], second.a2[k]);
            s1[k] = pair (first.s1[k], second.s1[k]);
            s2[k] = pair (first.s2[k], second.s2[k]);
        }
    }

    // Only the states change while the filters run.
    void storeStates (BandFilterBank& first, BandFilterBank& second) const noexcept
    {
        alignas (16) double lanes[2];
        for (int k = 0; k < kBands; ++k)
        {
            s1[k].store_aligned (lanes);
            first.s1[k] = lanes[0];
            second.s1[k] = lanes[1];
            s2[k].store_aligned (lanes);
            first.s2[k] = lanes[0];
            second.s2[k] = lanes[1];
        }
    }

    // One sample of each channel through every band: y[k] holds band k of both. The states are a
    // run's own, held apart from the coefficients (a compiler keeps small arrays in registers,
    // not a large structure); load () and storeStates () take them from s1 and s2 and back.
    void process (Doubles x, Doubles* y, Doubles* state1, Doubles* state2) const noexcept
    {
        for (int k = 0; k < kBands; ++k)
        {
            const Doubles out = b0[k] * x + state1[k];
            state1[k] = b1[k] * x - a1[k] * out + state2[k];
            state2[k] = b2[k] * x - a2[k] * out;
            y[k] = out;
        }
    }
};

} // namespace vt
