#include "AllocationCounter.h"
#include "vt/look/Colours.h"
#include "vt/scope/ScopeGraph.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
struct Scope : ::testing::Test
{
    vt::ScopeFeed feed;
    double rate = 48000.0;
    std::unique_ptr<vt::ScopeGraph> graph = std::make_unique<vt::ScopeGraph> (
        &feed, [this] { return rate; }, "REDUCTION", 300.0, 3000.0, std::vector<double> { 100.0, 1000.0, 8000.0 });

    void fill (std::function<float (int)> f)
    {
        for (int i = 0; i < vt::kScopeSize; ++i)
            feed.input[(size_t) i] = f (i);
    }

    void settle (int ticks = 120)
    {
        for (int i = 0; i < ticks; ++i)
            graph->timerCallback();
    }

    static int nearestPoint (double hz)
    {
        int best = 0;
        for (int i = 1; i < vt::ScopeGraph::kPoints; ++i)
            if (std::abs (std::log (vt::ScopeGraph::pointFrequency (i) / hz))
                < std::abs (std::log (vt::ScopeGraph::pointFrequency (best) / hz)))
                best = i;
        return best;
    }
};
} // namespace

TEST_F (Scope, RegistersAsOneReader)
{
    EXPECT_EQ (feed.readers.load(), 1);
    {
        vt::ScopeGraph second (&feed, [] { return 48000.0; }, "", 300.0, 3000.0, {});
        EXPECT_EQ (feed.readers.load(), 2);
    }
    EXPECT_EQ (feed.readers.load(), 1);
    graph.reset();
    EXPECT_EQ (feed.readers.load(), 0);
}

TEST_F (Scope, StartsLowAndSilenceSettlesOnTheTilt)
{
    EXPECT_EQ (graph->inputSpectrum[0], -120.0f);
    EXPECT_EQ (graph->deltaSpectrum[0], -160.0f);
    settle();
    // Silence: 20 log10 (1e-9) = -180 dB plus 3 dB per octave about 1 kHz.
    for (int i = 0; i < vt::ScopeGraph::kPoints; i += 7)
    {
        const double tilt = 3.0 * std::log2 (vt::ScopeGraph::pointFrequency (i) / 1000.0);
        EXPECT_NEAR (graph->inputSpectrum[i], -180.0 + tilt, 0.01) << i;
        EXPECT_LT (graph->outputSpectrum[i], -96.0f);
    }
    EXPECT_NEAR (graph->inputSpectrum[359] + 180.0f, 3.0 * std::log2 (20.0), 0.01); // about +13 dB
    EXPECT_NEAR (vt::ScopeGraph::pointFrequency (0), 30.0, 1e-9);
    EXPECT_NEAR (vt::ScopeGraph::pointFrequency (359), 20000.0, 1e-6);
}

// A full-scale sine reads 0 dB where a point interpolates between two bins (the low end
// of the axis), less the tilt. Higher up a point averages the power over its +-3 % range,
// so a pure tone reads 10 log10 (1.5 / bins in range) below that (1.5: the Hann window's
// noise bandwidth in bins); at 1 kHz and 48 kHz that is about -9 dB.
TEST_F (Scope, FullScaleSineLevels)
{
    for (double hz : { 93.75, 1000.0 })
    {
        fill ([hz] (int i) { return (float) std::sin (2.0 * M_PI * hz * i / 48000.0); });
        settle (60);
        const int at = nearestPoint (hz);
        const double f = vt::ScopeGraph::pointFrequency (at);
        const double tilt = 3.0 * std::log2 (f / 1000.0);
        const double e = f / (48000.0 / 8192.0);
        double expected = tilt;
        if (1.03 * e - e / 1.03 >= 1.5)
            expected += 10.0 * std::log10 (1.5 / (std::ceil (1.03 * e) - std::floor (e / 1.03) + 1.0));
        EXPECT_NEAR (graph->inputSpectrum[at], expected, 1.0) << hz;
    }
    EXPECT_LT (graph->inputSpectrum[nearestPoint (125.0)], -40.0f); // far from the tone
}

