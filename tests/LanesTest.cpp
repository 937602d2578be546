// The lanes of a register against one float at a time: divisions rounded as one float division
// is, and sums across the lanes in one order on every processor.
#include "vt/dsp/LaneSum.h"
#include "vt/dsp/WideLanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
using Wide = vt::WideLanes<>;

uint32_t bitsOf (float f)
{
    uint32_t bits;
    std::memcpy (&bits, &f, sizeof bits);
    return bits;
}

// Quotients of every size the clip curve and the tangent take, and the edges.
std::vector<std::pair<float, float>> divisions()
{
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<std::pair<float, float>> pairs { { 1.0f, 3.0f },
                                                 { 2.0f, 0.1f },
                                                 { 1.0f, 0.891250938f },
                                                 { 0.5f, 0.001f },
                                                 { 7.0f, 1.0e-30f },
                                                 { 1.0e30f, 1.0e-10f },
                                                 { 1.0f, 0.0f },
                                                 { -1.0f, -0.0f },
                                                 { 0.0f, 0.0f },
                                                 { inf, 2.0f },
                                                 { 3.0f, inf },
                                                 { std::numeric_limits<float>::denorm_min(), 0.5f },
                                                 { std::numeric_limits<float>::min(), 3.0f } };
    std::mt19937 rng (51);
    std::uniform_real_distribution<float> mantissa (1.0f, 2.0f);
    std::uniform_int_distribution<int> exponent (-30, 30);
    for (int i = 0; i < 4000; ++i)
        pairs.emplace_back (std::ldexp (mantissa (rng), exponent (rng)),
                            std::ldexp (mantissa (rng), exponent (rng) / 3));
    return pairs;
}
} // namespace

// Each lane's quotient has the bits of the float division, which the plain path and every
// processor give; an estimate refined by Newton steps (xsimd's division on 64-bit ARM) misses
// the last place on a good share of these.
TEST (Lanes, WideDivisionRoundsAsOneFloatDivision)
{
    auto pairs = divisions();
    while (pairs.size() % Wide::size != 0)
        pairs.emplace_back (1.0f, 1.0f);
    std::vector<float> a, b;
    for (const auto& [x, y] : pairs)
        a.push_back (x), b.push_back (y);

    int differing = 0;
    for (size_t i = 0; i < pairs.size(); i += Wide::size)
    {
        alignas (64) float q[Wide::size];
        Wide::store (q, Wide::divide (Wide::load (a.data() + i), Wide::load (b.data() + i)));
        for (size_t l = 0; l < Wide::size; ++l)
        {
            const float expected = vt::ScalarLanes::divide (a[i + l], b[i + l]);
            const bool same = std::isnan (expected) ? std::isnan (q[l]) : bitsOf (q[l]) == bitsOf (expected);
            if (! same && differing++ < 5)
                ADD_FAILURE() << a[i + l] << " / " << b[i + l] << ": " << q[l] << " against " << expected;
        }
    }
    EXPECT_EQ (differing, 0);
}

// Where the order of the adds shows: a large pair that cancels and two small values.
TEST (Lanes, SumsAcrossTheLanesInHalvesOnEveryProcessor)
{
    struct Case
    {
        float lanes[8];
        int count;
        float sum;
    };
    const Case cases[] = {
        // (a0 + a2) + (a1 + a3) = 0 + 2; neighbours first would give (1e8) + (-1e8) = 0.
        { { 1.0e8f, 1.0f, -1.0e8f, 1.0f }, 4, 2.0f },
        { { 1.0f, 1.0e8f, 1.0f, -1.0e8f }, 4, 2.0f },
        { { 0.5f, 0.25f, 0.125f, 0.0625f }, 4, 0.9375f },
        // Eight lanes: l and l + 4 first, then those four in the same way.
        { { 1.0e8f, 1.0f, 3.0f, 1.0f, -1.0e8f, 1.0f, 5.0f, 1.0f }, 8, 12.0f },
        { { 2.0f, 3.0f }, 2, 5.0f },
    };
    for (const auto& c : cases)
    {
        float lanes[8];
        std::memcpy (lanes, c.lanes, sizeof lanes);
        EXPECT_EQ (vt::sumLanesInHalves (lanes, c.count), c.sum) << c.lanes[0] << ", " << c.count << " lanes";
    }
}

#if ! XSIMD_NO_SUPPORTED_ARCHITECTURE
// The register's sum is the halves' sum to the bit, whichever instructions the processor has.
TEST (Lanes, RegisterSumIsTheHalvesSum)
{
    std::mt19937 rng (4);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent (-20, 20);
    int differing = 0;
    for (int i = 0; i < 20000; ++i)
    {
        alignas (64) float lanes[Wide::size];
        for (auto& l : lanes)
            l = std::ldexp (value (rng), exponent (rng));
        const float fromRegister = vt::sumLanes (Wide::load (lanes));
        if (bitsOf (fromRegister) != bitsOf (vt::sumLanesInHalves (lanes, (int) Wide::size)))
            ++differing;
    }
    EXPECT_EQ (differing, 0);
}
#endif
