#include "EngineRig.h"
#include "ReferenceClipper.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
// Full-band noise bursts: every frequency up to the Nyquist rate, peaks near full scale.
juce::AudioBuffer<float> noiseBursts (int n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-0.95f, 0.95f);
    return makeSignal (2, n, [&] (int, int i) { return (i / 1500) % 3 == 2 ? 0.0f : d (rng); });
}

enum class Engage
{
    parameter,
    dryMix,
    hostCall
};

// Runs `input` in 512-sample blocks; from block `engageAt` on, bypass is engaged as told.
juce::AudioBuffer<float> runEngaging (EngineRig& rig, juce::AudioBuffer<float> input, Engage how, int engageAt)
{
    juce::MidiBuffer midi;
    for (int b = 0; b * 512 < input.getNumSamples(); ++b)
    {
        if (b == engageAt && how == Engage::parameter)
            rig.set ("bypass", 1);
        if (b == engageAt && how == Engage::dryMix)
            rig.set ("mix", 0);
        juce::AudioBuffer<float> view (input.getArrayOfWritePointers(), 2, b * 512, 512);
        if (b >= engageAt && how == Engage::hostCall)
            rig.processor.processBlockBypassed (view, midi);
        else
            rig.processor.processBlock (view, midi);
    }
    return input;
}

float largestStep (const juce::AudioBuffer<float>& b, int from, int to)
{
    float step = 0.0f;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = from + 1; i < to; ++i)
            step = std::max (step, std::fabs (b.getSample (ch, i) - b.getSample (ch, i - 1)));
    return step;
}
} // namespace

// Once the one-sub-block fade is over, bypass, a fully dry mix and the host's own bypass
// hand the input through delayed by the latency, bit for bit, whatever it holds up to the
// Nyquist rate.
TEST (EngineBypass, HandsTheDelayedInputThroughBitForBit)
{
    struct Case
    {
        const char* what;
        Engage how;
    };
    const Case cases[] = { { "bypass", Engage::parameter },
                           { "mix 0 %", Engage::dryMix },
                           { "host's bypass", Engage::hostCall } };
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (float mode : { 0.0f, 1.0f })
            for (const auto& c : cases)
            {
                SCOPED_TRACE (juce::String (c.what) + " at " + juce::String (rate)
                              + (mode > 0.5f ? ", Multiband" : ", Full"));
                EngineRig rig;
                rig.set ("mode", mode);
                rig.set ("drive", 12);
                if (c.how != Engage::dryMix)
                    rig.set ("out", -2); // bypass lifts the output gain too; a dry mix keeps it
                rig.prepare (rate, 512);
                const int latency = rig.processor.getLatencySamples();
                const auto input = noiseBursts (512 * 40, 9);
                const auto out = runEngaging (rig, input, c.how, 8);

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 9 * 512; i < input.getNumSamples(); ++i)
                        ASSERT_EQ (out.getSample (ch, i), input.getSample (ch, i - latency))
                            << "channel " << ch << " sample " << i;
            }
}

// Bypass from the start: the first sample out is already the delayed input.
TEST (EngineBypass, PreparedWhileBypassedIsExactFromTheFirstSample)
{
    EngineRig rig;
    rig.set ("bypass", 1);
    rig.set ("drive", 18);
    rig.prepare (48000.0, 256);
    const int latency = rig.processor.getLatencySamples();
    const auto input = noiseBursts (6000, 4);
    auto out = input;
    rig.run (out, 100);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (ch, i), i < latency ? 0.0f : input.getSample (ch, i - latency)) << i;
}

// The fade is a cross-fade, not a switch: no step in it is larger than the processed or the
// dry signal's own steps, plus what one sub-block's ramp adds.
TEST (EngineBypass, FadesWithoutAClick)
{
    for (Engage how : { Engage::parameter, Engage::hostCall })
    {
        const auto input = sine (2, 512 * 12, 0.5f, 1000.0);
        auto settings = [] (EngineRig& r)
        {
            r.set ("drive", 12);
            r.set ("ceiling", -6);
            r.set ("match", 0);
            r.prepare (48000.0, 512);
        };
        EngineRig engaging, wetOnly;
        settings (engaging);
        settings (wetOnly);
        const auto out = runEngaging (engaging, input, how, 6);
        auto wet = input;
        wetOnly.run (wet, 512);

        const float own = std::max (largestStep (input, 0, input.getNumSamples()),
                                    largestStep (wet, 1024, wet.getNumSamples()));
        EXPECT_LE (largestStep (out, 5 * 512, 8 * 512), own + 0.005f);
        // The two really differ where the fade runs, so a switch would have shown.
        float apart = 0.0f;
        for (int i = 6 * 512; i < 7 * 512; ++i)
            apart = std::max (apart, std::fabs (wet.getSample (0, i) - input.getSample (0, i - 60)));
        EXPECT_GT (apart, 0.1f);
    }
}

// Between dry and wet the mix blends the exact dry signal with the down-sampled wet one. Below
// 19 kHz that is what mixing inside the oversampled domain gave, within the filters' ripple.
TEST (EngineMix, HalfMixBelow19kHzIsAsBeforeWithinTheRipple)
{
    const double hz[] = { 97.0, 440.0, 1999.0, 7001.0, 12007.0, 18013.0 };
    auto tones = makeSignal (2, 512 * 90,
                             [&] (int ch, int i)
                             {
        float v = 0.0f;
        for (double f : hz)
            v += 0.15f * (float) std::sin (2.0 * M_PI * f * i / 48000.0 + ch + f);
        return v;
    });

    for (float mode : { 0.0f, 1.0f })
    {
        EngineRig rig;
        rig.set ("mode", mode);
        rig.set ("drive", 9);
        rig.set ("mix", 50);
        rig.prepare (48000.0, 512);
        reference::Params p;
        p.mode = mode;
        p.drive = 9;
        p.mix = 50;
        reference::Clipper before;
        before.dryAtHostRate = false;
        before.prepare (48000.0, 512, p);

        auto ours = tones, theirs = tones;
        rig.run (ours, 512);
        for (int offset = 0; offset < theirs.getNumSamples(); offset += 512)
        {
            juce::AudioBuffer<float> view (theirs.getArrayOfWritePointers(), 2, offset, 512);
            before.process (view, p);
        }
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 2000; i < tones.getNumSamples(); ++i)
                worst = std::max (worst, std::fabs (ours.getSample (ch, i) - theirs.getSample (ch, i)));
        EXPECT_LE (worst, 0.9f * 6.3e-4f) << "mode " << mode; // -64 dB of the tones' peak
        EXPECT_GT (worst, 0.0f); // the dry path really changed
    }
}
