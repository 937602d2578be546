#include "AllocationsOfABlock.h"
#include "EngineRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

namespace
{
// Where the self-test's allocations escape to, so that no optimiser can remove them.
void* volatile escaped = nullptr;

// A platform's index in the processor's table, -1 where there is none of that name.
std::int8_t platformNamed (const ClipperProcessor& processor, const char* name)
{
    const auto& all = processor.platformTable().platforms();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].name == name)
            return (std::int8_t) i;
    return -1;
}
} // namespace

TEST (RealTime, CounterSeesAllocations)
{
    if (! CountAllocations::available())
        GTEST_SKIP() << "allocation counting is off in this build";
    CountAllocations counter;
    auto* p = new int (3);
    escaped = p;
    delete p;
    void* m = std::malloc (10);
    escaped = m;
    std::free (m);
    juce::HeapBlock<float> block (100);
    escaped = block.get();
    EXPECT_EQ (counter.count(), 3);
}

TEST (RealTime, ProcessBlockAllocatesNothing)
{
    if (! CountAllocations::available())
        GTEST_SKIP() << "allocation counting is off in this build";

    // The plug-in's 4x, a render's 16x with the look-ahead ceiling, the plug-in with bounces at
    // 16x, which the host switches on and off between blocks, and the last stage's extras: the
    // true-peak ceiling, listening to what is removed and the loudness readout's feed, and
    // listening on a streaming platform (its gain, limiter and codec), to the master or the mix.
    struct Extras
    {
        bool truePeak = false, listen = false, loudness = false, preview = false;
        bool midSide = false, linked = false; // mid and side clipped, the side 6 dB less; bands linked
        const char* platform = nullptr;
        bool mix = false;
    };
    struct Case
    {
        ClipperProcessor::EngineOptions options;
        int offline;
        Extras extras;
    };
    for (const auto& [options, offline, extras] :
         { Case { {}, 4, {} }, Case { { 16, true }, 4, {} }, Case { {}, 16, {} }, Case { {}, 4, { true, true, true } },
           Case { {}, 16, { true, false, true } }, Case { { 16, true }, 4, { false, true, false } },
           Case { {}, 4, { false, false, false, true } }, Case { { 16, true }, 4, { true, true, true, true } },
           Case { {}, 4, { false, true, false, false, true, true } },
           Case { { 16, true }, 16, { true, false, false, false, true, false } },
           Case { {}, 4, { false, false, false, false, false, true } },
           Case { {}, 4, { false, false, false, false, false, false, "Spotify Loud" } },
           Case { { 16, true }, 16, { true, false, true, false, false, false, "YouTube", true } } })
        for (float mode : { 0.0f, 1.0f })
            for (int readers : { 0, 1 })
                for (int hostBlock : { 100, 512, 1500 })
                {
                    EngineRig rig;
                    rig.set ("mode", mode);
                    rig.processor.setEngineOptions (options);
                    rig.processor.setOfflineOversampling (offline);
                    rig.processor.setTruePeakCeiling (extras.truePeak);
                    rig.processor.changeMonitoring ([&] (auto& m) { m.removed = extras.listen; });
                    rig.processor.outputLoudness.setShown (extras.loudness);
                    rig.processor.changeMonitoring (
                        [&] (auto& m) { m.codec = extras.preview ? 1 : -1; }); // Opus 160, on a thread of its own
                    rig.processor.changeMonitoring ([&] (auto& m)
                                                    { m.codecRemoves = extras.preview && extras.listen; });
                    rig.processor.setStereoChoices ({ extras.midSide, extras.midSide ? -6.0f : 0.0f, extras.linked });
                    if (extras.platform != nullptr)
                        rig.processor.changeMonitoring (
                            [&] (auto& m)
                            {
                            m.platform = platformNamed (rig.processor, extras.platform);
                            m.mix = extras.mix;
                        });
                    rig.prepare (48000.0, 512);
                    if (extras.platform != nullptr)
                    {
                        ASSERT_NE (rig.processor.playingPlatform(), nullptr) << extras.platform;
                    }
                    rig.processor.scope.readers = readers;
                    auto buffer = noise (2, hostBlock, 1.0f);
                    juce::MidiBuffer midi;

                    long total = 0;
                    for (int i = 0; i < 8; ++i)
                    {
                        rig.set ("drive", (float) (i * 2)); // moving ramps too
                        rig.set ("bypass", i == 5 ? 1.0f : 0.0f);
                        if (i == 4)
                            buffer.setSample (0, 7, std::numeric_limits<float>::quiet_NaN()); // repaired in place
                        rig.processor.setNonRealtime (i % 3 == 1);
                        CountAllocations counter;
                        if (i == 3)
                            rig.processor.reset(); // a stopped transport
                        if (i == 6)
                            rig.processor.processBlockBypassed (buffer, midi); // a host's own bypass
                        else
                            rig.processor.processBlock (buffer, midi);
                        total += counter.count();
                    }
                    EXPECT_EQ (total, 0) << options.oversampling << "x, offline " << offline << "x, mode " << mode
                                         << " readers " << readers << " block " << hostBlock << " true peak "
                                         << extras.truePeak << " listen " << extras.listen << " loudness "
                                         << extras.loudness << " preview " << extras.preview << " mid/side "
                                         << extras.midSide << " linked " << extras.linked << " platform "
                                         << (extras.platform != nullptr ? extras.platform : "none") << " mix "
                                         << extras.mix;
                }
}

// Platforms switched (Spotify Loud, with its limiter, and YouTube, each through its own codec)
// and the mix turned on and off from another thread while audio plays: each switch is taken by
// the paths playing (none builds new ones), and the audio thread's blocks allocate nothing.
TEST (RealTime, SwitchingPlatformsWhileAudioPlaysAllocatesNothing)
{
    if (! CountAllocations::available())
        GTEST_SKIP() << "allocation counting is off in this build";
    EngineRig rig;
    rig.clipHard (-1.0f);
    const auto loud = platformNamed (rig.processor, "Spotify Loud"), youTube = platformNamed (rig.processor, "YouTube");
    ASSERT_GE (loud, 0);
    ASSERT_GE (youTube, 0);
    rig.processor.changeMonitoring ([&] (auto& m) { m.platform = loud; });
    rig.prepare (48000.0, 512);

    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };
    std::atomic<long> allocations { 0 };
    std::thread audio (
        [&]
        {
        auto buffer = noise (2, 512, 0.8f);
        auto block = buffer;
        juce::MidiBuffer midi;
        while (! done.load())
        {
            block.makeCopyOf (buffer, true);
            allocations += allocationsOfABlock (rig.processor, block, midi);
            ++blocks;
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });
    for (int i = 0; i < 12; ++i)
    {
        const auto* before = rig.processor.playingPlatform();
        rig.processor.changeMonitoring (
            [&] (auto& m)
            {
            m.platform = i % 3 == 2 ? youTube : loud;
            m.mix = i % 2 == 1;
        });
        const int seen = blocks.load();
        while (blocks.load() < seen + 10)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        EXPECT_EQ (rig.processor.playingPlatform(), before) << "switch " << i << " built new paths";
    }
    done = true;
    audio.join();
    EXPECT_EQ (allocations.load(), 0);
}
