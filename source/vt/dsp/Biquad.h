#pragma once

#include <cmath>

namespace vt
{

// One second-order section, transposed direct form II, in double precision so that
// the low bands stay accurate at four times the host rate.
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double s1 = 0.0, s2 = 0.0;

    double process (double x) noexcept
    {
        const double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    void clear() noexcept { s1 = s2 = 0.0; }

    // Band-pass with 0 dB at the centre (constant peak gain), from the widely used
    // cookbook formulas.
    static Biquad bandPass (double centreHz, double q, double rateHz) noexcept
    {
        const double w = 2.0 * M_PI * centreHz / rateHz;
        const double alpha = std::sin (w) / (2.0 * q);
        const double a0 = 1.0 + alpha;
        Biquad f;
        f.b0 = alpha / a0;
        f.b1 = 0.0;
        f.b2 = -alpha / a0;
        f.a1 = -2.0 * std::cos (w) / a0;
        f.a2 = (1.0 - alpha) / a0;
        return f;
    }
};

} // namespace vt
