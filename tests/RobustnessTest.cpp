#include "EngineRig.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct Settings
{
    float mode, mix;
};

juce::AudioBuffer<float> render (const Settings& s, juce::AudioBuffer<float> input, EngineRig& rig)
{
    rig.set ("mode", s.mode);
    rig.set ("mix", s.mix);
    rig.set ("drive", 12.0f);
    rig.set ("ceiling", -3.0f);
    rig.set ("match", 0.0f);
    rig.prepare (48000.0, 512);
    rig.run (input, 512);
    return input;
}

void expectIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "channel " << ch << " sample " << i;
}
} // namespace

// A bad sample from upstream is as if the input held 0 there (or, for an absurd level, the
// limit): nothing of it lingers in any filter, delay or band gain, the output stays finite
// and within the ceiling when fully wet, and the meters read finite values.
TEST (EngineBadInput, ABadSampleIsSilenceOrTheLimitAndLeavesNoTrace)
{
    struct Bad
    {
        const char* what;
        float value, standsFor;
    };
    const Bad bads[] = { { "NaN", kNaN, 0.0f },
                         { "+Inf", kInf, 0.0f },
                         { "-Inf", -kInf, 0.0f },
                         { "1e37", 1e37f, ClipperProcessor::kInputLimit },
                         { "-3e38", -3e38f, -ClipperProcessor::kInputLimit } };
    const Settings settings[] = { { 0, 100 }, { 0, 50 }, { 1, 100 }, { 1, 50 } };
    const int at = 5000, n = 24000;
    const float limit = juce::Decibels::decibelsToGain (-3.0f);

    for (const auto& s : settings)
        for (const auto& bad : bads)
        {
            SCOPED_TRACE (juce::String (bad.what) + (s.mode > 0.5f ? ", Multiband" : ", Full") + ", mix "
                          + juce::String (s.mix));
            auto input = noise (2, n, 0.8f, 7);
            input.setSample (0, at, bad.value);
            auto reference = input;
            reference.setSample (0, at, bad.standsFor);

            EngineRig withBad, clean;
            const auto out = render (s, input, withBad);
            const auto expected = render (s, reference, clean);
            expectIdentical (out, expected);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                {
                    ASSERT_TRUE (std::isfinite (out.getSample (ch, i))) << i;
                    if (s.mix >= 100.0f)
                    {
                        ASSERT_LE (std::fabs (out.getSample (ch, i)), limit) << i;
                    }
                }
            EXPECT_TRUE (std::isfinite (withBad.processor.grDb.load()));
            for (int g = 0; g < 3; ++g)
                EXPECT_TRUE (std::isfinite (withBad.processor.groupGrDb[g].load()));
            for (int k = 0; k < 6; ++k)
                EXPECT_TRUE (std::isfinite (withBad.processor.bandGrDb[k].load()));
            EXPECT_EQ (withBad.processor.repairedInputSamples.load(), 1u);
            EXPECT_EQ (clean.processor.repairedInputSamples.load(), 0u);
        }
}

// A whole block of bad audio, then good audio: the plug-in sounds as it would have had the
// bad block been silence.
TEST (EngineBadInput, ABlockOfGarbageIsSilence)
{
    for (float mode : { 0.0f, 1.0f })
    {
        auto input = sine (2, 12000, 0.9f, 440.0);
        auto reference = input;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 1024; i < 1536; ++i)
            {
                input.setSample (ch, i, (i % 3 == 0) ? kNaN : (i % 3 == 1 ? kInf : -kInf));
                reference.setSample (ch, i, 0.0f);
            }
        EngineRig withBad, clean;
        expectIdentical (render ({ mode, 100 }, input, withBad), render ({ mode, 100 }, reference, clean));
        EXPECT_EQ (withBad.processor.repairedInputSamples.load(), 1024u);
    }
}

// A host stops its transport and calls reset(): what played before is gone. Silence comes out
// as exact zeros, and new audio sounds as through a freshly prepared instance.
TEST (EngineReset, ForgetsThePastAndSoundsLikeANewInstance)
{
    for (float mode : { 0.0f, 1.0f })
        for (float mix : { 100.0f, 40.0f })
        {
            SCOPED_TRACE (juce::String (mode > 0.5f ? "Multiband" : "Full") + ", mix " + juce::String (mix));
            EngineRig used, fresh;
            auto loud = noise (2, 9000, 1.0f, 3);
            render ({ mode, mix }, loud, used);
            used.set ("drive", 6.0f); // the ramps start from the settings as they are now
            used.processor.reset();

            auto silence = makeSignal (2, 2048, [] (int, int) { return 0.0f; });
            used.run (silence, 256);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < silence.getNumSamples(); ++i)
                    ASSERT_EQ (silence.getSample (ch, i), 0.0f) << i;
            EXPECT_EQ (used.processor.grDb.load(), 0.0f);

            used.processor.reset();
            fresh.set ("mode", mode);
            fresh.set ("mix", mix);
            fresh.set ("drive", 6.0f);
            fresh.set ("ceiling", -3.0f);
            fresh.set ("match", 0.0f);
            fresh.prepare (48000.0, 512);

            auto music = noise (2, 6000, 0.7f, 11);
            auto again = music;
            used.run (music, 512);
            fresh.run (again, 512);
            expectIdentical (music, again);
        }
}

// reset() before preparation has nothing to clear and must not crash.
TEST (EngineReset, BeforePreparationDoesNothing)
{
    EngineRig rig;
    rig.processor.reset();
    auto buffer = sine (2, 64, 0.5f, 1000.0);
    const auto original = buffer;
    rig.run (buffer, 64);
    expectIdentical (buffer, original);
}
