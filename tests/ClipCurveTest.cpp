/*
 * Pins down a clipping curve by its numbers: decibels to gain, softness and shape to a pair of
 * knees, then knees and a sample to a clipped sample, with 1.0 as the ceiling. The tests of the
 * curve mostly take their knees from makeKnees, so an error there shows up in them too; a few
 * build ClipKnees by hand to sit close to the 0.999 threshold. Worked values come first, then
 * sweeps for continuity, order and bounds. The last test holds the many-lane curve to the bits of
 * the one-sample curve, so a change to either has to be made in both.
 */
#include "Processor/engine/ClipCurve.h"
#include "vt/dsp/WideLanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using vt::engine::ClipKnees;
using vt::engine::makeKnees;
using vt::engine::softClip;

namespace
{
// Compares the bytes because == calls 0.0f and -0.0f equal, which would hide a lost sign.
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}
} // namespace

TEST (DbToGain, ConvertsDecibelsAndSilencesAtMinus100)
{
    EXPECT_FLOAT_EQ (vt::engine::dbToGain (0.0f), 1.0f);
    EXPECT_NEAR (vt::engine::dbToGain (-6.0f), 0.501187f, 1e-6f);
    EXPECT_NEAR (vt::engine::dbToGain (18.0f), 7.943282f, 1e-5f);
    EXPECT_NEAR (vt::engine::dbToGain (-0.3f), 0.966051f, 1e-6f);
    // Exact zero from here down, where the plain formula would still give 10^(-100/20) = 0.00001.
    // Just above, -99.9 dB follows the formula and gives about 0.0000101, hence the bounds below.
    EXPECT_EQ (vt::engine::dbToGain (-100.0f), 0.0f);
    EXPECT_EQ (vt::engine::dbToGain (-150.0f), 0.0f);
    EXPECT_EQ (vt::engine::dbToGain (-std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_GT (vt::engine::dbToGain (-99.9f), 0.0f);
    EXPECT_LT (vt::engine::dbToGain (-99.9f), 1.1e-5f);
}

TEST (MakeKnees, SoftAndShapeSetBothKnees)
{
    struct Case
    {
        float soft, shape, positive, negative;
    };
    // The positive knee is 1 - soft / 200 with soft held to 0 ... 100, and a shape below 0.5
    // multiplies the negative knee by 0.7. Softness 50 gives 1 - 0.25 = 0.75, and 0.75 * 0.7 =
    // 0.525 on the Triode side.
    const Case cases[] = {
        { 0.0f, 1.0f, 1.0f, 1.0f }, // hard, symmetric
        { 0.0f, 0.0f, 1.0f, 0.7f }, // hard positive, Triode negative
        { 25.0f, 1.0f, 0.875f, 0.875f }, // the default
        { 50.0f, 1.0f, 0.75f, 0.75f },   { 50.0f, 0.0f, 0.75f, 0.525f }, { 100.0f, 1.0f, 0.5f, 0.5f },
        { 100.0f, 0.0f, 0.5f, 0.35f },   { 150.0f, 1.0f, 0.5f, 0.5f }, // beyond the range: capped at 100 %
        { -5.0f, 1.0f, 1.0f, 1.0f }, // negative softness: hard
        { 50.0f, 0.49f, 0.75f, 0.525f }, // the raw choice value below 0.5 is Triode
        { 50.0f, 0.51f, 0.75f, 0.75f },
    };
    for (const auto& c : cases)
    {
        const auto k = makeKnees (c.soft, c.shape);
        EXPECT_FLOAT_EQ (k.positiveKnee, c.positive) << "soft " << c.soft << " shape " << c.shape;
        EXPECT_FLOAT_EQ (k.negativeKnee, c.negative) << "soft " << c.soft << " shape " << c.shape;
    }
}

TEST (SoftClip, WorkedValuesAtHalfSoftness)
{
    const auto symmetric = makeKnees (50.0f, 1.0f);
    const auto triode = makeKnees (50.0f, 0.0f);

    EXPECT_EQ (softClip (0.75f, symmetric), 0.75f);
    EXPECT_EQ (softClip (0.5f, symmetric), 0.5f);
    // Above a knee k the curve is k + (1 - k) * tanh ((w - k) / (1 - k)). Here (1 - 0.75) / 0.25 =
    // 1 and tanh (1) is about 0.7616, so the result is 0.9404; an input of 2 gives tanh (5) and
    // all but reaches the ceiling.
    EXPECT_FLOAT_EQ (softClip (1.0f, symmetric), 0.75f + 0.25f * std::tanh (1.0f));
    EXPECT_NEAR (softClip (1.0f, symmetric), 0.9404f, 1e-4f);
    EXPECT_NEAR (softClip (2.0f, symmetric), 0.99998f, 1e-5f);
    EXPECT_FLOAT_EQ (softClip (-1.0f, symmetric), -softClip (1.0f, symmetric));
    EXPECT_NEAR (softClip (-1.0f, triode), -0.8868f, 1e-4f);
    // The negative half runs the same formula on its own knee: 0.525 + 0.475 * 0.7616 = 0.8868.
    EXPECT_FLOAT_EQ (softClip (-1.0f, triode), -(0.525f + 0.475f * std::tanh (1.0f)));
    EXPECT_EQ (softClip (1.0f, triode), softClip (1.0f, symmetric));
}

TEST (SoftClip, HardKneeClipsExactlyAtTheCeiling)
{
    const auto hard = makeKnees (0.0f, 1.0f);
    for (float w : { 0.0f, 0.3f, -0.999f, 1.0f, -1.0f })
        EXPECT_TRUE (sameBits (softClip (w, hard), w)) << w;
    // The first value is the next float above 1, so the clip has to start right after the ceiling.
    for (float w : { 1.0000001f, 1.5f, 100.0f, 1e30f })
    {
        EXPECT_EQ (softClip (w, hard), 1.0f) << w;
        EXPECT_EQ (softClip (-w, hard), -1.0f) << w;
    }
}

TEST (SoftClip, TriodeAtZeroSoftnessBendsOnlyTheNegativeHalf)
{
    const auto knees = makeKnees (0.0f, 0.0f);
    EXPECT_EQ (softClip (1.5f, knees), 1.0f);
    EXPECT_EQ (softClip (-0.7f, knees), -0.7f);

    // Below -0.7 the tanh branch: strictly between the input and -1, never the hard -1.
    const float bent = softClip (-1.0f, knees);
    EXPECT_FLOAT_EQ (bent, -(0.7f + 0.3f * std::tanh (1.0f)));
    EXPECT_GT (bent, -1.0f);
    EXPECT_LT (softClip (-3.0f, knees), softClip (-1.5f, knees));
    // At -3 the tanh argument is 2.3 / 0.3, about 7.7, which leaves the result within rounding of
    // -1, so reaching it is allowed here.
    EXPECT_GE (softClip (-3.0f, knees), -1.0f);
}

TEST (SoftClip, KneesFrom0999ClipHardNeverThroughTanh)
{
    for (float knee : { 0.999f, 0.9995f, 0.99999f })
    {
        const ClipKnees k { knee, knee };
        EXPECT_EQ (softClip (1.2f, k), 1.0f) << knee;
        EXPECT_EQ (softClip (-1.2f, k), -1.0f) << knee;
        EXPECT_EQ (softClip (knee, k), knee);
        // Between the knee and the ceiling a hard clip leaves the sample alone.
        EXPECT_EQ (softClip (0.99995f, k), 0.99995f);
        // Exact equality tells the branches apart: with a knee of 0.999, tanh would bend 0.99995
        // to about 0.99974.
        EXPECT_EQ (softClip (-0.99995f, k), -0.99995f);
    }
    // "soft" at 0.2 % gives a knee of 0.999: hard.
    EXPECT_EQ (softClip (1.001f, makeKnees (0.2f, 1.0f)), 1.0f);

    // Just below 0.999 the tanh branch runs and stays below the ceiling.
    const ClipKnees soft { 0.998f, 0.998f };
    EXPECT_LT (softClip (1.0f, soft), 1.0f);
    EXPECT_GT (softClip (1.0f, soft), 0.998f);
}

TEST (SoftClip, SignedZerosAndTheKneeItselfPassUnchanged)
{
    // Covers a hard positive knee beside a soft negative one, two different soft knees, and the
    // softest setting. An input equal to its knee belongs to the straight part.
    for (const auto& knees : { makeKnees (0.0f, 0.0f), makeKnees (50.0f, 0.0f), makeKnees (100.0f, 1.0f) })
    {
        EXPECT_TRUE (sameBits (softClip (0.0f, knees), 0.0f));
        EXPECT_TRUE (sameBits (softClip (-0.0f, knees), -0.0f));
        EXPECT_TRUE (sameBits (softClip (knees.positiveKnee, knees), knees.positiveKnee));
        EXPECT_TRUE (sameBits (softClip (-knees.negativeKnee, knees), -knees.negativeKnee));
    }
}

TEST (SoftClip, IsContinuousAndMonotonicThroughTheKnee)
{
    const auto knees = makeKnees (50.0f, 1.0f);
    const float eps = 1e-4f;
    // The tolerance is 1 % of the step past the knee, so a kink in the slope would fail.
    EXPECT_NEAR (softClip (0.75f + eps, knees), 0.75f + eps, 1e-6f); // slope 1 at the knee
    float previous = softClip (0.0f, knees);
    for (float w = 0.001f; w < 4.0f; w += 0.001f)
    {
        const float c = softClip (w, knees);
        // Equality is allowed because the curve flattens to 1.0 in float precision well before 4.
        EXPECT_GE (c, previous) << w;
        previous = c;
    }
}

TEST (SoftClip, NeverExceedsTheCeilingOrTheInput)
{
    std::mt19937 rng (7);
    // Softness 0.1, 0.2 and 0.3 gives knees of 0.9995, 0.999 and 0.9985, on both sides of the
    // switch from hard clip to tanh.
    const float softs[] = { 0.0f, 0.1f, 0.2f, 0.3f, 1.0f, 25.0f, 50.0f, 99.0f, 100.0f };
    const float shapes[] = { 0.0f, 1.0f };

    // A failed ASSERT leaves just this lambda, so the sweeps carry on with the next value.
    auto check = [] (float w, ClipKnees k)
    {
        const float c = softClip (w, k);
        ASSERT_LE (std::fabs (c), 1.0f) << "w " << w;
        ASSERT_LE (std::fabs (c), std::fabs (w)) << "w " << w;
        // The sign is not checked for zeros and for magnitudes below the smallest normal float.
        ASSERT_TRUE (std::fabs (w) < std::numeric_limits<float>::min() || std::signbit (c) == std::signbit (w))
            << "w " << w;
    };

    for (float soft : softs)
        for (float shape : shapes)
        {
            const auto k = makeKnees (soft, shape);
            // The step is a power of two, so the sum stays exact and the sweep lands on 0, -1 and
            // 1 themselves.
            for (float w = -8.0f; w <= 8.0f; w += 1.0f / 4096.0f)
                check (w, k);
            for (float w : { 1e-38f, 1e-45f, 1e-10f, 1e10f, 1e30f, std::numeric_limits<float>::max(),
                             std::numeric_limits<float>::min(), std::numeric_limits<float>::infinity() })
            {
                check (w, k);
                check (-w, k);
            }
            // Drawing the exponent spreads the magnitudes evenly over the decades, from subnormals
            // up to just below the largest float.
            std::uniform_real_distribution<float> exponent (-40.0f, 38.0f);
            for (int i = 0; i < 20000; ++i)
            {
                const float w = std::pow (10.0f, exponent (rng)) * (i % 2 ? 1.0f : -1.0f);
                check (w, k);
            }
        }
}

// The engine clips many samples at once with the curve's branches as selects: every lane gets
// the bits the one-sample curve gives, for every knee, either side, hard and soft, and for odd
// values (zeros of both signs, the smallest and largest floats, infinities).
TEST (SoftClip, LanesGiveTheBitsOfTheOneSampleCurve)
{
    using Lanes = vt::WideLanes<>;
    std::vector<float> w;
    for (float x = -6.0f; x <= 6.0f; x += 1.0f / 1024.0f)
        w.push_back (x);
    for (float x :
         { 0.0f, -0.0f, 1e-45f, -1e-38f, 0.999f, 1.0f, -1.0f, 1.0001f, 1e30f, -1e30f, std::numeric_limits<float>::max(),
           std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
        w.push_back (x);
    // Pads to whole groups of lanes, so that the last load stays inside the vector.
    while (w.size() % Lanes::size != 0)
        w.push_back (0.5f);

    for (float soft : { 0.0f, 0.1f, 25.0f, 60.0f, 100.0f })
        for (float shape : { 0.0f, 1.0f })
        {
            const auto knees = makeKnees (soft, shape);
            // Mismatches are counted, so a broken lane curve gives one message per knee pair and
            // not thousands.
            int differing = 0;
            for (size_t i = 0; i < w.size(); i += Lanes::size)
            {
                float lanes[Lanes::size];
                Lanes::store (lanes, vt::engine::softClipLanes<Lanes> (Lanes::load (w.data() + i), knees));
                for (int l = 0; l < Lanes::size; ++l)
                    differing += sameBits (lanes[l], softClip (w[i + (size_t) l], knees)) ? 0 : 1;
            }
            EXPECT_EQ (differing, 0) << "soft " << soft << " shape " << shape;
        }
}
