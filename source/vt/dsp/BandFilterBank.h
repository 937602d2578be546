#pragma once

#include "Biquad.h"

namespace vt
{

// One channel's six band-pass filters with each coefficient and state side by side, so that
// the bands run together in vector registers. Indexing gives one band as a Biquad: a copy
// from a const bank, a view whose fields write through otherwise.
struct BandFilterBank
{
    static constexpr int kBands = 6;

    alignas (32) double b0[kBands] { 1, 1, 1, 1, 1, 1 };
    alignas (32) double b1[kBands] {};
    alignas (32) double b2[kBands] {};
    alignas (32) double a1[kBands] {};
    alignas (32) double a2[kBands] {};
    alignas (32) double s1[kBands] {};
    alignas (32) double s2[kBands] {};

    // The plain per-band loop instead of vector instructions: the same results.
    bool vectorised = true;

    struct BandView
    {
        double &b0, &b1, &b2, &a1, &a2, &s1, &s2;

        BandView& operator= (const Biquad& q) noexcept
        {
            b0 = q.b0, b1 = q.b1, b2 = q.b2, a1 = q.a1, a2 = q.a2, s1 = q.s1, s2 = q.s2;
            return *this;
        }
    };

    BandView operator[] (int k) noexcept { return { b0[k], b1[k], b2[k], a1[k], a2[k], s1[k], s2[k] }; }
    Biquad operator[] (int k) const noexcept { return { b0[k], b1[k], b2[k], a1[k], a2[k], s1[k], s2[k] }; }

    void clear() noexcept
    {
        for (int k = 0; k < kBands; ++k)
            s1[k] = s2[k] = 0.0;
    }

    // One input sample through every band (transposed direct form II, as Biquad::process).
    void process (double x, double* y) noexcept;
};

} // namespace vt
