#include "Processor/engine/BandShaper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

namespace
{
constexpr double kRate = 48000.0;

struct Shaper : ::testing::Test
{
    vt::engine::BandShaper shaper;
    vt::engine::SubBlockMaxima maxima;
    vt::engine::ClipKnees knees = vt::engine::makeKnees (25.0f, 1.0f);

    void SetUp() override { shaper.prepare (kRate); }

    // An oversampled sine (the shaper runs at four times the host rate).
    vt::engine::ShapedSample feed (int ch, double hz, float amplitude, int n, float g = 1.0f, float low = 1.0f,
                                   float mid = 1.0f, float high = 1.0f)
    {
        vt::engine::ShapedSample last {};
        for (int i = 0; i < n; ++i)
            last = shaper.shape (ch, amplitude * (float) std::sin (2.0 * M_PI * hz * i / (4.0 * kRate)), g, low, mid,
                                 high, knees, maxima);
        return last;
    }

    float minGain (int ch) const
    {
        return *std::min_element (std::begin (shaper.bandGains[ch]), std::end (shaper.bandGains[ch]));
    }
};
} // namespace

TEST_F (Shaper, DesignsTheBandFilters)
{
    const double centres[] = {
        50, 173.20508075688772, 547.7225575051662, 1732.0508075688772, 4898.979485566356, 11313.70849898476
    };
    for (int k = 0; k < vt::engine::kNumBands; ++k)
    {
        EXPECT_NEAR (vt::engine::BandShaper::centreHz (k), centres[k], 1e-9);
        // 0 dB at the centre: the magnitude response there is 1.
        const auto& f = shaper.bandFilters[0][k];
        const std::complex<double> z = std::polar (1.0, 2.0 * M_PI * centres[k] / (4.0 * kRate));
        const auto h = (f.b0 + f.b1 / z + f.b2 / (z * z)) / (1.0 + f.a1 / z + f.a2 / (z * z));
        EXPECT_NEAR (std::abs (h), 1.0, 1e-9) << k;
    }

    // At 22050 Hz the top centre is capped to 8820 Hz; at 44100 Hz nothing is.
    vt::engine::BandShaper low;
    low.prepare (22050.0);
    const auto capped = vt::Biquad::bandPass (8820.0, 0.9, 4 * 22050.0);
    EXPECT_DOUBLE_EQ (low.bandFilters[1][5].a1, capped.a1);
    EXPECT_DOUBLE_EQ (low.bandFilters[1][4].a1, vt::Biquad::bandPass (centres[4], 0.9, 4 * 22050.0).a1);
    vt::engine::BandShaper cd;
    cd.prepare (44100.0);
    EXPECT_DOUBLE_EQ (cd.bandFilters[0][5].a1, vt::Biquad::bandPass (centres[5], 0.9, 4 * 44100.0).a1);
}

TEST_F (Shaper, SilenceAndQuietSignalsPassUnchanged)
{
    const auto silent = feed (0, 100, 0.0f, 1000);
    EXPECT_EQ (silent.u, 0.0f);
    EXPECT_EQ (silent.z, 0.0f);

    for (int i = 0; i < 20000; ++i)
    {
        const float x = 0.8f * (float) std::sin (i * 0.01);
        const auto s = shaper.shape (0, x, 1.0f, 1, 1, 1, knees, maxima);
        ASSERT_EQ (s.u, x);
        ASSERT_EQ (s.z, s.u) << i;
    }
    EXPECT_EQ (minGain (0), 1.0f);
    EXPECT_EQ (maxima.bandMax[0], 1.0f);
}

TEST_F (Shaper, PeaksLowerTheBandsThatCauseThem)
{
    feed (0, 60, 1.0f, 4 * 4800, 4.0f);
    // The low bands take the reduction, the top band hardly any.
    EXPECT_LT (shaper.bandGains[0][0], 0.7f);
    EXPECT_GT (shaper.bandGains[0][5], shaper.bandGains[0][0]);
    EXPECT_GT (maxima.groupMax[0], 1.5f);
    EXPECT_EQ (maxima.groupMax[0], std::max (maxima.bandMax[0], maxima.bandMax[1]));
    // The other channel was never fed.
    EXPECT_EQ (minGain (1), 1.0f);
}

