// Work done on a thread of its own meets exactly what it meets in line.
#include "vt/loudness/LoudnessMeter.h"
#include "tools/render/measure/PieceWorker.h"

#include <gtest/gtest.h>

TEST (PieceWorker, AMeterReadsTheSameFiguresAsInLine)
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
        vt::LoudnessMeter meter (2, rate);
        {
            vt::render::PieceWorker worker (2, block, onItsOwnThread,
                                            [&meter] (juce::AudioBuffer<float>& a, int start, int count)
                                            { meter.add (a, start, count); });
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

// A piece begins where a block began, so work split into the render's blocks on the worker
// (the limiter, a rate conversion) meets the blocks it meets in line, in the same order.
TEST (PieceWorker, PiecesHoldWholeBlocksInOrder)
{
    const int n = 50345;
    juce::AudioBuffer<float> audio (1, n);
    for (int i = 0; i < n; ++i)
        audio.setSample (0, i, (float) i);
    for (const int block : { 1000, 512, 9000 })
    {
        std::vector<int> starts;
        std::vector<float> seen;
        {
            vt::render::PieceWorker worker (1, block, true,
                                            [&] (juce::AudioBuffer<float>& a, int start, int count)
                                            {
                starts.push_back ((int) seen.size());
                seen.insert (seen.end(), a.getReadPointer (0, start), a.getReadPointer (0, start) + count);
            });
            for (int pos = 0; pos < n; pos += block)
                worker.add (audio, pos, std::min (block, n - pos));
            worker.finish();
        }
        ASSERT_EQ ((int) seen.size(), n) << block;
        for (int i = 0; i < n; ++i)
            ASSERT_EQ (seen[(size_t) i], (float) i) << block;
        EXPECT_GT (starts.size(), 1u) << block;
        for (const int s : starts)
            EXPECT_EQ (s % block, 0) << block;
    }
}
