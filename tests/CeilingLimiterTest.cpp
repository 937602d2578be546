#include "AllocationCounter.h"
#include "EngineRig.h"
#include "vt/dsp/CeilingLimiter.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
// Runs the audio through a limiter in blocks, each sample with the ceiling the function gives
// (none where it returns 0), and returns the output aligned with the input.
juce::AudioBuffer<float> held (const juce::AudioBuffer<float>& audio, const std::function<float (int)>& ceilingAt,
                               int block = 512, float* reductionDb = nullptr)
{
    vt::CeilingLimiter limiter;
    limiter.prepare (audio.getNumChannels(), 48000.0);
    const int latency = limiter.latencySamples();
    const int n = audio.getNumSamples(), channels = audio.getNumChannels();
    juce::AudioBuffer<float> padded (channels, n + latency);
    padded.clear();
    for (int ch = 0; ch < channels; ++ch)
        padded.copyFrom (ch, 0, audio, ch, 0, n);
    std::vector<float> ceilings ((size_t) block);
    for (int offset = 0; offset < padded.getNumSamples(); offset += block)
    {
        const int len = std::min (block, padded.getNumSamples() - offset);
        bool any = false;
        for (int j = 0; j < len; ++j)
        {
            ceilings[(size_t) j] = offset + j < n ? ceilingAt (offset + j) : 1.0f;
            any = any || ceilings[(size_t) j] > 0.0f;
        }
        float* pointers[2] {};
        for (int ch = 0; ch < channels; ++ch)
            pointers[ch] = padded.getWritePointer (ch, offset);
        limiter.process (pointers, channels, len, any ? ceilings.data() : nullptr);
    }
    if (reductionDb != nullptr)
        *reductionDb = limiter.largestReductionDb();
    juce::AudioBuffer<float> out (channels, n);
    for (int ch = 0; ch < channels; ++ch)
        out.copyFrom (ch, 0, padded, ch, latency, n);
    return out;
}
} // namespace

// Whatever comes in, no output sample is above the ceiling it came in with: noise far over
// it, lone impulses, a sine a little over, and a ceiling that moves from sample to sample.
TEST (CeilingLimiter, NoSampleExceedsItsCeiling)
{
    struct Case
    {
        const char* what;
        juce::AudioBuffer<float> audio;
        std::function<float (int)> ceiling;
    };
    const Case cases[] = {
        { "noise 20 dB over", noise (2, 20000, 5.0f), [] (int) { return 0.5f; } },
        { "impulses", makeSignal (2, 20000, [] (int ch, int i) { return i % 997 == ch ? 1.0f : 0.0f; }),
          [] (int) { return 0.3f; } },
        { "sine 0.5 dB over", sine (1, 20000, 1.06f, 2500.0), [] (int) { return 1.0f; } },
        { "moving ceiling", noise (2, 20000, 1.0f),
          [] (int i) { return 0.2f + 0.6f * (float) ((i / 100) % 7) / 6.0f; } },
    };
    for (const auto& c : cases)
        for (const int block : { 1, 97, 512 })
        {
            SCOPED_TRACE (juce::String (c.what) + ", block " + juce::String (block));
            const auto out = held (c.audio, c.ceiling, block);
            for (int ch = 0; ch < out.getNumChannels(); ++ch)
                for (int i = 0; i < out.getNumSamples(); ++i)
                    ASSERT_LE (std::fabs (out.getSample (ch, i)), c.ceiling (i)) << "ch " << ch << " sample " << i;
        }
}

// The stage takes its steps in chunks: the output is the same, bit for bit, whatever the blocks
// it is given, over a ceiling that moves, and a stretch without one (blocks wholly inside it
// pass none; a block that only reaches into it gives those samples the largest float, which
// is the same).
TEST (CeilingLimiter, BlockSizesChangeNothing)
{
    const auto input = noise (2, 20000, 1.5f);
    auto none = [] (int i) { return i >= 6000 && i < 9000; };
    auto run = [&] (int block)
    {
        vt::CeilingLimiter limiter;
        limiter.prepare (2, 48000.0);
        auto out = input;
        std::vector<float> ceilings ((size_t) block);
        for (int offset = 0; offset < out.getNumSamples(); offset += block)
        {
            const int len = std::min (block, out.getNumSamples() - offset);
            bool any = false;
            for (int j = 0; j < len; ++j)
            {
                const int i = offset + j;
                ceilings[(size_t) j] = none (i) ? std::numeric_limits<float>::max()
                                                : 0.3f + 0.5f * (float) ((i / 250) % 4) / 3.0f;
                any = any || ! none (i);
            }
            float* channels[2] { out.getWritePointer (0, offset), out.getWritePointer (1, offset) };
            limiter.process (channels, 2, len, any ? ceilings.data() : nullptr);
        }
        return out;
    };
    const auto whole = run (input.getNumSamples());
    for (const int block : { 1, 63, 64, 65, 1000 })
    {
        const auto blocks = run (block);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (blocks.getSample (ch, i), whole.getSample (ch, i))
                    << "blocks of " << block << ", ch " << ch << ", sample " << i;
    }
}

