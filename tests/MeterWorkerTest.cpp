// The meters measured on a thread of their own read exactly what they read in line.
#include "tools/render/MeterWorker.h"

#include <gtest/gtest.h>

TEST (MeterWorker, ReadsTheSameFiguresAsTheMeterInLine)
{
    const double rate = 48000.0;
    const int n = (int) (12.5 * rate);
    juce::AudioBuffer<float> audio (2, n);
    juce::Random random (3);
    for (int i = 0; i < n; ++i)
    {
        // A tone whose level moves, with noise: loudness, range and peaks all have work to do.
        const float level = 0.2f + 0.7f * (float) ((i / 144000) % 3) / 2.0f;
        audio.setSample (0, i, level * std::sin ((float) i * 0.37f) + 0.05f * (random.nextFloat() - 0.5f));
        audio.setSample (1, i, level * std::sin ((float) i * 0.91f + 1.0f));
    }
    auto figuresOf = [&] (bool onItsOwnThread, int block)
    {
        vt::render::LoudnessMeter meter (2, rate);
        {
            vt::render::MeterWorker worker (meter, 2, onItsOwnThread);
            for (int pos = 0; pos < n; pos += block)
                worker.add (audio, pos, std::min (block, n - pos));
            worker.finish();
        }
        return meter.figures();
    };
    const auto expected = figuresOf (false, 512);
    ASSERT_TRUE (std::isfinite (expected.integratedLufs));
    ASSERT_GT (expected.rangeLu, 1.0);
    // Blocks of one sample, of the render's size, and longer than the worker's pieces.
    for (const int block : { 1, 512, 10000 })
    {
        const auto f = figuresOf (true, block);
        EXPECT_EQ (f.integratedLufs, expected.integratedLufs) << block;
        EXPECT_EQ (f.rangeLu, expected.rangeLu) << block;
        EXPECT_EQ (f.truePeakDb, expected.truePeakDb) << block;
        EXPECT_EQ (f.samplePeakDb, expected.samplePeakDb) << block;
    }
}