// White noise has the same power in every bin: once the +3 dB per octave tilt is taken
// off, every octave reads the same level. Uniform noise of +-0.5 has a variance of 1/12;
// through the Hann window a bin holds 3/8 x 8192 x 1/12 of power, which the display's
// scale (4 / 8192) puts at 10 log10 (6 / 12 / 8192) = -42.1 dB. From 2 kHz up each point
// averages enough bins for its level to sit within a fraction of a decibel of that.
TEST_F (Scope, WhiteNoiseReadsFlatUnderTheTilt)
{
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> d (-0.5f, 0.5f);
    fill ([&] (int) { return d (rng); });
    settle();

    const double expected = 10.0 * std::log10 (6.0 / 12.0 / 8192.0);
    for (double octave : { 2000.0, 4000.0, 8000.0 })
    {
        double sum = 0.0;
        int n = 0;
        for (int i = 0; i < vt::ScopeGraph::kPoints; ++i)
        {
            const double f = vt::ScopeGraph::pointFrequency (i);
            if (f >= octave && f < 2.0 * octave)
                sum += graph->inputSpectrum[i] - 3.0 * std::log2 (f / 1000.0), ++n;
        }
        ASSERT_GT (n, 20);
        EXPECT_NEAR (sum / n, expected, 0.5) << octave;
    }
}

TEST_F (Scope, AboveNyquistReadsTheLastBin)
{
    rate = 32000.0;
    fill ([] (int i) { return (float) std::sin (2.0 * M_PI * 15000.0 * i / 32000.0); });
    settle (40);
    // 16 kHz to 20 kHz all average the top bins; they read alike, apart from the tilt.
    const int a = nearestPoint (17000.0), b = nearestPoint (19000.0);
    const double tilt = 3.0 * std::log2 (vt::ScopeGraph::pointFrequency (b) / vt::ScopeGraph::pointFrequency (a));
    EXPECT_NEAR (graph->inputSpectrum[b] - graph->inputSpectrum[a], tilt, 0.01);
}

TEST_F (Scope, BandValuesFallAndAreCapped)
{
    graph->bandEdges = { 20.0, 100.0, 300.0, 1000.0, 3000.0, 8000.0, 20000.0 };
    graph->bandShown.assign (6, 0.0f);
    float reduction = 40.0f;
    graph->bandReduction = [&] (int k) { return k == 2 ? reduction : 0.0f; };
    graph->timerCallback();
    EXPECT_EQ (graph->bandShown[2], 27.0f); // 1.5 x the 18 dB range
    reduction = 0.0f;
    graph->timerCallback();
    graph->timerCallback();
    EXPECT_EQ (graph->bandShown[2], 26.5f);
    EXPECT_EQ (graph->titleText(), "REDUCTION (shown x2)");
}

TEST_F (Scope, ReductionBlendsBetweenBandCentres)
{
    graph->bandEdges = { 20.0, 100.0, 300.0, 1000.0, 3000.0, 8000.0, 20000.0 };
    graph->bandShown = { 6.0f, 0.0f, 12.0f, 0.0f, 0.0f, 3.0f };
    auto centre = [&] (size_t k)
    {
        return std::exp (
            (std::log (std::max (graph->bandEdges[k], 30.0)) + std::log (std::min (graph->bandEdges[k + 1], 20000.0)))
            / 2.0);
    };

    EXPECT_EQ (graph->reductionAt (0), 6.0f); // below the first centre: flat
    EXPECT_EQ (graph->reductionAt (359), 3.0f); // above the last: flat
    // Halfway (on the log axis) between the centres of bands 1 and 2, the smoothstep gives the mean.
    const double mid = std::sqrt (centre (1) * centre (2));
    const int i = nearestPoint (mid);
    const double t = (std::log (vt::ScopeGraph::pointFrequency (i)) - std::log (centre (1)))
                     / (std::log (centre (2)) - std::log (centre (1)));
    EXPECT_NEAR (graph->reductionAt (i), 12.0 * t * t * (3.0 - 2.0 * t), 1e-4);
    EXPECT_NEAR (t, 0.5, 0.02);
}

TEST_F (Scope, TitleSuffixes)
{
    EXPECT_EQ (graph->titleText(), "REDUCTION");
    graph->deltaBoostDb = 12.7f;
    EXPECT_EQ (graph->titleText(), "REDUCTION (shown +12 dB)");
    graph->gainOffset = [] { return 0.0f; };
    EXPECT_EQ (graph->titleText(), "REDUCTION");
}