TEST_F (Shaper, NoPushingBandsMeansNoChange)
{
    // Every band answers with the opposite sign of the input: none pushes the peak.
    for (int k = 0; k < vt::engine::kNumBands; ++k)
        shaper.bandFilters[0][k] = { -0.1, 0, 0, 0, 0, 0, 0 };
    const auto s = shaper.shape (0, 0.9f, 3.0f, 1, 1, 1, knees, maxima);
    EXPECT_EQ (minGain (0), 1.0f);
    EXPECT_FLOAT_EQ (s.z, s.u);
}

TEST_F (Shaper, AmountsScaleWhatIsApplied)
{
    struct Result
    {
        float z;
        float band0Gain;
        float band0Max;
    };
    auto run = [] (float low) -> Result
    {
        vt::engine::BandShaper s;
        s.prepare (kRate);
        vt::engine::SubBlockMaxima m;
        const auto curve = vt::engine::makeKnees (25.0f, 1.0f);
        float z = 0;
        for (int i = 0; i < 4 * 2400; ++i)
            z = s.shape (0, (float) std::sin (2.0 * M_PI * 60.0 * i / (4.0 * kRate)), 1.5f, low, 1, 1, curve, m).z;
        return { z, s.bandGains[0][0], m.bandMax[0] };
    };

    const auto full = run (1.0f);
    const auto none = run (0.0f);
    EXPECT_LT (none.band0Gain, 1.0f); // still moves inside
    EXPECT_EQ (none.band0Max, 1.0f); // but is never applied
    EXPECT_GT (full.band0Max, 1.05f);

    // Within 0.1 % of 100 % the gains are used as they are.
    EXPECT_EQ (run (1.0009f).z, full.z);
    EXPECT_EQ (run (0.9991f).z, full.z);
    EXPECT_NE (run (1.002f).z, full.z);
    // 200 % doubles the reduction in decibels.
    EXPECT_GT (run (2.0f).band0Max, full.band0Max * 1.01f);
}

TEST_F (Shaper, GainsAboveThreshold9999AreAppliedAsOne)
{
    // A gain this close to 1 applies as exactly 1, whatever the amount.
    feed (0, 1000, 0.3f, 50);
    for (float gain : { 0.99995f, 0.999f })
    {
        vt::engine::BandShaper copy = shaper;
        std::fill (std::begin (copy.bandGains[0]), std::end (copy.bandGains[0]), gain);
        vt::engine::SubBlockMaxima m;
        const auto s = copy.shape (0, 0.3f, 1.0f, 2.0f, 2.0f, 2.0f, knees, m);
        if (gain > 0.9999f)
            EXPECT_EQ (s.z, s.u);
        else
            EXPECT_NE (s.z, s.u);
    }
}

TEST_F (Shaper, BandsRecoverWithTheirOwnTimeConstants)
{
    const double tauMs[] = { 7.906, 2.887, 0.913, 0.289, 0.102, 0.044 };
    for (double rate : { 44100.0, 96000.0 })
    {
        vt::engine::BandShaper s;
        s.prepare (rate);
        for (int k = 0; k < vt::engine::kNumBands; ++k)
        {
            s.reset();
            s.bandGains[0][k] = 0.0f;
            const int steps = (int) std::lround (4.0 * rate * 2.0 * tauMs[k] / 1000.0);
            vt::engine::SubBlockMaxima m;
            for (int i = 0; i < steps; ++i)
                s.shape (0, 0.0f, 1.0f, 1, 1, 1, knees, m);
            // The remaining reduction decays as exp (-time / tau).
            const double measuredMs = steps / (4.0 * rate) * 1000.0 / -std::log (1.0 - s.bandGains[0][k]);
            EXPECT_NEAR (measuredMs / tauMs[k], 1.0, 0.01) << "band " << k << " at " << rate;
        }
    }
}

