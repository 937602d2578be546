// Listening as a streaming platform plays the master, and the mix beside it at the same level:
// a bounce is the render tool's playback of the same master, and the gain follows the measure.

#include "BounceSong.h"

#include "Processor/engine/PlatformListening.h"
#include "Processor/presets/SettingText.h"
#include "Processor/window/EditorMarks.h"
#include "Processor/window/EditorMenu.h"
#include "vt/platform/PlatformTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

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
using BounceOnAPlatform = BounceSong;

TEST_F (BounceOnAPlatform, IsTheToolsPlaybackOfTheMasterAndOfTheMix)
{
    const auto playbacks = folder ("playbacks");
    const auto r = runTool (renderArguments (in, path ("master.wav"),
                                             { "--platforms", "spotify-loud,tidal", "--write-platforms",
                                               playbacks.getFullPathName(), "--json" }));
    ASSERT_EQ (r.exitCode, 0) << r.output;
    const auto report = jsonOf (r.output);

    for (const auto* platform : { "Spotify Loud", "Tidal" })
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

namespace
{
juce::AudioBuffer<float> sine (double rate, double seconds, float amplitude)
{
    juce::AudioBuffer<float> b (2, (int) (rate * seconds));
    for (int i = 0; i < b.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            b.setSample (ch, i,
                         amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 997.0 * i / rate));
    return b;
}

vt::platform::Platform entry (const juce::String& text)
{
    juce::String error;
    const auto read = vt::platform::PlatformTable::parse (text, error);
    EXPECT_TRUE (read.has_value()) << error;
    return read.has_value() && ! read->empty() ? read->front() : vt::platform::Platform {};
}
} // namespace

// A loud tone turned down to a platform's level: the gain moves from where it was to where the
// measure says, one small step a sample (within a block as across blocks), and settles at the
// platform's gain for the measured loudness.
TEST (PlatformGain, FollowsTheMeasureSmoothlyToThePlatformsGain)
{
    const double rate = 48000.0;
    const int block = 512;
    const auto youTube = entry ("[YouTube]\ntarget = -14\nturn-up = never\ncodec = opus-160\nsource = a "
                                "test\nchecked = 2027-01-05\n");
    vt::engine::PassLevels kept;
    vt::engine::PlatformListening stage ({ rate, block, 2, 0, { youTube } }, kept);
    EXPECT_EQ (stage.latencySamples(), 0); // no limiter in this table

    const auto input = sine (rate, 8.0, 0.9f);
    auto output = input;
    for (int at = 0; at + block <= output.getNumSamples(); at += block)
    {
        juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, at, block);
        stage.keepInput (view);
        stage.process (view, 0, vt::engine::Heard::master, true); // exact: the measure kept up with
    }
    // The gain each sample where the tone is far from zero, and its largest change per sample.
    double previous = 1.0, largestStep = 0.0;
    int previousAt = 0;
    for (int i = 0; i + block <= output.getNumSamples(); ++i)
        if (std::abs (input.getSample (0, i)) > 0.3f)
        {
            const double gain = output.getSample (0, i) / input.getSample (0, i);
            largestStep = std::max (largestStep, std::abs (gain - previous) / (i - previousAt));
            previous = gain;
            previousAt = i;
        }
    EXPECT_LT (largestStep, 1e-4); // each block's gain set at once would move it by 0.02 in a sample
    const auto measured = stage.levels().current (vt::engine::Heard::master);
    ASSERT_TRUE (measured.isMeasured());
    EXPECT_NEAR (measured.integratedLufs, -0.9, 0.3); // a tone at -0.9 dBFS on both channels
    EXPECT_NEAR (stage.gainDb(), -14.0 - measured.integratedLufs, 0.05);
    EXPECT_NEAR (20.0 * std::log10 (previous), stage.gainDb(), 0.05);
}

// The platform picks the level and the codec, never the latency; a user's entry replaces the
// built-in one of its name and is what is heard.
TEST (PlatformChoice, KeepsTheLatencyAndHearsTheUsersEntry)
{
    const double rate = 44100.0;
    EngineRig rig;
    rig.clipHard (-1.0f);
    rig.prepare (rate, 512);
    listen (rig.processor, "YouTube", false);
    const int latency = rig.processor.getLatencySamples();
    for (const auto& p : rig.processor.platformTable().platforms())
    {
        listen (rig.processor, p.name, false);
        EXPECT_EQ (rig.processor.getLatencySamples(), latency) << p.name;
    }

    const auto song = padded (loudMaterial (rate, 4.0), (int) rate);
    auto gainOnYouTube = [&]
    {
        listen (rig.processor, "YouTube", false);
        rig.processor.reset();
        rig.play (song, 512, true);
        rig.processor.reset();
        rig.play (song, 512, true);
        return rig.processor.playingPlatform()->gainDb();
    };
    const float builtIn = gainOnYouTube();
    EXPECT_LT (builtIn, -1.0f); // a master clipped hard is turned down

    const juce::TemporaryFile own (".txt");
    ASSERT_TRUE (own.getFile().replaceWithText (
        "[YouTube]\ntarget = -20\nturn-up = never\ncodec = opus-160\nsource = a test\nchecked = 2027-01-05\n"));
    auto table = vt::platform::PlatformTable::load (own.getFile());
    ASSERT_TRUE (table.userError().isEmpty()) << table.userError();
    rig.processor.setPlatformTable (std::move (table));
    EXPECT_NEAR (gainOnYouTube(), builtIn - 6.0f, 1e-3);
    EXPECT_EQ (rig.processor.getLatencySamples(), latency);
}

