#include "EngineRig.h"
#include "tools/DemoSignal.h"

#include <gtest/gtest.h>

namespace
{
using Options = ClipperProcessor::EngineOptions;

// Prepares a rig with the given oversampling (and the look-ahead ceiling it brings above 4x).
void prepare (EngineRig& rig, Options options, double rate = 48000.0, int block = 512)
{
    rig.processor.setEngineOptions (options);
    rig.prepare (rate, block);
}

double rmsDb (const juce::AudioBuffer<float>& b, int from, int n)
{
    double sum = 0.0;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = from; i < from + n; ++i)
            sum += (double) b.getSample (ch, i) * b.getSample (ch, i);
    return 10.0 * std::log10 (sum / ((double) n * b.getNumChannels()) + 1e-30);
}
} // namespace

// Below the knee nothing is clipped: at every factor the output is the input delayed by the
// reported latency (a whole number of samples), within the filters' ripple, at every rate.
TEST (EngineOversampling, BelowTheKneeEveryFactorIsTheInputDelayed)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const int factor : { 8, 16, 32 })
            for (const float mode : { 0.0f, 1.0f })
            {
                SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (factor) + "x, mode " + juce::String (mode));
                EngineRig rig;
                rig.set ("mode", mode);
                rig.set ("drive", 0.0f);
                prepare (rig, { factor, false }, rate);
                const int latency = rig.processor.getLatencySamples();
                const int n = 16384;
                // Tones across the band: 100 Hz, 3 kHz and 0.37 x the rate (17.8 kHz at 48 kHz).
                auto tones = [&] (int ch, int i)
                {
                    const double t = i / rate;
                    return 0.1f
                           * (float) (std::sin (2 * M_PI * 100.0 * t + ch) + std::sin (2 * M_PI * 3000.0 * t)
                                      + std::sin (2 * M_PI * 0.37 * rate * t));
                };
                auto buffer = makeSignal (2, n, tones);
                rig.run (buffer, 512);
                double error = 0.0, energy = 0.0;
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 8192; i < n; ++i)
                    {
                        const double d = buffer.getSample (ch, i) - tones (ch, i - latency);
                        error += d * d;
                        energy += (double) tones (ch, i - latency) * tones (ch, i - latency);
                    }
                EXPECT_LT (10.0 * std::log10 (error / energy), -100.0);
            }
}

// Every fully wet output sample stays at or below the ceiling (times match), through ramps of
// the ceiling and drive, in both modes, with the look-ahead gain at 4x and above.
TEST (EngineOversampling, TheLookAheadCeilingHoldsEverySample)
{
    for (const Options options :
         { Options { 4, true }, Options { 8, false }, Options { 16, false }, Options { 32, false } })
        for (const float mode : { 0.0f, 1.0f })
            for (const float match : { 0.0f, 1.0f })
            {
                SCOPED_TRACE (juce::String (options.oversampling) + "x, mode " + juce::String (mode) + ", match "
                              + juce::String (match));
                EngineRig rig;
                rig.set ("mode", mode);
                rig.set ("match", match);
                rig.set ("drive", 18.0f);
                rig.set ("ceiling", -3.0f);
                prepare (rig, options, 48000.0, 256);
                ASSERT_TRUE (rig.processor.holdsCeilingWithGain());
                auto input = noise (2, 256, 0.9f, 3);
                juce::MidiBuffer midi;
                for (int b = 0; b < 60; ++b)
                {
                    // Steady, then the ceiling and drive move every block.
                    const float ceilingDb = b < 30 ? -3.0f : -3.0f - (float) (b % 5);
                    const float driveDb = b < 30 ? 18.0f : 12.0f + (float) (b % 7);
                    rig.set ("ceiling", ceilingDb);
                    rig.set ("drive", driveDb);
                    auto buffer = input;
                    rig.processor.processBlock (buffer, midi);
                    // Steady: exactly the ceiling over the drive. Moving: the loosest of the
                    // settings bounds every ramp between them.
                    const float ceiling = juce::Decibels::decibelsToGain (-3.0f);
                    const float matchGain = match > 0.5f
                                                ? 1.0f / juce::Decibels::decibelsToGain (b < 30 ? 18.0f : 12.0f)
                                                : 1.0f;
                    EXPECT_LE (buffer.getMagnitude (0, 0, 256), ceiling * matchGain * 1.000001f) << "block " << b;
                    EXPECT_LE (buffer.getMagnitude (1, 0, 256), ceiling * matchGain * 1.000001f) << "block " << b;
                }
            }
}