TEST_F (Shaper, ResetClearsBothChannels)
{
    feed (0, 60, 1.0f, 4000, 4.0f);
    feed (1, 60, 1.0f, 4000, 4.0f);
    ASSERT_LT (minGain (0), 1.0f);
    ASSERT_LT (minGain (1), 1.0f);
    shaper.reset();
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < vt::engine::kNumBands; ++k)
        {
            EXPECT_EQ (shaper.bandGains[ch][k], 1.0f);
            EXPECT_EQ (shaper.bandFilters[ch][k].s1, 0.0);
            EXPECT_EQ (shaper.bandFilters[ch][k].s2, 0.0);
        }
}

// One sample with hand-set filter outputs and gains, worked through by hand: the overshoot
// is split by the squares of the pushing bands' contributions, the new gains put the
// probe exactly on the curve, and the amounts apply G = e, 1 or e squared.
TEST (ShaperStep, OneHandSetSampleWorkedThrough)
{
    const double y[vt::engine::kNumBands] = { 0.5, 0.3, -0.2, 0.4, 0.1, 0.05 }; // filter outputs for x = 1
    const float e0[vt::engine::kNumBands] = { 1.0f, 0.875f, 1.0f, 0.75f, 1.0f, 1.0f };
    const float g = 1.2f;
    const auto knees = vt::engine::makeKnees (25.0f, 1.0f); // knee 0.875 on both sides

    auto handSet = [&]
    {
        vt::engine::BandShaper s;
        for (int k = 0; k < vt::engine::kNumBands; ++k)
        {
            s.bandFilters[0][k] = vt::Biquad {};
            s.bandFilters[0][k].b0 = y[k]; // y(k) = b0 x with empty states
            s.bandGains[0][k] = e0[k];
            s.bandRelease[k] = 1.0; // no release within this sample
        }
        return s;
    };

    // By hand, in double precision.
    double v[vt::engine::kNumBands], b[vt::engine::kNumBands], e[vt::engine::kNumBands];
    const double u = g;
    double w = u;
    for (int k = 0; k < vt::engine::kNumBands; ++k)
    {
        v[k] = (double) (float) y[k] * g;
        w -= (1.0 - e0[k]) * v[k];
        b[k] = e0[k] * v[k];
    }
    const double c1 = vt::engine::softClip ((float) w, knees);
    ASSERT_GT (w, c1 + 0.01); // the curve reduces this sample
    double s = 0.0;
    for (int k = 0; k < vt::engine::kNumBands; ++k)
        if (w * b[k] > 0.0)
            s += b[k] * b[k];
    const double r = (w - c1) / s;
    for (int k = 0; k < vt::engine::kNumBands; ++k)
        e[k] = w * b[k] > 0.0 ? e0[k] * (1.0 - std::fabs (b[k]) * r) : e0[k];

    struct Case
    {
        const char* what;
        float amount;
    };
    for (const auto& c : { Case { "100 %", 1.0f }, Case { "0 %", 0.0f }, Case { "200 %", 2.0f } })
    {
        SCOPED_TRACE (c.what);
        auto shaper = handSet();
        vt::engine::SubBlockMaxima maxima;
        const auto out = shaper.shape (0, 1.0f, g, c.amount, c.amount, c.amount, knees, maxima);
        EXPECT_FLOAT_EQ (out.u, (float) u);

        // The stored gains do not depend on the amounts.
        for (int k = 0; k < vt::engine::kNumBands; ++k)
            EXPECT_NEAR (shaper.bandGains[0][k], e[k], 1e-6) << k;
        EXPECT_EQ (shaper.bandGains[0][2], 1.0f); // band 2 pulls the other way: untouched

        double probe = u, z = u;
        for (int k = 0; k < vt::engine::kNumBands; ++k)
        {
            probe -= (1.0 - e[k]) * v[k];
            const double applied = e[k] >= 0.9999 || c.amount < 0.5f ? 1.0 : std::pow (e[k], c.amount);
            z -= (1.0 - applied) * v[k];
            EXPECT_NEAR (maxima.bandMax[k], 1.0 / applied, 1e-5) << k;
        }
        EXPECT_NEAR (probe, c1, 1e-6); // the new gains move w exactly onto c1
        EXPECT_NEAR (out.z, z, 1e-6);
        if (c.amount > 0.5f && c.amount < 1.5f)
        {
            EXPECT_NEAR (out.z, c1, 1e-6);
        }
        if (c.amount < 0.5f)
        {
            EXPECT_EQ (out.z, out.u);
        }
        EXPECT_NEAR (maxima.groupMax[0], std::max (maxima.bandMax[0], maxima.bandMax[1]), 1e-6);
        EXPECT_NEAR (maxima.groupMax[1], std::max (maxima.bandMax[2], maxima.bandMax[3]), 1e-6);
    }

    // The overshoot taken from each pushing band is in proportion to its contribution squared.
    auto shaper = handSet();
    vt::engine::SubBlockMaxima maxima;
    shaper.shape (0, 1.0f, g, 1.0f, 1.0f, 1.0f, knees, maxima);
    auto taken = [&] (int k) { return b[k] - (double) shaper.bandGains[0][k] * v[k]; };
    for (int k : { 1, 3, 4, 5 })
        EXPECT_NEAR (taken (k) / taken (0), (b[k] * b[k]) / (b[0] * b[0]), 1e-4) << k;
}