TEST_F (Scope, TickAllocatesNothing)
{
    if (! CountAllocations::available())
        GTEST_SKIP() << "allocation counting is off in this build";
    graph->bandEdges = { 20.0, 100.0, 300.0, 1000.0, 3000.0, 8000.0, 20000.0 };
    graph->bandShown.assign (6, 0.0f);
    graph->bandReduction = [] (int) { return 3.0f; };
    graph->timerCallback(); // first use of the FFT tables
    CountAllocations counter;
    for (int i = 0; i < 5; ++i)
        graph->timerCallback();
    EXPECT_EQ (counter.count(), 0);
}

// Hand-set spectra, painted at the clipper's size: levels map linearly from -18 dB at the
// top of the plot (y 16) to -96 dB at its bottom (y 198); the input curve is drawn with the
// gain offset, the reduction band hangs below it by twice the band reduction, and the
// output is a thin cream line.
TEST_F (Scope, PaintsCurvesAndTheReductionBandWhereTheLevelsSay)
{
    graph->setSize (1112, 230);
    graph->bandEdges = { 20.0, 100.0, 300.0, 1000.0, 3000.0, 8000.0, 20000.0 };
    graph->bandShown.assign (6, 6.0f);
    graph->bandReduction = [] (int) { return 6.0f; };
    graph->gainOffset = [] { return 4.0f; };
    for (int i = 0; i < vt::ScopeGraph::kPoints; ++i)
    {
        graph->inputSpectrum[i] = -50.0f; // drawn at -46 with the offset
        graph->outputSpectrum[i] = i < vt::ScopeGraph::kPoints / 2 ? -75.0f : -30.0f;
    }

    juce::Image image (juce::Image::ARGB, 1112, 230, true);
    {
        juce::Graphics g (image);
        g.fillAll (vt::kBg); // what the clipper's window paints beneath
        graph->paintEntireComponent (g, true);
    }

    const float plotWidth = 1112 - 20 - 24;
    auto yOf = [] (float db) { return 16.0f + 182.0f * (-18.0f - db) / 78.0f; };
    auto column = [&] (double hz)
    { return juce::roundToInt (22 + plotWidth * std::log (hz / 30.0) / std::log (666.6666666666666)); };
    // The row in a column where a colour test is best met, by the strongest match.
    auto rowOf = [&] (int x, std::function<int (juce::Colour)> score)
    {
        int best = -1, bestScore = 0;
        for (int y = 16; y < 198; ++y)
            if (const int sc = score (image.getPixelAt (x, y)); sc > bestScore)
                best = y, bestScore = sc;
        return best;
    };
    auto cyan = [] (juce::Colour c) { return c.getGreen() > 150 && c.getRed() < 120 ? (int) c.getGreen() : 0; };
    auto pale = [] (juce::Colour c)
    {
        return c.getBlue() > 0x50 && c.getRed() > 0x50 && std::abs (c.getRed() - c.getBlue()) < 0x30 ? (int) c.getBlue()
                                                                                                     : 0;
    };
    auto lightOrange = [] (juce::Colour c)
    { return c.getRed() > 200 && c.getGreen() > 150 && c.getBlue() > 100 && c.getBlue() < 170 ? 1 : 0; };
    auto orange = [] (juce::Colour c)
    { return c.getRed() > 180 && c.getGreen() > 100 && c.getGreen() < 170 && c.getBlue() < 90; };

    for (double hz : { 700.0, 5500.0 })
    {
        SCOPED_TRACE (hz);
        const int x = column (hz);
        EXPECT_NEAR (rowOf (x, cyan), yOf (-46.0f), 1.0f); // the input, offset by +4 dB
        EXPECT_NEAR (rowOf (x, lightOrange), yOf (-58.0f), 1.0f); // its lower edge: 2 x 6 dB below
        for (int y = (int) yOf (-46.0f) + 3; y < (int) yOf (-58.0f) - 2; ++y)
            EXPECT_TRUE (orange (image.getPixelAt (x, y))) << y;
        for (int y = (int) yOf (-58.0f) + 3; y < 198; ++y)
            EXPECT_FALSE (orange (image.getPixelAt (x, y))) << y;
    }
    EXPECT_NEAR (rowOf (column (700.0), pale), yOf (-75.0f), 1.0f); // the output, no offset
    EXPECT_NEAR (rowOf (column (5500.0), pale), yOf (-30.0f), 1.0f);
}
