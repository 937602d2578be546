// Listening as a streaming platform plays the master, and the mix beside it at the same level:
// a bounce is the render tool's playback of the same master, and the gain follows the measure.

#include "EngineRig.h"
#include "Material.h"
#include "RenderToolRig.h"

#include "Processor/engine/PlatformListening.h"
#include "Processor/presets/SettingText.h"
#include "vt/platform/PlatformTable.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
int platformIndex (const ClipperProcessor& processor, const juce::String& name)
{
    const auto& all = processor.platformTable().platforms();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].name == name)
            return (int) i;
    return -1;
}

void listen (ClipperProcessor& processor, const juce::String& platform, bool mix)
{
    processor.changeMonitoring (
        [&] (auto& m)
        {
        m.platform = (std::int8_t) platformIndex (processor, platform);
        m.mix = mix;
    });
}
} // namespace

// A song from real recordings and a second of silence after it, drive 9 into -1 dB, rendered by
// the tool with each platform's playback written, and bounced offline by the plug-in listening
// to that platform: once to measure it, and again after the transport stopped, at the level
// the first measured. Spotify Loud has a limiter and a codec; Tidal plays lossless.
using BounceOnAPlatform = RenderTool;

TEST_F (BounceOnAPlatform, IsTheToolsPlaybackOfTheMasterAndOfTheMix)
{
    const double rate = 44100.0;
    const auto song = loudMaterial (rate, 5.0);
    ASSERT_GT (song.getNumSamples(), 0);
    const auto master = padded (song, (int) rate);
    const auto in = dir.getChildFile ("song.wav");
    writeAudio (in, master, rate, juce::WavAudioFormat(), 32);
    const auto playbacks = dir.getChildFile ("playbacks");
    ASSERT_TRUE (playbacks.createDirectory());
    const auto r = runTool ({ in.getFullPathName(), path ("master.wav"), "drive=9", "ceiling=-1", "match=Off",
                              "--float", "--platforms", "spotify-loud,tidal", "--write-platforms",
                              playbacks.getFullPathName(), "--json" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    const auto report = jsonOf (r.output);

    for (const auto* platform : { "Spotify Loud" })
        for (const bool mix : { false, true })
        {
            SCOPED_TRACE (juce::String (platform) + (mix ? ", the mix" : ", the master"));
            const auto file = playbacks.getChildFile (juce::String ("master.") + vt::presets::slugOf (platform)
                                                      + (mix ? ".mix.wav" : ".wav"));
            ASSERT_TRUE (file.existsAsFile());
            const auto written = readAudio (file);
            ASSERT_EQ (written.getNumSamples(), master.getNumSamples());
            EXPECT_GT (written.getMagnitude (0, written.getNumSamples()), 0.1f);

            EngineRig rig;
            rig.clipHard (-1.0f);
            listen (rig.processor, platform, mix);
            rig.prepare (rate, 512);
            const int latency = rig.processor.getLatencySamples();
            rig.play (padded (master, latency), 512, true);
            rig.processor.reset();
            const auto bounce = rig.play (padded (master, latency), 512, true);
            EXPECT_LT (largestDifference (bounce, latency, written, master.getNumSamples()), 1e-6f);
            const double toolGain = report["platforms"][juce::Identifier (platform)][mix ? "mix" : "master"]["gain_db"];
            ASSERT_NE (rig.processor.playingPlatform(), nullptr);
            EXPECT_NEAR (rig.processor.playingPlatform()->gainDb(), toolGain, 1e-4);
            EXPECT_GT (std::abs (toolGain), 1.0); // the level moves: these are not the master as made
            ASSERT_NE (rig.processor.playingPreview(), nullptr);
            EXPECT_EQ (rig.processor.playingPreview()->dropOuts(), 0);
        }
}