// The six band filters run side by side in vector registers, bit for bit as one Biquad after
// the other; so does the plain loop.
TEST (BandFilterBank, SideBySideEqualsOneAfterTheOther)
{
    std::mt19937 rng (9);
    std::uniform_real_distribution<double> d (-1.0, 1.0);
    for (const bool vectorised : { true, false })
    {
        vt::BandFilterBank bank;
        bank.vectorised = vectorised;
        vt::Biquad one[vt::engine::kNumBands];
        for (int k = 0; k < vt::engine::kNumBands; ++k)
        {
            one[k] = vt::Biquad::bandPass (50.0 * std::pow (3.0, k), 0.9, 192000.0);
            one[k].s1 = d (rng) * 0.1;
            one[k].s2 = d (rng) * 0.1;
            bank[k] = one[k];
        }
        for (int i = 0; i < 5000; ++i)
        {
            const double x = (double) (float) d (rng);
            double y[vt::engine::kNumBands];
            bank.process (x, y);
            for (int k = 0; k < vt::engine::kNumBands; ++k)
                ASSERT_EQ (y[k], one[k].process (x)) << k << " at " << i << (vectorised ? "" : ", plain");
        }
        for (int k = 0; k < vt::engine::kNumBands; ++k)
        {
            EXPECT_EQ (bank[k].s1, one[k].s1);
            EXPECT_EQ (bank[k].s2, one[k].s2);
        }
    }
}

namespace
{
struct StereoCase
{
    const char* what;
    float drive; // g
    float low, mid, high; // a negative low: 100 % every other run, moving sample by sample between
    int factor;
    bool reduces; // some band is turned down
    bool bursts = false; // two loud runs in twenty, the rest 34 dB down, for the gains to recover
    bool linked = false; // each band's gain on both channels the lower of the two
};

uint32_t bitsOf (float f)
{
    uint32_t b;
    std::memcpy (&b, &f, sizeof b);
    return b;
}

// One run's input to both shapers: two channels and each sample's gains.
struct StereoRun
{
    static constexpr int kLongest = 64;
    int count = 0;
    float in[2][kLongest], g[kLongest], low[kLongest], mid[kLongest], high[kLongest];

    // Run `run` of the case, continuing at sample i.
    void make (const StereoCase& c, int run, int& i, std::mt19937& rng)
    {
        std::uniform_real_distribution<float> noise (-0.3f, 0.3f);
        count = kLongest - 13 * (run % 5); // 64, 51, 38, 25, 12
        const float level = ! c.bursts || run % 20 < 2 ? 1.0f : 0.02f;
        for (int j = 0; j < count; ++j, ++i)
        {
            const double t = i / (c.factor * kRate);
            in[0][j] = level * ((float) std::sin (2.0 * M_PI * 70.0 * t) * 0.6f + noise (rng));
            // The second channel quiet for a while, then hotter than the first.
            in[1][j] = run < 50 ? 0.0f : level * ((float) std::sin (2.0 * M_PI * 900.0 * t) + noise (rng));
            g[j] = c.drive * (1.0f + 0.25f * (float) (run % 3)); // drive moves between runs
            low[j] = c.low >= 0.0f ? c.low : run % 2 == 0 ? 1.0f : 1.0f + 0.01f * (float) (j - 20);
            mid[j] = c.mid, high[j] = c.high;
        }
    }

