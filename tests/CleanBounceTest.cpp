// Bounces at the offline oversampling: one latency whether the host plays or renders, the live
// sound exactly as heard only later, and an offline render that equals the render tool's.
#include "EngineRig.h"
#include "ProcessorInspector.h"
#include "AsHeardDigest.h"
#include "RenderToolRig.h"

#include "Processor/window/EditorMenu.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using vt::window::editorMenu;
using vt::window::pathsMark;

namespace
{

struct Settings
{
    const char* mode;
    const char* match;
    float mix;
};

void apply (EngineRig& rig, const Settings& s)
{
    rig.set ("drive", 9.0f);
    rig.set ("ceiling", -3.0f);
    rig.set ("mode", juce::String (s.mode) == "Multiband" ? 1.0f : 0.0f);
    rig.set ("match", juce::String (s.match) == "On" ? 1.0f : 0.0f);
    rig.set ("mix", s.mix);
}

// Plays `input` through a processor in host blocks; before each block `offline (start)` says
// whether the host renders offline from that block on. Checks that the latency never moves.
juce::AudioBuffer<float> play (EngineRig& rig, const juce::AudioBuffer<float>& input, int hostBlock,
                               const std::function<bool (int)>& offline)
{
    auto out = input;
    const int latency = rig.processor.getLatencySamples();
    juce::MidiBuffer midi;
    for (int offset = 0; offset < out.getNumSamples(); offset += hostBlock)
    {
        const int n = std::min (hostBlock, out.getNumSamples() - offset);
        rig.processor.setNonRealtime (offline (offset));
        juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), out.getNumChannels(), offset, n);
        rig.processor.processBlock (view, midi);
        EXPECT_EQ (rig.processor.getLatencySamples(), latency) << "at " << offset;
    }
    return out;
}

// The first mismatch between a[from + i] and b[i], or -1.
int firstDifference (const juce::AudioBuffer<float>& a, int from, const juce::AudioBuffer<float>& b, int count)
{
    for (int i = 0; i < count; ++i)
        for (int ch = 0; ch < 2; ++ch)
            if (! juce::exactlyEqual (a.getSample (ch, from + i), b.getSample (ch, i)))
                return i;
    return -1;
}
} // namespace

// The latency is the offline path's at every rate, whether the host plays or renders; as
// heard, it is the plug-in's 60 samples.
TEST (CleanBounce, OneLatencyForBothPaths)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (int factor : { 4, 8, 16, 32 })
        {
            EngineRig render; // what the render tool prepares
            render.processor.setEngineOptions ({ factor, factor > 4 });
            render.prepare (rate, 512);

            EngineRig rig;
            rig.processor.setOfflineOversampling (factor);
            rig.prepare (rate, 512);
            EXPECT_EQ (rig.processor.getLatencySamples(), render.processor.getLatencySamples())
                << rate << " " << factor;
            if (factor == 4)
                EXPECT_EQ (rig.processor.getLatencySamples(), 60);
            else
                EXPECT_GT (rig.processor.getLatencySamples(), 60);
        }
}

// Played live with a higher choice, the output is the as-heard output later by the
// difference of the latencies, bit for bit, in any block size, at each rate and in bypass.
TEST (CleanBounce, LiveOutputIsTheAsHeardOutputDelayed)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (int hostBlock : { 1, 64, 512 })
            for (const Settings s : { Settings { "Full", "On", 100.0f }, Settings { "Multiband", "Off", 70.0f } })
                for (float bypass : { 0.0f, 1.0f })
                {
                    const int n = hostBlock == 1 ? 3000 : 12000;
                    const auto input = toneWithHiss (n, rate);
                    EngineRig heard, bounce;
                    for (auto* rig : { &heard, &bounce })
                    {
                        apply (*rig, s);
                        rig->set ("bypass", bypass);
                    }
                    bounce.processor.setOfflineOversampling (16);
                    heard.prepare (rate, 512);
                    bounce.prepare (rate, 512);
                    const auto a = play (heard, input, hostBlock, [] (int) { return false; });
                    const auto b = play (bounce, input, hostBlock, [] (int) { return false; });
                    const int delay = bounce.processor.getLatencySamples() - heard.processor.getLatencySamples();
                    ASSERT_GT (delay, 0);
                    EXPECT_EQ (b.getMagnitude (0, delay), 0.0f);
                    EXPECT_EQ (firstDifference (b, delay, a, n - delay), -1)
                        << rate << " Hz, block " << hostBlock << ", " << s.mode << ", bypass " << bypass;
                    EXPECT_FALSE (ProcessorInspector::rendersOffline (bounce.processor));
                }
}

