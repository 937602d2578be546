#include "UlpError.h"
#include "vt/dsp/Tanh.h"
#include "vt/dsp/WideLanes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace
{
float fromBits (uint32_t bits)
{
    float f;
    std::memcpy (&f, &bits, sizeof f);
    return f;
}

uint32_t bitsOf (float f)
{
    uint32_t bits;
    std::memcpy (&bits, &f, sizeof bits);
    return bits;
}

// Every 257th float from 0 to past where tanh reaches 1, with their negatives, and the edges.
std::vector<float> sweep()
{
    std::vector<float> values;
    for (uint32_t b = 0; b < bitsOf (9.5f); b += 257)
        values.insert (values.end(), { fromBits (b), -fromBits (b) });
    for (float edge : { 0.3466f, 0.7f, 9.1f })
        for (float v : { std::nextafter (edge, 0.0f), edge, std::nextafter (edge, 10.0f) })
            values.insert (values.end(), { v, -v });
    values.insert (values.end(), { 20.0f, 1.0e30f, std::numeric_limits<float>::max(),
                                   std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min() });
    return values;
}
} // namespace

TEST (Tanh, IsWithinTwoUnitsInTheLastPlaceOfTheExactTangent)
{
    double worst = 0.0;
    float worstAt = 0.0f;
    for (float x : sweep())
        if (const double e = ulpsFrom (vt::tanhOf (x), std::tanh ((double) x)); e > worst)
            worst = e, worstAt = x;
    EXPECT_LE (worst, 2.0) << "at " << worstAt;
    RecordProperty ("largest_ulps", std::to_string (worst));
}

TEST (Tanh, KeepsItsShapeAtTheEdges)
{
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ (bitsOf (vt::tanhOf (0.0f)), bitsOf (0.0f));
    EXPECT_EQ (bitsOf (vt::tanhOf (-0.0f)), bitsOf (-0.0f));
    EXPECT_EQ (vt::tanhOf (inf), 1.0f);
    EXPECT_EQ (vt::tanhOf (-inf), -1.0f);
    EXPECT_TRUE (std::isnan (vt::tanhOf (std::numeric_limits<float>::quiet_NaN())));
    // Odd, never past 1, and rising wherever the floats can show it.
    float previous = 0.0f;
    for (float x = 0.0f; x < 10.0f; x += 0.001f)
    {
        const float t = vt::tanhOf (x);
        EXPECT_EQ (vt::tanhOf (-x), -t);
        EXPECT_LE (t, 1.0f);
        EXPECT_GE (t, previous) << x;
        previous = t;
    }
}

// Side by side in a register, the lanes give what one float at a time gives, to the bit.
TEST (Tanh, WideLanesGiveTheBitsOfTheScalarOnes)
{
    using Lanes = vt::WideLanes<>;
    auto values = sweep();
    values.push_back (std::numeric_limits<float>::quiet_NaN());
    while (values.size() % Lanes::size != 0)
        values.push_back (0.5f);

    std::vector<float> wide (values.size());
    for (size_t i = 0; i < values.size(); i += Lanes::size)
        vt::tanhOf<Lanes> (Lanes::Value::load_unaligned (values.data() + i)).store_unaligned (wide.data() + i);

    int differing = 0;
    for (size_t i = 0; i < values.size(); ++i)
        if (bitsOf (wide[i]) != bitsOf (vt::tanhOf (values[i])))
            ++differing;
    EXPECT_EQ (differing, 0);
}

// The same bits with fused multiply-adds allowed and on other processors: the results' digest
// as this function first gave it.
TEST (Tanh, GivesTheSameBitsEverywhere)
{
    uint64_t digest = 14695981039346656037ull; // FNV-1a
    for (float x : sweep())
    {
        digest ^= bitsOf (vt::tanhOf (x));
        digest *= 1099511628211ull;
    }
    EXPECT_EQ (digest, 10074313987562444778ull);
}