    // The run through one shaper: u and z of each channel.
    void shape (vt::engine::BandShaper& shaper, vt::engine::SubBlockMaxima& maxima, float (&u)[2][kLongest],
                float (&z)[2][kLongest]) const
    {
        const float* x[2] = { in[0], in[1] };
        float* us[2] = { u[0], u[1] };
        float* zs[2] = { z[0], z[1] };
        shaper.shapeStereo (x, count, { g, low, mid, high }, knees, maxima, { us, zs });
    }

    const vt::engine::ClipKnees knees = vt::engine::makeKnees (25.0f, 0.0f); // Triode: the halves bend apart
};

// Everything the two shapers gave and hold after a run, bit for bit.
void expectTheSame (const StereoRun& r, const float (&wide)[2][2][StereoRun::kLongest],
                    const float (&plain)[2][2][StereoRun::kLongest], const vt::engine::BandShaper& w,
                    const vt::engine::BandShaper& p, const vt::engine::SubBlockMaxima& wm,
                    const vt::engine::SubBlockMaxima& pm, int run)
{
    for (int what = 0; what < 2; ++what) // u, then z
        for (int ch = 0; ch < 2; ++ch)
            for (int j = 0; j < r.count; ++j)
                ASSERT_EQ (bitsOf (wide[what][ch][j]), bitsOf (plain[what][ch][j]))
                    << (what == 0 ? "u " : "z ") << ch << " at " << run << "/" << j;
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < vt::engine::kNumBands; ++k)
        {
            ASSERT_EQ (bitsOf (w.bandGains[ch][k]), bitsOf (p.bandGains[ch][k])) << ch << k << " at " << run;
            ASSERT_EQ (w.bandFilters[ch][k].s1, p.bandFilters[ch][k].s1) << ch << k << " at " << run;
            ASSERT_EQ (w.bandFilters[ch][k].s2, p.bandFilters[ch][k].s2) << ch << k << " at " << run;
        }
    for (int k = 0; k < vt::engine::kNumBands; ++k)
    {
        ASSERT_EQ (bitsOf (wm.bandLeast[k]), bitsOf (pm.bandLeast[k])) << k << " at " << run;
        ASSERT_EQ (bitsOf (wm.bandMax[k]), bitsOf (pm.bandMax[k])) << k << " at " << run;
    }
    for (int m = 0; m < vt::engine::kNumGroups; ++m)
        ASSERT_EQ (bitsOf (wm.groupMax[m]), bitsOf (pm.groupMax[m])) << m << " at " << run;
}
} // namespace