// Offline from the first block, the plug-in renders what the render tool writes with
// --oversampling N and the same settings, sample for sample (the tool writes 32-bit float).
TEST_F (RenderTool, AnOfflineBounceEqualsTheToolsRender)
{
    constexpr double rate = 48000.0;
    const int n = 9000;
    const auto input = toneWithHiss (n, rate);
    const auto in = dir.getChildFile ("program.wav");
    writeAudio (in, input, rate, juce::WavAudioFormat(), 32);

    for (int factor : { 8, 16, 32 })
        for (const Settings s : { Settings { "Full", "On", 100.0f }, Settings { "Full", "Off", 70.0f },
                                  Settings { "Multiband", "On", 70.0f }, Settings { "Multiband", "Off", 100.0f },
                                  Settings { "Full", "On", 70.0f }, Settings { "Full", "Off", 100.0f },
                                  Settings { "Multiband", "On", 100.0f }, Settings { "Multiband", "Off", 70.0f } })
        {
            const auto out = dir.getChildFile ("tool.wav");
            const auto r = runTool ({ in.getFullPathName(), out.getFullPathName(), "drive=9", "ceiling=-3",
                                      juce::String ("mode=") + s.mode, juce::String ("match=") + s.match,
                                      "mix=" + juce::String (s.mix), "--oversampling", juce::String (factor),
                                      "--float" });
            ASSERT_EQ (r.exitCode, 0) << r.output;
            const auto tool = readAudio (out);
            ASSERT_EQ (tool.getNumSamples(), n);

            EngineRig rig;
            apply (rig, s);
            rig.processor.setOfflineOversampling (factor);
            rig.processor.setNonRealtime (true); // as a host says it at preparation
            rig.prepare (rate, 512);
            const int latency = rig.processor.getLatencySamples();
            juce::AudioBuffer<float> padded (2, n + latency);
            padded.clear();
            for (int ch = 0; ch < 2; ++ch)
                padded.copyFrom (ch, 0, input, ch, 0, n);
            const auto bounce = play (rig, padded, 64, [] (int) { return true; });
            EXPECT_TRUE (ProcessorInspector::rendersOffline (rig.processor));
            EXPECT_EQ (firstDifference (bounce, latency, tool, n), -1)
                << factor << "x " << s.mode << " match " << s.match << " mix " << s.mix;
        }
}

// A host that flips between playing and rendering between two blocks, in both directions and
// with no new preparation (an LV2 host's free-wheeling): the latency stays, and the path that
// takes over sounds as a fresh instance of its kind would from that block on.
TEST (CleanBounce, FlipsBetweenBlocksStartTheOtherPathFresh)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (int hostBlock : { 1, 64, 512 })
        {
            const int segment = hostBlock == 1 ? 1500 : hostBlock * (12000 / hostBlock / 3);
            const auto input = toneWithHiss (3 * segment, rate);
            const Settings s { "Multiband", "Off", 100.0f };

            // Live, then offline from `segment`, then live again from `2 * segment`.
            EngineRig rig;
            apply (rig, s);
            rig.processor.setOfflineOversampling (8);
            rig.prepare (rate, 512);
            const auto out = play (rig, input, hostBlock, [&] (int at) { return at >= segment && at < 2 * segment; });

            for (int part : { 1, 2 })
            {
                EngineRig fresh;
                apply (fresh, s);
                fresh.processor.setOfflineOversampling (8);
                fresh.processor.setNonRealtime (part == 1);
                fresh.prepare (rate, 512);
                const bool offline = part == 1;
                const auto expected = play (fresh, tail (input, part * segment), hostBlock,
                                            [=] (int) { return offline; });
                EXPECT_EQ (firstDifference (out, part * segment, expected, segment), -1)
                    << rate << " Hz, block " << hostBlock << (offline ? ", to offline" : ", back to live");
            }
        }
}

