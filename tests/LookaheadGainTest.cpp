#include "vt/dsp/LookaheadGain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

// The sliding minimum is the least of the last `length` values pushed, at every step, over
// lengths that do and do not fill its ring, from a reset and through one.
TEST (SlidingMinimum, IsTheLeastOfTheWindow)
{
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> value (0.0f, 1.0f);
    for (const int length : { 1, 2, 7, 8, 9, 72 })
    {
        SCOPED_TRACE (length);
        vt::SlidingMinimum minimum;
        minimum.prepare (length);
        std::vector<float> pushed;
        for (long long step = 0; step < 3000; ++step)
        {
            if (step == 1000)
            {
                minimum.reset();
                pushed.clear();
            }
            // Runs of ones between the requirements, as a limiter's gain sees them.
            const float v = (step / 50) % 3 == 0 ? 1.0f : value (rng);
            pushed.push_back (v);
            const auto from = pushed.end() - std::min ((long) pushed.size(), (long) length);
            ASSERT_EQ (minimum.push (v, step), *std::min_element (from, pushed.end())) << step;
        }
    }
}

// The block call gives the gains the step-by-step calls give, bit for bit, whatever the blocks:
// through quiet stretches (which it passes at once), sparse and dense requirements, held
// requirements, stretches without a limit, a reset, and a requirement above 1.
TEST (LookaheadGain, BlockCallsGiveTheStepsGains)
{
    struct Setting
    {
        int lookahead, window, hold;
    };
    const Setting settings[] = { { 1, 1, 0 }, { 3, 7, 0 }, { 24, 28, 0 }, { 72, 72, 2400 }, { 24, 28, 240 } };
    for (const auto& setting : settings)
        for (const int block : { 1, 5, 64, 1000 })
        {
            SCOPED_TRACE (testing::Message() << "look-ahead " << setting.lookahead << ", hold " << setting.hold
                                             << ", blocks of " << block);
            vt::LookaheadGain stepwise, blockwise;
            for (auto* g : { &stepwise, &blockwise })
                g->prepare (setting.lookahead, setting.window, setting.hold, 0.01);
            std::mt19937 rng (11);
            std::uniform_real_distribution<float> u (0.0f, 1.0f);
            const int n = 40000;
            std::vector<float> required ((size_t) n, 1.0f), gains ((size_t) n);
            bool sustained[n], lifted[n];
            for (int i = 0; i < n; ++i)
            {
                const int phase = (i / 2000) % 4; // quiet, sparse, dense and held, without a limit
                if ((phase == 1 && u (rng) < 0.02f) || (phase == 2 && u (rng) < 0.5f))
                    required[(size_t) i] = 0.3f + 0.7f * u (rng);
                if (phase == 0 && i % 777 == 5)
                    required[(size_t) i] = 1.5f;
                sustained[i] = phase == 2 && u (rng) < 0.7f;
                lifted[i] = phase == 3 && (i / 300) % 2 == 0;
            }
            for (int offset = 0; offset < n; offset += block)
            {
                if (offset <= 30000 && offset + block > 30000)
                    stepwise.reset(), blockwise.reset();
                const int len = std::min (block, n - offset);
                blockwise.process (required.data() + offset, sustained + offset, lifted + offset, gains.data() + offset,
                                   len);
                for (int i = offset; i < offset + len; ++i)
                    ASSERT_EQ (gains[(size_t) i], stepwise.next (required[(size_t) i], sustained[i], lifted[i])) << i;
            }
            EXPECT_EQ (blockwise.largestReductionDb(), stepwise.largestReductionDb());
            EXPECT_GT (stepwise.largestReductionDb(), 1.0f); // it did act
        }
}
