// Listening after a codec in the plug-in: its latency, what it leaves alone, the codec's error,
// and the plug-in without the codecs' libraries.

#include "BuildPaths.h"
#include "EngineRig.h"

#include "Processor/window/EditorMenu.h"
#include "vt/codec/CodecPreview.h"
#include "vt/codec/PreviewCodecs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using vt::window::editorMenu;

namespace
{

juce::MemoryBlock stateOf (ClipperProcessor& p)
{
    juce::MemoryBlock b;
    p.getStateInformation (b);
    return b;
}

juce::AudioBuffer<float> music (int n)
{
    juce::Random random (3);
    return makeSignal (2, n,
                       [&] (int ch, int i)
                       {
        const float tone = 0.6f * (float) std::sin (2.0 * M_PI * (ch == 0 ? 330.0 : 440.0) * i / 48000.0);
        return tone + 0.3f * (random.nextFloat() - 0.5f);
    });
}
} // namespace

// One latency for every codec on top of the plug-in's own, back to it when off; nothing saved;
// off in a new instance.
TEST (CodecPreviewPlaying, AddsOneLatencyForEveryCodecAndSavesNothing)
{
    EngineRig rig;
    EXPECT_EQ (rig.processor.monitoring().codec, -1);
    rig.prepare (48000.0, 512);
    const int own = rig.processor.getLatencySamples();
    const auto saved = stateOf (rig.processor);
    const int added = vt::codec::CodecPreview::latencyFor (48000.0, 512);
    for (const char* codec : { "opus-160", "vorbis-q5", "mp3-320" })
    {
        rig.processor.changeMonitoring ([&] (auto& m) { m.codec = vt::codec::previewCodecIndex (codec); });
        EXPECT_EQ (rig.processor.getLatencySamples(), own + added) << codec;
        EXPECT_EQ (stateOf (rig.processor), saved) << codec;
    }
    rig.processor.changeMonitoring ([&] (auto& m) { m.codec = -1; });
    EXPECT_EQ (rig.processor.getLatencySamples(), own);
    EXPECT_EQ (rig.processor.playingPreview(), nullptr);
}

// What the codec removes and the decode add up to the plug-in's own output, later by the
// preview's latency.
TEST (CodecPreviewPlaying, WhatTheCodecRemovesAndTheDecodeAddUpToTheOutput)
{
    const auto input = music (48000);
    int own = 0;
    auto played = [&] (int codec, bool removes)
    {
        EngineRig rig;
        rig.clipHard (-1.0f);
        rig.processor.changeMonitoring ([&] (auto& m) { m.codec = codec; });
        rig.processor.changeMonitoring ([&] (auto& m) { m.codecRemoves = removes; });
        rig.prepare (48000.0, 512);
        own = rig.processor.getLatencySamples() - (codec >= 0 ? vt::codec::CodecPreview::latencyFor (48000.0, 512) : 0);
        return rig.play (input, 512, true);
    };
    const auto plain = played (-1, false);
    const auto decode = played (vt::codec::previewCodecIndex ("opus-160"), false);
    const auto removed = played (vt::codec::previewCodecIndex ("opus-160"), true);
    const int delay = vt::codec::CodecPreview::latencyFor (48000.0, 512);
    float worst = 0.0f, error = 0.0f;
    // From the master's first sample on: the codec's stream begins after the plug-in's pre-roll.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = delay + own; i < input.getNumSamples(); ++i)
        {
            const float sum = decode.getSample (ch, i) - removed.getSample (ch, i);
            worst = std::max (worst, std::abs (sum - plain.getSample (ch, i - delay)));
            error = std::max (error, std::abs (removed.getSample (ch, i)));
        }
    EXPECT_LT (worst, 1e-6f);
    EXPECT_GT (error, 1e-3f); // the codec does remove something
}