// A render at 16x sounds like one at 4x except for the aliasing: the band shaper's filters and
// release times, the ramps and the meters keep their meaning in hertz and seconds. On the demo
// the level is the same within 0.2 dB and each band group's largest reduction within 1 dB.
TEST (EngineOversampling, SixteenTimesSoundsLikeFourTimes)
{
    for (const float mode : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (mode);
        float gr[2] {}, group[2][3] {};
        double level[2] {};
        int latency[2] {};
        juce::AudioBuffer<float> out[2];
        for (int run = 0; run < 2; ++run)
        {
            EngineRig rig;
            rig.set ("mode", mode);
            rig.set ("drive", 9.0f);
            rig.set ("ceiling", -1.0f);
            rig.set ("match", 0.0f);
            prepare (rig, { run == 0 ? 4 : 16, false });
            latency[run] = rig.processor.getLatencySamples();
            auto demo = vt::makeDemoSignal (48000.0, 2.0);
            juce::MidiBuffer midi;
            for (int offset = 0; offset < demo.getNumSamples(); offset += 512)
            {
                juce::AudioBuffer<float> view (demo.getArrayOfWritePointers(), 2, offset,
                                               std::min (512, demo.getNumSamples() - offset));
                rig.processor.processBlock (view, midi);
                gr[run] = std::max (gr[run], rig.processor.grDb.load());
                for (int g = 0; g < 3; ++g)
                    group[run][g] = std::max (group[run][g], rig.processor.groupGrDb[g].load());
            }
            level[run] = rmsDb (demo, 4800 + latency[run], 80000);
            out[run] = demo;
        }
        EXPECT_NEAR (level[1], level[0], 0.2);
        // The clip curve's meter reads the largest reduction among the oversampled samples, and
        // 16x has four times as many points on each peak to catch its top with.
        EXPECT_GE (gr[1], gr[0] - 0.1f);
        EXPECT_LE (gr[1], gr[0] + 1.5f);
        for (int g = 0; g < 3; ++g)
            EXPECT_NEAR (group[1][g], group[0][g], 1.0f) << "group " << g;
    }
}

// The plug-in itself stays at 4x with its clamp whatever a render chose before: options apply
// only when set, and a fresh processor has the defaults.
TEST (EngineOversampling, ThePluginKeepsFourTimesAndTheClamp)
{
    ClipperProcessor fresh;
    EXPECT_EQ (fresh.engineOptions().oversampling, 4);
    EXPECT_FALSE (fresh.holdsCeilingWithGain());
    fresh.prepareToPlay (48000.0, 512);
    EXPECT_EQ (fresh.getLatencySamples(), 60);

    EngineRig rig;
    prepare (rig, { 16, false });
    const int at16 = rig.processor.getLatencySamples();
    prepare (rig, {});
    EXPECT_EQ (rig.processor.getLatencySamples(), 60);
    EXPECT_GT (at16, 60);
}

// A stopped transport or a second preparation at 16x (with the look-ahead ceiling) forgets
// everything: the next audio comes out as from a fresh instance, sample for sample, also in
// blocks of one sample.
TEST (EngineOversampling, ResetAndASecondPrepareSoundLikeAFreshInstance)
{
    const auto loud = noise (2, 4096, 4.0f, 7);
    const auto music = vt::makeDemoSignal (48000.0, 0.5);
    auto render = [&] (EngineRig& rig, int block)
    {
        auto out = music;
        rig.run (out, block);
        return out;
    };
    for (const int block : { 512, 1 })
    {
        SCOPED_TRACE (block);
        EngineRig fresh;
        fresh.set ("drive", 12.0f);
        prepare (fresh, { 16, false });
        const auto expected = render (fresh, block);

        EngineRig used;
        used.set ("drive", 12.0f);
        prepare (used, { 16, false }, 96000.0, 64); // another rate and size first
        auto past = loud;
        used.run (past, 64);
        prepare (used, { 16, false });
        auto past2 = loud;
        used.run (past2, 512);
        used.processor.reset();
        const auto afterReset = render (used, block);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < music.getNumSamples(); ++i)
                ASSERT_EQ (afterReset.getSample (ch, i), expected.getSample (ch, i)) << "ch " << ch << " sample " << i;
    }
}
