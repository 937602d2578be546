// The plug-in as a master's last stage: a ceiling that holds the true peak, live and offline,
// and listening to what the clipper removes.
#include "EngineRig.h"
#include "Material.h"
#include "RenderToolRig.h"
#include "TruePeakReference.h"

#include <gtest/gtest.h>

namespace
{
juce::AudioBuffer<float> slice (const juce::AudioBuffer<float>& a, int from, int count)
{
    juce::AudioBuffer<float> b (a.getNumChannels(), count);
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        b.copyFrom (ch, 0, a, ch, from, count);
    return b;
}

// A loud master: drive 9 dB into a -1 dB ceiling, match off.
void loudMaster (EngineRig& rig, const char* mode = "Full")
{
    rig.clipHard (-1.0f, mode);
}

juce::String stateText (ClipperProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}
} // namespace

// "on" and nothing else turns it on; off writes nothing, so a default state keeps its bytes, and
// the latency is the limiter's more while it is on.
TEST (TruePeakCeiling, IsSavedAsOnAndAnythingElseIsOff)
{
    EngineRig fresh;
    const auto defaults = stateText (fresh.processor);
    EXPECT_FALSE (defaults.contains ("truePeakCeiling"));

    EngineRig rig;
    rig.prepare (48000.0, 512);
    rig.processor.setTruePeakCeiling (true);
    const int latency = rig.processor.getLatencySamples();
    EXPECT_EQ (latency, 60 + 234);
    const auto on = stateText (rig.processor);
    EXPECT_TRUE (on.contains ("truePeakCeiling=\"on\""));
    rig.processor.setTruePeakCeiling (false);
    EXPECT_EQ (stateText (rig.processor), defaults);
    EXPECT_EQ (rig.processor.getLatencySamples(), 60);

    for (const char* text : { "on", "ON", "yes", "1", "true", "", "on " })
    {
        SCOPED_TRACE (text);
        juce::XmlElement xml ("VTClipper");
        xml.setAttribute ("truePeakCeiling", text);
        juce::MemoryBlock block;
        fresh.processor.copyXmlToBinary (xml, block);
        EngineRig restored;
        restored.prepare (48000.0, 512);
        restored.processor.setTruePeakCeiling (true); // a state without it turns it off
        restored.processor.setStateInformation (block.getData(), (int) block.getSize());
        const bool expectOn = juce::String (text) == "on";
        EXPECT_EQ (restored.processor.truePeakCeiling(), expectOn);
        EXPECT_EQ (restored.processor.getLatencySamples(), expectOn ? latency : 60);
    }
}

