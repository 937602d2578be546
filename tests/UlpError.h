#pragma once

#include <algorithm>
#include <cmath>

// How far a float result lies from the exact value, in units of the last place of a float
// at the exact value's magnitude (denormal spacing below the normal range).
inline double ulpsFrom (float value, double exact)
{
    int exponent = 0;
    std::frexp (exact, &exponent);
    const double ulp = std::ldexp (1.0, std::max (exponent - 24, -149));
    return std::fabs ((double) value - exact) / ulp;
}