// The plug-in's menu and its figures where the codecs' libraries are missing: run in a child
// process that cannot open them (see WorksWithoutTheCodecsLibraries).
TEST (CodecPreviewPlaying, DISABLED_WithoutTheLibraries)
{
    for (const auto& codec : vt::codec::previewCodecs())
        EXPECT_TRUE (vt::codec::whyUnavailable (codec).contains ("cannot load")) << codec.name;
    EngineRig rig;
    rig.processor.changeMonitoring ([&] (auto& m) { m.codec = vt::codec::previewCodecIndex ("opus-160"); });
    rig.prepare (48000.0, 512);
    auto out = rig.play (music (4800), 480, true); // plays: silence where no decode comes
    // The worker says why as soon as it has tried to open the codec.
    const auto* preview = rig.processor.playingPreview();
    for (int i = 0; i < 500 && preview->failure().isEmpty(); ++i)
        juce::Thread::sleep (10);
    EXPECT_TRUE (preview->failure().contains ("cannot load")) << preview->failure();
    EXPECT_GT (stateOf (rig.processor).getSize(), 0u);

    // The menu offers each codec disabled, saying why, and each platform that plays through one.
    const auto menu = editorMenu (rig.processor);
    int unavailable = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (const auto& item = it.getItem(); item.text.contains ("unavailable: cannot load"))
            unavailable += ! item.isEnabled;
    const auto& platforms = rig.processor.platformTable().platforms();
    const auto throughACodec = std::count_if (platforms.begin(), platforms.end(),
                                              [] (const auto& p) { return p.codec.isNotEmpty(); });
    EXPECT_EQ (unavailable, (int) (vt::codec::previewCodecs().size() + (size_t) throughACodec));
}

TEST (CodecPreviewPlaying, WorksWithoutTheCodecsLibraries)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's run-time must be the first library loaded, before the shim that hides the libraries";
#endif
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const auto hide = juce::File (VT_HIDE_CODECS);
    ASSERT_TRUE (hide.existsAsFile());
    // Under an emulator the preload passes through it (a static program) to the tests' own loader.
    juce::StringArray command { "env", "LD_PRELOAD=" + hide.getFullPathName() };
    command.addArray (vt::test::startedBy (VT_EMULATOR, self.getFullPathName()));
    command.addArray (
        { "--gtest_also_run_disabled_tests", "--gtest_filter=CodecPreviewPlaying.DISABLED_WithoutTheLibraries" });
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (command));
    const auto output = child.readAllProcessOutput();
    child.waitForProcessToFinish (60000);
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
}

// The preview turned on, switched between codecs and turned off from another thread while audio
// plays: every block plays, and what it plays is finite (the thread sanitizer's set runs it).
TEST (CodecPreviewPlaying, SwitchesWhileAudioPlays)
{
    EngineRig rig;
    rig.clipHard (-1.0f);
    rig.prepare (48000.0, 256);
    const int own = rig.processor.getLatencySamples();
    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 }, unfinite { 0 };
    std::thread audio (
        [&]
        {
        auto buffer = music (256);
        juce::MidiBuffer midi;
        while (! done.load())
        {
            auto b = buffer;
            unfinite += playAsAWrapper (rig.processor, b, midi);
            ++blocks;
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });
    for (const int codec : { 1, 2, -1, 3, 1, -1, 2 })
    {
        rig.processor.changeMonitoring ([&] (auto& m) { m.codec = codec; });
        rig.processor.changeMonitoring ([&] (auto& m) { m.codecRemoves = codec == 2; });
        const int seen = blocks.load();
        while (blocks.load() < seen + 20)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        if (const auto* preview = rig.processor.playingPreview())
        {
            EXPECT_EQ (preview->failure(), "");
        }
    }
    done = true;
    audio.join();
    EXPECT_EQ (unfinite.load(), 0);
    EXPECT_EQ (rig.processor.getLatencySamples(), own + vt::codec::CodecPreview::latencyFor (48000.0, 256));
}