// The choice is saved as an attribute of the state's root and restored with it; as heard
// saves nothing, so its state is the same bytes as before the setting existed. A restored
// choice prepares the paths again at once: the latency follows.
TEST (CleanBounce, TheChoiceIsSavedWithTheState)
{
    EngineRig fresh;
    juce::MemoryBlock asHeard;
    fresh.processor.getStateInformation (asHeard);
    EXPECT_FALSE (asHeard.toString().contains ("offlineOversampling"));

    EngineRig rig;
    rig.prepare (48000.0, 512);
    rig.processor.setOfflineOversampling (16);
    const int latency16 = rig.processor.getLatencySamples();
    EXPECT_GT (latency16, 60);
    juce::MemoryBlock saved;
    rig.processor.getStateInformation (saved);
    const auto xml = rig.processor.getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("offlineOversampling"), "16");

    EngineRig other;
    other.prepare (48000.0, 512);
    other.processor.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (other.processor.offlineOversampling(), 16);
    EXPECT_EQ (other.processor.getLatencySamples(), latency16);
    // Saved again, the same bytes; set back to as heard, the bytes of a fresh instance.
    juce::MemoryBlock again;
    other.processor.getStateInformation (again);
    EXPECT_EQ (again, saved);
    other.processor.setOfflineOversampling (ClipperProcessor::kAsHeard);
    other.processor.getStateInformation (again);
    EXPECT_EQ (again, asHeard);
    EXPECT_EQ (other.processor.getLatencySamples(), 60);

    // Anything but 8, 16 or 32 is as heard; an unreadable block changes nothing.
    for (const char* text : { "4", "64", "16.0", " 16", "sixteen", "" })
    {
        auto edited = rig.processor.getXmlFromBinary (saved.getData(), (int) saved.getSize());
        edited->setAttribute ("offlineOversampling", text);
        juce::MemoryBlock block;
        rig.processor.copyXmlToBinary (*edited, block);
        EngineRig target;
        target.processor.setOfflineOversampling (32);
        target.processor.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (target.processor.offlineOversampling(), 4) << "'" << text << "'";
    }
    EngineRig target;
    target.processor.setOfflineOversampling (32);
    target.processor.setStateInformation ("garbage", 7);
    juce::MemoryBlock notOurs;
    rig.processor.copyXmlToBinary (juce::XmlElement ("Other"), notOurs);
    target.processor.setStateInformation (notOurs.getData(), (int) notOurs.getSize());
    EXPECT_EQ (target.processor.offlineOversampling(), 32);
}

// The editor's menu lists the offline and the live choices with the current ones ticked, and
// each sets its own; the mark beside the latency names what differs from the defaults.
TEST (CleanBounce, TheMenuSetsTheChoices)
{
    EngineRig rig;
    rig.prepare (48000.0, 512);
    rig.processor.setOfflineOversampling (16);
    juce::StringArray headers, texts, ticked;
    std::vector<std::function<void()>> actions;
    const auto menu = editorMenu (rig.processor);
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSectionHeader)
        {
            headers.add (item.text);
            continue;
        }
        texts.add (item.text);
        if (item.isTicked)
            ticked.add (item.text);
        actions.push_back (item.action);
    }
    EXPECT_EQ (headers, juce::StringArray ({ "Offline oversampling (bounce and export)", "Live oversampling", "Ceiling",
                                             "Channels", "Multiband bands", "Monitoring", "Listen after a codec" }));
    EXPECT_EQ (texts, juce::StringArray ({ "Presets",
                                           "As heard (4x)",
                                           "8x",
                                           "16x",
                                           "32x",
                                           "4x",
                                           "8x",
                                           "16x",
                                           "32x",
                                           "Ceiling: sample peak",
                                           "Ceiling: true peak",
                                           "Left/Right",
                                           "Mid/Side",
                                           "Side drive: 0 dB",
                                           "Bands: each channel's own",
                                           "Bands: linked",
                                           "Listen: what is removed",
                                           "Show output loudness",
                                           "Show the platforms' levels",
                                           "Listen as a platform plays it",
                                           "The mix at the same level",
                                           "Off",
                                           "AAC 256 kbit/s",
                                           "Opus 160 kbit/s",
                                           "Vorbis q5",
                                           "MP3 320 kbit/s",
                                           "Listen: what the codec removes" }));
    EXPECT_EQ (ticked, juce::StringArray (
                           { "16x", "4x", "Ceiling: sample peak", "Left/Right", "Bands: each channel's own", "Off" }));
    actions.erase (actions.begin()); // the presets' submenu
    actions[3]();
    EXPECT_EQ (rig.processor.offlineOversampling(), 32);
    actions[0]();
    EXPECT_EQ (rig.processor.offlineOversampling(), 4);
    EXPECT_EQ (rig.processor.getLatencySamples(), 60);
    actions[6]();
    EXPECT_EQ (rig.processor.liveOversampling(), 16);
    EXPECT_EQ (rig.processor.offlineOversampling(), 4);
    EXPECT_EQ (rig.processor.getLatencySamples(), 204);
    actions[4]();
    EXPECT_EQ (rig.processor.liveOversampling(), 4);
    EXPECT_EQ (rig.processor.getLatencySamples(), 60);
    // The true-peak ceiling adds its limiter's latency; listening to what is removed adds none.
    actions[9]();
    EXPECT_TRUE (rig.processor.truePeakCeiling());
    EXPECT_EQ (rig.processor.getLatencySamples(), 60 + 234);
    actions[15]();
    EXPECT_TRUE (rig.processor.monitoring().removed);
    EXPECT_EQ (rig.processor.getLatencySamples(), 60 + 234);
    actions[8]();
    EXPECT_FALSE (rig.processor.truePeakCeiling());
    EXPECT_EQ (rig.processor.getLatencySamples(), 60);
    actions[16]();
    EXPECT_TRUE (rig.processor.outputLoudness.isShown());
    // The platforms' levels measure with the loudness readout, each shown on its own.
    using Reader = vt::engine::OutputLoudness::Reader;
    actions[17]();
    EXPECT_TRUE (rig.processor.outputLoudness.isShown (Reader::platforms));
    rig.processor.outputLoudness.setShown (false);
    EXPECT_TRUE (rig.processor.outputLoudness.isMeasuring());
    rig.processor.outputLoudness.setShown (Reader::platforms, false);
    EXPECT_FALSE (rig.processor.outputLoudness.isMeasuring());

    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");
    EXPECT_EQ (pathsMark (4, 4, false), "");
    EXPECT_EQ (pathsMark (4, 16, false), "OFFLINE 16x");
    EXPECT_EQ (pathsMark (16, 4, false), "16x");
    EXPECT_EQ (pathsMark (16, 16, false), "16x");
    EXPECT_EQ (pathsMark (16, 32, false), "16x" + dot + "OFFLINE 32x");
    EXPECT_EQ (pathsMark (4, 4, true), "TRUE PEAK");
    EXPECT_EQ (pathsMark (16, 32, true), "16x" + dot + "OFFLINE 32x" + dot + "TRUE PEAK");
}

