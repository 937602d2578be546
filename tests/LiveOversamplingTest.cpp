// Hear what you bounce: the plug-in played live at 8, 16 or 32x through the path a bounce at
// that factor takes, saved with the state, and changed while audio plays without a click.
#include "AllocationsOfABlock.h"
#include "ProcessorInspector.h"
#include "AudibleAliasing.h"
#include "EngineRig.h"
#include "RenderToolRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{

// Plays `input` in host blocks, live or offline, and gives the output.
void clipHard (EngineRig& rig, const char* mode = "Full")
{
    rig.clipHard (-3.0f, mode);
}
} // namespace

// Played live at 16x, the plug-in sounds as the render tool's --oversampling 16 render of the
// same input and settings, after its latency, at the rates masters are made at; with the
// offline choice the same, a bounce is what plays live.
TEST_F (RenderTool, LiveAtSixteenIsWhatTheToolRendersAtSixteen)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const char* mode : { "Full", "Multiband" })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + mode);
            const int n = 9000;
            const auto input = toneWithHiss (n, rate);
            const auto in = dir.getChildFile ("program.wav");
            writeAudio (in, input, rate, juce::WavAudioFormat(), 32);
            const auto out = dir.getChildFile ("tool.wav");
            const auto r = runTool ({ in.getFullPathName(), out.getFullPathName(), "drive=9", "ceiling=-3", "match=Off",
                                      juce::String ("mode=") + mode, "--oversampling", "16", "--float" });
            ASSERT_EQ (r.exitCode, 0) << r.output;
            const auto tool = readAudio (out);
            ASSERT_EQ (tool.getNumSamples(), n);

            EngineRig live;
            clipHard (live, mode);
            live.processor.setLiveOversampling (16);
            live.prepare (rate, 512);
            const int latency = live.processor.getLatencySamples();
            const auto heard = live.play (padded (input, latency), 64);
            EXPECT_FALSE (ProcessorInspector::rendersOffline (live.processor));
            EXPECT_LE (largestDifference (heard, latency, tool, n), 1e-6f);

            // Both choices at 16: one engine, and a bounce from the same start is what plays live.
            EngineRig bounce;
            clipHard (bounce, mode);
            bounce.processor.setLiveOversampling (16);
            bounce.processor.setOfflineOversampling (16);
            bounce.processor.setNonRealtime (true);
            bounce.prepare (rate, 512);
            EXPECT_EQ (bounce.processor.getLatencySamples(), latency);
            const auto bounced = bounce.play (padded (input, latency), 64, true);
            EXPECT_EQ (largestDifference (bounced, 0, heard, n + latency), 0.0f);
        }
}

// What the live choice is for: a 5 kHz sine clipped 12 dB keeps its audible aliasing under
// -85 dB at 16x (the 4x path leaves about -30 dB).
TEST (LiveOversampling, SixteenTimesKeepsAliasingOutOfHearing)
{
    constexpr int rate = 48000;
    auto measure = [] (int factor)
    {
        EngineRig rig;
        rig.set ("drive", 12.0f);
        rig.set ("ceiling", -6.0f);
        rig.set ("soft", 25.0f);
        rig.set ("match", 0.0f);
        rig.processor.setLiveOversampling (factor);
        rig.prepare (rate, 512);
        auto s = sine (1, rate * 7 / 4, 0.5f, 5000.0, rate);
        rig.processor.setBusesLayout ({ { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::mono() } });
        rig.prepare (rate, 512);
        rig.run (s, 512);
        return reference::audibleAliasingDb (s.getReadPointer (0) + rate / 2, rate, 5000);
    };
    const double at4 = measure (4), at16 = measure (16);
    EXPECT_GT (at4, -40.0);
    EXPECT_LT (at16, -85.0);
}