// The menu lists every platform under its name; choosing one names it in the mark and hears its
// codec (or none) in place of a codec chosen before; the mix is one click, and a codec chosen
// afterwards ends the platform's listening.
TEST (PlatformChoice, TheMenuChoosesAPlatformAndTheMix)
{
    EngineRig rig;
    rig.prepare (48000.0, 512);
    rig.processor.changeMonitoring ([] (auto& m) { m.codec = 1; });
    auto itemsOf = [] (const juce::PopupMenu& menu)
    {
        std::vector<juce::PopupMenu::Item> items;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (! it.getItem().isSectionHeader)
                items.push_back (it.getItem());
        return items;
    };
    auto find = [] (const std::vector<juce::PopupMenu::Item>& items, const juce::String& text)
    {
        const auto at = std::find_if (items.begin(), items.end(), [&] (const auto& i) { return i.text == text; });
        return at != items.end() ? *at : juce::PopupMenu::Item();
    };
    auto menu = itemsOf (vt::window::editorMenu (rig.processor));
    EXPECT_FALSE (find (menu, "The mix at the same level").isEnabled);
    const auto platforms = find (menu, "Listen as a platform plays it");
    ASSERT_NE (platforms.subMenu, nullptr);
    const auto choices = itemsOf (*platforms.subMenu);
    ASSERT_EQ (choices.size(), rig.processor.platformTable().platforms().size() + 1);
    EXPECT_EQ (choices.front().text, "Off");
    EXPECT_TRUE (choices.front().isTicked);
    find (choices, "Spotify Loud").action();
    const auto heard = rig.processor.monitoring();
    EXPECT_EQ (heard.platform, platformIndex (rig.processor, "Spotify Loud"));
    EXPECT_EQ (heard.codec, -1);
    EXPECT_NE (rig.processor.playingPlatform(), nullptr);

    menu = itemsOf (vt::window::editorMenu (rig.processor));
    find (menu, "The mix at the same level").action();
    EXPECT_TRUE (rig.processor.monitoring().mix);
    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");
    EXPECT_EQ (vt::window::platformMark ("Spotify Loud", true, false, false), "SPOTIFY LOUD" + dot + "MIX");
    EXPECT_EQ (vt::window::platformMark ("Tidal", false, true, true),
               "TIDAL" + dot + "CODEC REMOVES" + dot + "DROPPED OUT");

    menu = itemsOf (vt::window::editorMenu (rig.processor));
    find (menu, "Opus 160 kbit/s").action();
    EXPECT_FALSE (rig.processor.monitoring().platformOn());
    EXPECT_FALSE (rig.processor.monitoring().mix);
    EXPECT_EQ (rig.processor.playingPlatform(), nullptr);
}

// Platforms switched (each through its codec; Spotify Loud with its limiter), the mix turned on
// and off, and the platform turned off and on again from another thread while audio plays, with
// a short stretch rendered offline among them, while that thread reads the gain and the measure
// as the window does: every block plays, what it plays is finite, and the latency is the one
// every platform shares (the thread sanitizer's set runs it).
TEST (PlatformListening, SwitchesWhileAudioPlays)
{
    EngineRig rig;
    rig.clipHard (-1.0f);
    listen (rig.processor, "Spotify Loud", false);
    rig.prepare (48000.0, 256);
    const int latency = rig.processor.getLatencySamples();
    std::atomic<bool> done { false }, offline { false };
    std::atomic<int> blocks { 0 }, unfinite { 0 };
    std::thread audio (
        [&]
        {
        const auto song = toneWithHiss (256 * 64, 48000.0);
        juce::AudioBuffer<float> b (2, 256);
        juce::MidiBuffer midi;
        for (int at = 0; ! done.load(); at = (at + 256) % song.getNumSamples())
        {
            for (int ch = 0; ch < 2; ++ch)
                b.copyFrom (ch, 0, song, ch, at, 256);
            unfinite += playAsAWrapper (rig.processor, b, midi, offline.load());
            ++blocks;
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    });
    struct Step
    {
        const char* platform; // null: none
        bool mix, offline;
    };
    for (const auto& [platform, mix, renders] :
         { Step { "YouTube", false, false }, Step { "Spotify Loud", true, false }, Step { "Spotify", true, false },
           Step { "Spotify Loud", false, true }, Step { "YouTube", true, true }, Step { nullptr, false, false },
           Step { "Spotify Loud", true, false }, Step { "Spotify", false, false } })
    {
        offline = renders;
        if (platform == nullptr)
            rig.processor.changeMonitoring ([] (auto& m) { m.platform = -1; });
        else
            listen (rig.processor, platform, mix);
        const int seen = blocks.load();
        while (blocks.load() < seen + 20)
        {
            if (const auto* playing = rig.processor.playingPlatform())
            {
                EXPECT_TRUE (std::isfinite (playing->gainDb()));
                EXPECT_GE (playing->levels().current (vt::engine::Heard::mix).seconds, 0.0);
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        if (const auto* preview = rig.processor.playingPreview())
        {
            EXPECT_EQ (preview->failure(), "") << (platform != nullptr ? platform : "none");
        }
    }
    done = true;
    audio.join();
    EXPECT_EQ (unfinite.load(), 0);
    EXPECT_EQ (rig.processor.getLatencySamples(), latency);
    ASSERT_NE (rig.processor.playingPlatform(), nullptr);
}