// As heard, the plug-in plays every sample as it did before the setting existed: the digests
// were taken from the plug-in before the change. They were taken again once, when the clip curve
// moved to the project's own tangent, which changed the last bits (at most -125.8 dBFS).
TEST (CleanBounce, AsHeardSoundsAsBefore)
{
    const char* const before[] = { "de9066f7258bb434", "97d562602db26ba9", "d1cfc6f11ae4815d", "52186ebe568be2f9" };
    for (size_t i = 0; i < std::size (asheard::kCases); ++i)
    {
        int latency = 0;
        EXPECT_EQ (asheard::digestOf (asheard::kCases[i], &latency), before[i]) << "case " << i;
        EXPECT_EQ (latency, 60);
    }
}

// As hosts do it: the audio thread processes under the callback lock, as the plug-in wrappers
// hold it, while the host flips between playing and rendering and the user changes the choice
// on the message thread. Every block comes out whole and finite, and in the end the latency
// is the last choice's.
TEST (CleanBounce, TheChoiceAndTheModeChangeWhileAudioPlays)
{
    EngineRig rig;
    apply (rig, { "Multiband", "Off", 100.0f });
    rig.prepare (48000.0, 256);
    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 }, bad { 0 };

    std::thread audio (
        [&]
        {
        auto input = toneWithHiss (256, 48000.0);
        juce::MidiBuffer midi;
        while (! done)
        {
            auto block = input;
            {
                const juce::ScopedLock lock (rig.processor.getCallbackLock());
                if (! rig.processor.isSuspended())
                    rig.processor.processBlock (block, midi);
            }
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    bad += std::isfinite (block.getSample (ch, i)) && std::abs (block.getSample (ch, i)) <= 1.0f ? 0
                                                                                                                 : 1;
            ++blocks;
        }
    });
    std::thread host (
        [&]
        {
        for (int i = 0; ! done; ++i)
        {
            rig.processor.setNonRealtime (i % 2 == 1);
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    });

    for (int factor : { 16, 4, 32, 8, 4, 16 })
    {
        rig.processor.setOfflineOversampling (factor);
        const int until = blocks + 20;
        waitUntilPlayed (blocks, until);
    }
    done = true;
    audio.join();
    host.join();
    EXPECT_EQ (bad, 0);

    EngineRig reference;
    reference.processor.setOfflineOversampling (16);
    reference.prepare (48000.0, 256);
    EXPECT_EQ (rig.processor.getLatencySamples(), reference.processor.getLatencySamples());
}