// The choice is an attribute of the state's root like the offline one; the default writes
// nothing, a state without it plays at 4x, and anything but 8, 16 or 32 means 4x. Both
// attributes restore together into one set of paths.
TEST (LiveOversampling, TheChoiceIsSavedWithTheState)
{
    EngineRig fresh;
    juce::MemoryBlock defaults;
    fresh.processor.getStateInformation (defaults);
    EXPECT_FALSE (defaults.toString().contains ("liveOversampling"));

    struct Case
    {
        const char* live;
        const char* offline;
        int expectLive, expectOffline, latency; // at 48 kHz
    };
    const Case cases[] { { "16", nullptr, 16, 4, 204 }, { "8", "32", 8, 32, 0 },          { "32", "32", 32, 32, 0 },
                         { "16.0", "16", 4, 16, 204 },  { "sixteen", nullptr, 4, 4, 60 }, { "", nullptr, 4, 4, 60 },
                         { "4", nullptr, 4, 4, 60 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.live) + " / " + (c.offline != nullptr ? c.offline : "none"));
        juce::XmlElement xml ("VTClipper");
        xml.setAttribute ("liveOversampling", c.live);
        if (c.offline != nullptr)
            xml.setAttribute ("offlineOversampling", c.offline);
        juce::MemoryBlock block;
        fresh.processor.copyXmlToBinary (xml, block);
        EngineRig rig;
        rig.prepare (48000.0, 512);
        rig.processor.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (rig.processor.liveOversampling(), c.expectLive);
        EXPECT_EQ (rig.processor.offlineOversampling(), c.expectOffline);
        EngineRig reference;
        reference.processor.setLiveOversampling (c.expectLive);
        reference.processor.setOfflineOversampling (c.expectOffline);
        reference.prepare (48000.0, 512);
        EXPECT_EQ (rig.processor.getLatencySamples(), reference.processor.getLatencySamples());
        if (c.latency > 0)
        {
            EXPECT_EQ (rig.processor.getLatencySamples(), c.latency);
        }

        // Saved again: the attribute as chosen, or none at 4x.
        juce::MemoryBlock again;
        rig.processor.getStateInformation (again);
        const auto saved = rig.processor.getXmlFromBinary (again.getData(), (int) again.getSize());
        ASSERT_NE (saved, nullptr);
        EXPECT_EQ (saved->getStringAttribute ("liveOversampling"),
                   c.expectLive == 4 ? "" : juce::String (c.expectLive));
    }
}

// Changed from another thread while audio plays (as an editor's menu does it), the choice
// swaps the paths between two blocks: nothing is allocated on the audio thread, every block is
// finite and held to the ceiling, no step is larger than the tone's own and a one-block fade's,
// and the latency is the new choice's right after.
TEST (LiveOversampling, ChangesWhileAudioPlaysWithoutAClick)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    EngineRig rig;
    rig.set ("drive", 0.0f); // a quiet tone passes unclipped: any step is the change's
    rig.prepare (rate, block);
    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 }, bad { 0 };
    std::atomic<long> allocations { 0 };
    std::atomic<float> largestStep { 0.0f };
    constexpr float amplitude = 0.5f;
    const float toneStep = amplitude * 2.0f * juce::MathConstants<float>::pi * 1000.0f / (float) rate;

    std::thread audio (
        [&]
        {
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer (2, block);
        float last[2] {};
        for (juce::int64 at = 0; ! done; at += block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    buffer.setSample (ch, i,
                                      amplitude * (float) std::sin (2.0 * M_PI * 1000.0 * (double) (at + i) / rate));
            allocations += allocationsOfABlock (rig.processor, buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                {
                    const float v = buffer.getSample (ch, i);
                    bad += std::isfinite (v) && std::abs (v) <= 1.0f ? 0 : 1;
                    largestStep = std::max (largestStep.load(), std::abs (v - last[ch]));
                    last[ch] = v;
                }
            ++blocks;
        }
    });

    // The oversampling, and with it the true-peak ceiling and listening to what is removed.
    struct Choice
    {
        int factor;
        bool truePeak, listen;
    };
    for (const auto& c : { Choice { 16, false, false }, Choice { 4, true, false }, Choice { 32, true, true },
                           Choice { 8, false, true }, Choice { 4, false, false } })
    {
        waitUntilPlayed (blocks, 10);
        rig.processor.setLiveOversampling (c.factor);
        rig.processor.setTruePeakCeiling (c.truePeak);
        rig.processor.changeMonitoring ([&] (auto& m) { m.removed = c.listen; });
        // A preset of the sound that plays, loaded from this thread as the window's menu loads one.
        if (auto sound = rig.processor.soundState())
        {
            EXPECT_TRUE (rig.processor.applySound (*sound, "Same"));
        }
        EngineRig reference;
        reference.processor.setLiveOversampling (c.factor);
        reference.processor.setTruePeakCeiling (c.truePeak);
        reference.prepare (rate, block);
        EXPECT_EQ (rig.processor.getLatencySamples(), reference.processor.getLatencySamples()) << c.factor;
        const int until = blocks + 10;
        waitUntilPlayed (blocks, until);
    }
    done = true;
    audio.join();
    EXPECT_EQ (bad, 0);
    if (CountAllocations::available())
    {
        EXPECT_EQ (allocations, 0);
    }
    EXPECT_LE (largestStep, toneStep + amplitude / block + 1e-3f);
}