// On loud material from real recordings at the rates masters are made at, live at 4x and 16x:
// the output's true peak, rebuilt at 16x, stays within 0.05 dB of the ceiling, and the output
// is the render tool's --true-peak render of the same input and settings after the latency.
TEST_F (RenderTool, TruePeakCeilingIsTheToolsTruePeakLimit)
{
    for (const double rate : { 44100.0, 48000.0 })
        for (const int live : { 4, 16 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, live " + juce::String (live) + "x");
            const auto input = loudMaterial (rate, 2.0);
            ASSERT_GT (input.getNumSamples(), 0) << "no material";
            const int n = input.getNumSamples();
            const auto in = dir.getChildFile ("master.wav");
            writeAudio (in, input, rate, juce::WavAudioFormat(), 32);
            const auto out = dir.getChildFile ("tool.wav");
            const auto r = runTool ({ in.getFullPathName(), out.getFullPathName(), "drive=9", "ceiling=-1", "match=Off",
                                      "--true-peak", "-1", "--oversampling", juce::String (live), "--float" });
            ASSERT_EQ (r.exitCode, 0) << r.output;
            const auto tool = readAudio (out);
            ASSERT_EQ (tool.getNumSamples(), n);

            EngineRig rig;
            loudMaster (rig);
            rig.processor.setLiveOversampling (live);
            rig.processor.setTruePeakCeiling (true);
            rig.prepare (rate, 512);
            const int latency = rig.processor.getLatencySamples();
            const auto heard = rig.play (padded (input, latency), 300);
            EXPECT_LE (largestDifference (heard, latency, tool, n), 1e-6f);
            EXPECT_LE (reference::truePeak16xDb (slice (heard, latency, n), 64), -1.0 + 0.05);

            // Without it, the same clip goes over between the samples.
            EngineRig samplePeak;
            loudMaster (samplePeak);
            samplePeak.processor.setLiveOversampling (live);
            samplePeak.prepare (rate, 512);
            const int plainLatency = samplePeak.processor.getLatencySamples();
            // The limiter's look-ahead is 0.5 ms.
            EXPECT_EQ (latency - plainLatency, juce::exactlyEqual (rate, 48000.0) ? 234 : 232);
            const auto plain = samplePeak.play (padded (input, plainLatency), 300);
            EXPECT_GT (reference::truePeak16xDb (slice (plain, plainLatency, n), 64), -1.0 + 0.05);
        }
}

// Offline (a bounce at 16x while it plays at 4x) the bounce holds the true peak as well.
TEST (TruePeakCeiling, HoldsInBouncesAtTheOfflineChoice)
{
    const double rate = 44100.0;
    const auto input = loudMaterial (rate, 2.0);
    ASSERT_GT (input.getNumSamples(), 0) << "no material";
    for (const char* mode : { "Full", "Multiband" })
    {
        SCOPED_TRACE (mode);
        EngineRig rig;
        loudMaster (rig, mode);
        rig.processor.setOfflineOversampling (16);
        rig.processor.setTruePeakCeiling (true);
        rig.processor.setNonRealtime (true);
        rig.prepare (rate, 512);
        const int latency = rig.processor.getLatencySamples();
        const auto bounced = rig.play (padded (input, latency), 512);
        EXPECT_LE (reference::truePeak16xDb (slice (bounced, latency, input.getNumSamples()), 64), -1.0 + 0.05);
    }
}

// Where the clamp holds nothing (dry signal mixed in, bypass, a host's bypass) the limiter holds
// nothing either: the output is the sample-peak ceiling's, later by the limiter's latency, bit
// for bit; bypassed, it is the input at that latency.
TEST (TruePeakCeiling, HoldsNothingWhereDrySignalIsMixedIn)
{
    const double rate = 48000.0;
    const auto input = loudMaterial (rate, 1.0);
    ASSERT_GT (input.getNumSamples(), 0) << "no material";
    const int n = input.getNumSamples();
    struct Case
    {
        const char* what;
        float mix, bypass;
        int live;
    };
    for (const auto& c : { Case { "mix 60 %", 60.0f, 0.0f, 4 }, Case { "mix 60 % at 16x", 60.0f, 0.0f, 16 },
                           Case { "bypass", 100.0f, 1.0f, 4 }, Case { "bypass at 16x", 100.0f, 1.0f, 16 } })
    {
        SCOPED_TRACE (c.what);
        auto setUp = [&] (EngineRig& rig, bool truePeak)
        {
            loudMaster (rig);
            rig.set ("mix", c.mix);
            rig.set ("bypass", c.bypass);
            rig.processor.setLiveOversampling (c.live);
            rig.processor.setTruePeakCeiling (truePeak);
            rig.prepare (rate, 256);
        };
        EngineRig plain, held;
        setUp (plain, false);
        setUp (held, true);
        const int extra = held.processor.getLatencySamples() - plain.processor.getLatencySamples();
        EXPECT_GT (extra, 0);
        const auto a = plain.play (padded (input, extra), 256);
        const auto b = held.play (padded (input, extra), 256);
        EXPECT_EQ (largestDifference (b, extra, a, n), 0.0f);
        if (c.bypass > 0.5f)
        {
            EXPECT_EQ (largestDifference (b, held.processor.getLatencySamples(), input,
                                          n - held.processor.getLatencySamples()),
                       0.0f);
        }
    }
}

// What is removed and the output with match on add up to the input as the oversampling filters
// pass it (the output of a setting that clips nothing), within float rounding: in Full and
// Multiband, at 4x and 16x, with the true-peak ceiling too and with dry signal mixed in.
TEST (ListenToRemoved, AndTheMatchedOutputAddUpToTheInput)
{
    const double rate = 48000.0;
    const auto input = loudMaterial (rate, 1.0);
    ASSERT_GT (input.getNumSamples(), 0) << "no material";
    struct Case
    {
        const char* mode;
        int live;
        bool truePeak;
        float mix;
    };
    for (const auto& c : { Case { "Full", 4, false, 100.0f }, Case { "Multiband", 4, false, 100.0f },
                           Case { "Full", 16, false, 100.0f }, Case { "Multiband", 16, true, 100.0f },
                           Case { "Full", 4, true, 70.0f } })
    {
        SCOPED_TRACE (juce::String (c.mode) + ", " + juce::String (c.live) + "x" + (c.truePeak ? ", true peak" : "")
                      + ", mix " + juce::String (c.mix));
        auto setUp = [&] (EngineRig& rig, bool listen, bool clipsNothing = false)
        {
            loudMaster (rig, c.mode);
            if (clipsNothing) // no drive, a ceiling far above the material
            {
                rig.set ("drive", 0.0f);
                rig.set ("ceiling", 0.0f);
                rig.set ("soft", 0.0f);
            }
            rig.set ("match", 1.0f);
            rig.set ("mix", c.mix);
            rig.processor.setLiveOversampling (c.live);
            rig.processor.setTruePeakCeiling (c.truePeak);
            rig.processor.changeMonitoring ([&] (auto& m) { m.removed = listen; });
            rig.prepare (rate, 512);
        };
        EngineRig output, removed, clean;
        setUp (output, false);
        setUp (removed, true);
        setUp (clean, false, true);
        auto quiet = input;
        quiet.applyGain (0.5f);
        EXPECT_EQ (removed.processor.getLatencySamples(), output.processor.getLatencySamples());

        const auto a = output.play (quiet, 512);
        const auto d = removed.play (quiet, 512);
        const auto f = clean.play (quiet, 512);
        float worst = 0.0f, removedPeak = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < quiet.getNumSamples(); ++i)
            {
                worst = std::max (worst, std::abs (a.getSample (ch, i) + d.getSample (ch, i) - f.getSample (ch, i)));
                removedPeak = std::max (removedPeak, std::abs (d.getSample (ch, i)));
            }
        EXPECT_LE (worst, 1e-5f);
        EXPECT_GT (removedPeak, 0.01f); // there is something to hear
    }
}