// Both channels in one vector register give what shape () gives each channel alone, to the
// bit: outputs, stored gains, filter states and meters, quiet and hot, at 100 % and away from it,
// in runs of any length; with the band filters two doubles to a register and, where the
// processor has them, four.
TEST (BandShaperStereo, WideEqualsPlainBitForBit)
{
    const StereoCase cases[] = {
        { "quiet", 0.3f, 1.0f, 1.0f, 1.0f, 4, false }, // below the knees throughout
        { "program", 2.0f, 1.0f, 1.0f, 1.0f, 4, true },
        { "hot", 8.0f, 1.0f, 1.0f, 1.0f, 4, true },
        { "amounts", 6.0f, 0.0f, 1.5f, 0.4f, 4, true },
        { "near 100 %", 6.0f, 1.0009f, 0.9991f, 2.0f, 4, true },
        { "amounts moving", 6.0f, -1.0f, 1.0f, 1.0f, 4, true },
        { "sixteen times", 5.0f, 1.0f, 1.0f, 1.0f, 16, true },
        { "bursts", 3.0f, 1.0f, 1.0f, 1.0f, 4, true, true },
        { "bursts, amounts", 3.0f, 0.5f, 1.0f, 1.5f, 4, true, true },
        { "linked", 8.0f, 1.0f, 1.0f, 1.0f, 4, true, false, true },
        { "linked, amounts", 6.0f, 0.0f, 1.5f, 0.4f, 16, true, false, true },
        { "linked, bursts", 3.0f, 1.0f, 1.0f, 1.0f, 4, true, true, true },
    };
    for (const bool wideRegisters : { false, true })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.what) + (wideRegisters ? ", wide registers" : ", two doubles a register"));
            vt::engine::BandShaper wide, plain;
            wide.prepare (kRate, c.factor);
            plain.prepare (kRate, c.factor);
            wide.wideRegisters = wideRegisters;
            plain.wideStereo = false;
            wide.linked = plain.linked = c.linked;
            vt::engine::SubBlockMaxima wideMaxima, plainMaxima;
            std::mt19937 rng (3);
            StereoRun r;
            int i = 0;
            float reduction = 1.0f;
            for (int run = 0; run < 200; ++run)
            {
                // A new sub-block's meters every fourth run, so that a recovering gain counts too.
                if (run % 4 == 0)
                {
                    wideMaxima.reset();
                    plainMaxima.reset();
                }
                r.make (c, run, i, rng);
                float wideOut[2][2][StereoRun::kLongest], plainOut[2][2][StereoRun::kLongest];
                r.shape (wide, wideMaxima, wideOut[0], wideOut[1]);
                r.shape (plain, plainMaxima, plainOut[0], plainOut[1]);
                expectTheSame (r, wideOut, plainOut, wide, plain, wideMaxima, plainMaxima, run);
                if (HasFatalFailure())
                    return;
                for (float largest : plainMaxima.groupMax)
                    reduction = std::max (reduction, largest);
            }
            // The cases reach the shaper's work where they should: some band was turned down.
            if (c.reduces)
                EXPECT_GT (reduction, 1.0f);
            else
                EXPECT_EQ (reduction, 1.0f);
        }
}

// Linked, each band's gain is the same on both channels after every sample, wide or plain, so
// that what is applied is too: a loud kick on the left turns the right's low bands down with
// it. Each channel's own (the default), the quiet right keeps its gains.
TEST (BandShaperStereo, LinkedGainsAreTheSameOnBothChannelsAtEverySample)
{
    struct Path
    {
        const char* what;
        bool wideStereo, wideRegisters;
    };
    for (const auto& path : { Path { "plain", false, false }, Path { "two doubles a register", true, false },
                              Path { "four where the processor has them", true, true } })
        for (const bool linked : { true, false })
        {
            SCOPED_TRACE (juce::String (path.what) + (linked ? ", linked" : ", each its own"));
            vt::engine::BandShaper shaper;
            shaper.prepare (kRate);
            shaper.wideStereo = path.wideStereo;
            shaper.wideRegisters = path.wideRegisters;
            shaper.linked = linked;
            vt::engine::SubBlockMaxima maxima;
            const auto knees = vt::engine::makeKnees (25.0f, 1.0f);
            float largestSpread = 0.0f, leastRightGain = 1.0f;
            for (int i = 0; i < 8000; ++i)
            {
                const double t = i / (4.0 * kRate);
                // A 60 Hz kick on the left, a quiet 2 kHz tone in the middle.
                const float mix = 0.1f * (float) std::sin (2.0 * M_PI * 2000.0 * t);
                float left = (float) std::sin (2.0 * M_PI * 60.0 * t) + mix, right = mix;
                const float* x[2] = { &left, &right };
                float u[2], z[2], g = 4.0f, amount = 1.0f;
                float* us[2] = { &u[0], &u[1] };
                float* zs[2] = { &z[0], &z[1] };
                shaper.shapeStereo (x, 1, { &g, &amount, &amount, &amount }, knees, maxima, { us, zs });
                for (int k = 0; k < vt::engine::kNumBands; ++k)
                {
                    largestSpread = std::max (largestSpread,
                                              std::abs (shaper.bandGains[0][k] - shaper.bandGains[1][k]));
                    leastRightGain = std::min (leastRightGain, shaper.bandGains[1][k]);
                }
                if (linked)
                {
                    ASSERT_EQ (largestSpread, 0.0f) << "at " << i;
                }
            }
            if (linked)
            {
                EXPECT_LT (leastRightGain, 0.5f); // the right's bands fell with the left's
            }
            else
            {
                EXPECT_GT (largestSpread, 0.5f);
            }
        }
}