// Below the ceiling, and with no ceiling at all, the stage is a pure delay, bit for bit.
TEST (CeilingLimiter, BelowTheCeilingIsAPureDelay)
{
    const auto input = noise (2, 30000, 0.7f);
    for (const float ceiling : { 0.75f, 0.0f })
    {
        const auto out = held (
            input, [=] (int) { return ceiling; }, 300);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (out.getSample (ch, i), input.getSample (ch, i)) << "ceiling " << ceiling << ", sample " << i;
    }
}

// A sustained tone over the ceiling settles on one gain: once its overs count as a held tone's
// the output is the input times a constant (so it adds no distortion), and that constant is
// what the highest sample needs, not less.
TEST (CeilingLimiter, SettlesOnOneGainForASustainedTone)
{
    for (const double hz : { 440.0, 2500.0, 9000.0 })
    {
        SCOPED_TRACE (hz);
        const auto input = sine (2, 48000, 1.2f, hz);
        float reduction = 0.0f;
        const auto out = held (
            input, [] (int) { return 1.0f; }, 512, &reduction);
        float least = 2.0f, most = 0.0f, peakIn = 0.0f;
        for (int i = 24000; i < 48000; ++i)
            for (int ch = 0; ch < 2; ++ch)
                if (std::fabs (input.getSample (ch, i)) > 0.1f)
                {
                    const float gain = out.getSample (ch, i) / input.getSample (ch, i);
                    least = std::min (least, gain);
                    most = std::max (most, gain);
                    peakIn = std::max (peakIn, std::fabs (input.getSample (ch, i)));
                }
        EXPECT_LT (most - least, 1e-6f);
        EXPECT_NEAR (least, 1.0f / peakIn, 1e-5f);
        // (The onset, before the run counts as held, may have asked for a little more.)
        EXPECT_GE (reduction, 20.0f * std::log10 (peakIn) - 0.01f);
    }
}

// One gain for both channels: the right channel, never over, is turned down with the left.
TEST (CeilingLimiter, LinksTheChannels)
{
    auto input = makeSignal (2, 24000,
                             [] (int ch, int i)
                             {
        const float s = (float) std::sin (2.0 * M_PI * 1000.0 * i / 48000.0);
        return ch == 0 ? 2.0f * s : 0.5f * s;
    });
    const auto out = held (input, [] (int) { return 1.0f; });
    for (int i = 12000; i < 24000; ++i)
    {
        if (std::fabs (input.getSample (1, i)) > 0.1f)
        {
            ASSERT_NEAR (out.getSample (1, i) / input.getSample (1, i), out.getSample (0, i) / input.getSample (0, i),
                         1e-5f);
        }
    }
    EXPECT_LT (out.getMagnitude (1, 12000, 12000), 0.26f);
}

// A lone over less than 3 dB above the ceiling loses its tip to a band-limited pulse: nothing
// beyond the pulse's 16 samples either side changes, and the gain never moves.
TEST (CeilingLimiter, ALoneOverLosesOnlyItsTip)
{
    auto input = sine (2, 20000, 0.5f, 1000.0);
    input.setSample (1, 10000, 1.3f); // 2.3 dB over
    float reduction = -1.0f;
    const auto out = held (
        input, [] (int) { return 1.0f; }, 512, &reduction);
    EXPECT_EQ (reduction, 0.0f);
    EXPECT_LE (std::fabs (out.getSample (1, 10000)), 1.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 20000; ++i)
        {
            if (ch == 0 || std::abs (i - 10000) > 16)
            {
                ASSERT_EQ (out.getSample (ch, i), input.getSample (ch, i)) << "ch " << ch << " sample " << i;
            }
        }
}

// The gain falls along the look-ahead before an over and recovers after the hold: after a
// single over the output is back to the input's level within a few release times.
TEST (CeilingLimiter, RecoversAfterAnOverAndAllocatesNothing)
{
    auto input = sine (1, 48000, 0.5f, 1000.0);
    input.setSample (0, 10000, 4.0f);
    const auto out = held (input, [] (int) { return 1.0f; });
    const vt::CeilingLimiter::Settings settings;
    const int lookahead = (int) std::lround (settings.lookaheadMs * 48.0);
    // Before the look-ahead, untouched; at the over, held at the ceiling.
    EXPECT_EQ (out.getSample (0, 10000 - lookahead - 1), input.getSample (0, 10000 - lookahead - 1));
    EXPECT_LE (std::fabs (out.getSample (0, 10000)), 1.0f);
    const int recovered = 10000 + (int) ((settings.holdMs + 6.0 * settings.releaseMs) * 48.0);
    EXPECT_NEAR (out.getMagnitude (0, recovered, 2000), 0.5f, 0.002f);

    vt::CeilingLimiter limiter;
    limiter.prepare (2, 48000.0);
    EXPECT_EQ (limiter.latencySamples(), 2 * 16 + 1 + lookahead - 1); // the pulses' window, then the gain's
    if (! CountAllocations::available())
        GTEST_SKIP() << "allocation counting is off in this build";
    auto audio = noise (2, 512, 3.0f);
    float* channels[2] { audio.getWritePointer (0), audio.getWritePointer (1) };
    std::vector<float> ceilings (512, 1.0f);
    CountAllocations counter;
    for (int i = 0; i < 20; ++i)
        limiter.process (channels, 2, 512, i % 3 ? ceilings.data() : nullptr);
    limiter.reset();
    EXPECT_EQ (counter.count(), 0);
}