// Monitoring, not a setting: never saved, off in a new instance.
TEST (ListenToRemoved, IsNotPartOfTheState)
{
    EngineRig rig;
    const auto before = stateText (rig.processor);
    rig.processor.changeMonitoring ([&] (auto& m) { m.removed = true; });
    EXPECT_EQ (stateText (rig.processor), before);
    EngineRig other;
    EXPECT_FALSE (other.processor.monitoring().removed);
    juce::MemoryBlock block;
    rig.processor.getStateInformation (block);
    other.processor.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_FALSE (other.processor.monitoring().removed);
}

// Bypassed while both ceilings are at work (16x, true peak), the plug-in is the input at its
// latency, bit for bit, once the fade and the limiters' look-ahead have passed: their gains come
// back at once where nothing is held, not with their release.
TEST (TruePeakCeiling, BypassIsTheInputSoonAfterTheCeilingsWorked)
{
    const double rate = 48000.0;
    const auto input = loudMaterial (rate, 1.0);
    ASSERT_GT (input.getNumSamples(), 0) << "no material";
    EngineRig rig;
    loudMaster (rig);
    rig.processor.setLiveOversampling (16);
    rig.processor.setTruePeakCeiling (true);
    rig.prepare (rate, 256);
    const int latency = rig.processor.getLatencySamples();
    const int half = input.getNumSamples() / 2;
    auto first = slice (input, 0, half), second = slice (input, half, input.getNumSamples() - half);
    rig.run (first, 256);
    EXPECT_GT (rig.processor.truePeakReductionDb(), 0.05f);
    rig.set ("bypass", 1.0f);
    rig.run (second, 256);
    // Whole samples of input from before the switch, the fade's block and the look-ahead (1.5 ms
    // and 0.5 ms, and the pulses' reach) later: exactly the input.
    const int settled = latency + 256 + 256;
    EXPECT_EQ (largestDifference (second, settled, slice (input, half + settled - latency, 1000), 1000), 0.0f);
}
