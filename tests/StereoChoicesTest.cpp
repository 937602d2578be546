// How the two channels are clipped: left and right each alone (the default), or mid and side
// with the side's own drive, and Multiband's band gains linked across the channels.
#include "AllocationsOfABlock.h"
#include "EngineRig.h"
#include "Material.h"
#include "RenderToolRig.h"
#include "StereoImage.h"
#include "TruePeakReference.h"

#include "Processor/presets/SettingText.h"
#include "Processor/window/EditorMenu.h"

#include <gtest/gtest.h>

#include <iostream>
#include <thread>

namespace
{
using vt::engine::StereoChoices;

juce::String stateText (ClipperProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}

void restoreXml (ClipperProcessor& p, const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    p.setStateInformation (block.getData(), (int) block.getSize());
}

StereoChoices midSide (float sideDriveDb = 0.0f, bool linked = false)
{
    return { true, sideDriveDb, linked };
}

StereoChoices linkedBands()
{
    return { false, 0.0f, true };
}

// The material with both channels its mid: a signal that left and right clip alike.
juce::AudioBuffer<float> monoCompatible (const juce::AudioBuffer<float>& stereo)
{
    auto b = stereo;
    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        const float m = 0.5f * (stereo.getSample (0, i) + stereo.getSample (1, i));
        b.setSample (0, i, m);
        b.setSample (1, i, m);
    }
    return b;
}

float samplePeak (const juce::AudioBuffer<float>& b, int from)
{
    float peak = 0.0f;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = from; i < b.getNumSamples(); ++i)
            peak = std::max (peak, std::abs (b.getSample (ch, i)));
    return peak;
}
} // namespace

// Nothing is written at the defaults, so a default state keeps its bytes; each choice writes its
// attribute, restores from it and leaves the latency as it was; anything else in an attribute
// is the default, and a side drive out of its range is limited to it.
TEST (StereoChoices, AreSavedOnlyWhereNotTheDefault)
{
    EngineRig fresh;
    const auto defaults = stateText (fresh.processor);
    EXPECT_FALSE (defaults.contains ("channels") || defaults.contains ("sideDrive") || defaults.contains ("linked"));

    EngineRig rig;
    rig.prepare (48000.0, 512);
    const int latency = rig.processor.getLatencySamples();
    for (const auto& choice : { midSide(), midSide (-6.0f), linkedBands(), midSide (6.0f, true) })
    {
        rig.processor.setStereoChoices (choice);
        EXPECT_EQ (rig.processor.getLatencySamples(), latency);
        const auto text = stateText (rig.processor);
        EXPECT_EQ (text.contains ("channels=\"MS\""), choice.midSide);
        EXPECT_EQ (text.contains ("sideDrive=\"" + vt::presets::plainNumber (choice.sideDriveDb) + "\""),
                   ! juce::exactlyEqual (choice.sideDriveDb, 0.0f));
        EXPECT_EQ (text.contains ("linkedBands=\"on\""), choice.linkedBands);

        EngineRig other;
        juce::MemoryBlock block;
        rig.processor.getStateInformation (block);
        other.processor.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_TRUE (other.processor.stereoChoices() == choice);
    }
    rig.processor.setStereoChoices ({});
    EXPECT_EQ (stateText (rig.processor), defaults);

    struct Attribute
    {
        const char* name;
        const char* text;
        StereoChoices expected;
    };
    for (const auto& a :
         { Attribute { "channels", "MS", midSide() }, Attribute { "channels", "ms", {} },
           Attribute { "channels", "M/S", {} }, Attribute { "channels", "1", {} }, Attribute { "channels", "", {} },
           Attribute { "sideDrive", "-6", { false, -6.0f, false } },
           Attribute { "sideDrive", "-40", { false, -12.0f, false } },
           Attribute { "sideDrive", "1e3", { false, 6.0f, false } }, Attribute { "sideDrive", "nan", {} },
           Attribute { "sideDrive", "inf", {} }, Attribute { "sideDrive", "-6 dB", {} },
           Attribute { "sideDrive", "0x10", {} }, Attribute { "linkedBands", "on", linkedBands() },
           Attribute { "linkedBands", "ON", {} }, Attribute { "linkedBands", "yes", {} } })
    {
        SCOPED_TRACE (juce::String (a.name) + "=" + a.text);
        juce::XmlElement xml ("VTClipper");
        xml.setAttribute (a.name, a.text);
        EngineRig restored;
        restored.processor.setStereoChoices (midSide (-3.0f, true)); // a state without them is the default
        restoreXml (restored.processor, xml);
        EXPECT_TRUE (restored.processor.stereoChoices() == a.expected);
    }
}

// Left equal to right: the side is silent and the mid is the channels themselves, so Mid/Side
// with any side drive, linked or not, is Left/Right bit for bit, in Full and in Multiband.
TEST (StereoChoices, MidSideOfAMonoCompatibleSignalIsLeftRight)
{
    const double rate = 48000.0;
    const auto input = monoCompatible (loudMaterial (rate, 1.0));
    ASSERT_GT (input.getNumSamples(), 0) << "no material";
    for (const char* mode : { "Full", "Multiband" })
        for (const auto& choice : { midSide(), midSide (-12.0f), midSide (0.0f, true) })
        {
            SCOPED_TRACE (juce::String (mode) + ", side drive " + juce::String (choice.sideDriveDb)
                          + (choice.linkedBands ? ", linked" : ""));
            EngineRig leftRight, ms;
            for (auto* rig : { &leftRight, &ms })
            {
                rig->clipHard (-1.0f, mode);
                rig->prepare (rate, 512);
            }
            ms.processor.setStereoChoices (choice);
            const auto a = leftRight.play (input, 512);
            const auto b = ms.play (input, 512);
            EXPECT_EQ (largestDifference (a, 0, b, input.getNumSamples()), 0.0f);
            EXPECT_GT (largestDifference (a, 0, input, input.getNumSamples()), 0.05f); // it clips
        }
}

// Mid and side are clipped, and the stages after the decode hold left and right: the sample
// peak at the ceiling with the clamp (4x) and the look-ahead ceiling (16x), the true peak too
// with the true-peak ceiling; a mono buffer is what Left/Right makes of it, bit for bit.
TEST (StereoChoices, MidSideHoldsTheCeilingOnLeftAndRight)
{
    const double rate = 44100.0;
    const auto input = loudMaterial (rate, 2.0);
    ASSERT_GT (input.getNumSamples(), 0) << "no material";
    const float ceiling = juce::Decibels::decibelsToGain (-1.0f);
    struct Case
    {
        const char* mode;
        float sideDriveDb;
        int live;
        bool truePeak;
    };
    for (const auto& c :
         { Case { "Full", -12.0f, 4, false }, Case { "Full", 6.0f, 4, false }, Case { "Multiband", -6.0f, 4, false },
           Case { "Full", -12.0f, 16, false }, Case { "Multiband", 6.0f, 16, true }, Case { "Full", 0.0f, 4, true } })
    {
        SCOPED_TRACE (juce::String (c.mode) + ", side " + juce::String (c.sideDriveDb) + " dB, " + juce::String (c.live)
                      + "x" + (c.truePeak ? ", true peak" : ""));
        EngineRig rig;
        rig.set ("drive", 12.0f);
        rig.set ("ceiling", -1.0f);
        rig.set ("match", 0.0f);
        rig.set ("mode", juce::String (c.mode) == "Multiband" ? 1.0f : 0.0f);
        rig.processor.setLiveOversampling (c.live);
        rig.processor.setTruePeakCeiling (c.truePeak);
        rig.processor.setStereoChoices (midSide (c.sideDriveDb, true));
        rig.prepare (rate, 512);
        const int latency = rig.processor.getLatencySamples();
        const auto out = rig.play (padded (input, latency), 512);
        EXPECT_LE (samplePeak (out, 0), ceiling * 1.00001f);
        if (c.truePeak)
        {
            EXPECT_LE (reference::truePeak16xDb (tail (out, latency), 64), -1.0 + 0.05);
        }
    }

    juce::AudioBuffer<float> mono (1, input.getNumSamples());
    mono.copyFrom (0, 0, input, 0, 0, input.getNumSamples());
    EngineRig leftRight, ms;
    for (auto* rig : { &leftRight, &ms })
    {
        rig->clipHard (-1.0f, "Multiband");
        rig->prepare (rate, 512);
    }
    ms.processor.setStereoChoices (midSide (-12.0f, true));
    EXPECT_EQ (largestDifference (leftRight.play (mono, 512), 0, ms.play (mono, 512), mono.getNumSamples()), 0.0f);
}

// Clipped as mid and side with the side driven 12 dB less, the output's side departs less from
// the input's than when left and right are clipped alone; driven 6 dB more, it departs more.
TEST (StereoChoices, LessSideDriveClipsTheWidthLess)
{
    const double rate = 48000.0;
    const auto input = loudMaterial (rate, 4.0);
    ASSERT_GT (input.getNumSamples(), 0) << "no material";
    auto sideError = [&] (StereoChoices choice)
    {
        EngineRig rig;
        rig.clipHard (-1.0f);
        rig.set ("match", 1.0f); // the input's level, so that only what the clip does counts
        rig.processor.setStereoChoices (choice);
        rig.prepare (rate, 512);
        const int latency = rig.processor.getLatencySamples();
        return vt::test::sideErrorDb (input, tail (rig.play (padded (input, latency), 512), latency));
    };
    const double leftRight = sideError ({}), less = sideError (midSide (-12.0f)), more = sideError (midSide (6.0f));
    std::cout << "side error (output side less input side, over the input side): Left/Right " << leftRight
              << " dB, Mid/Side side drive -12 dB " << less << " dB, +6 dB " << more << " dB\n";
    EXPECT_LT (less, leftRight - 3.0);
    EXPECT_GT (more, less);
}

// Bypassed, every choice is the input at the latency, bit for bit.
TEST (StereoChoices, BypassIsTheInputBitForBit)
{
    const auto input = loudMaterial (48000.0, 1.0);
    ASSERT_GT (input.getNumSamples(), 0) << "no material";
    for (const auto& choice : { midSide (-12.0f), midSide (6.0f, true), linkedBands() })
    {
        EngineRig rig;
        rig.clipHard (-1.0f, "Multiband");
        rig.set ("bypass", 1.0f);
        rig.processor.setStereoChoices (choice);
        rig.prepare (48000.0, 512);
        const int latency = rig.processor.getLatencySamples();
        const auto out = rig.play (padded (input, latency), 512);
        EXPECT_EQ (largestDifference (out, latency, input, input.getNumSamples()), 0.0f);
    }
}

// A kick panned hard left over a centred mix: with each channel's own band gains the kick pulls
// the left's low bands down alone and the image leans away from it on every hit; linked, both
// fall together and the level difference between the channels moves less.
TEST (StereoChoices, LinkedBandsMoveTheImageLess)
{
    const double rate = 48000.0;
    const auto input = vt::test::kickLeftOverCentredMix (loudMaterial (rate, 4.0), rate);
    ASSERT_GT (input.getNumSamples(), 0) << "no material";
    auto imageMovement = [&] (bool linked)
    {
        EngineRig rig;
        rig.clipHard (-1.0f, "Multiband");
        rig.set ("match", 1.0f);
        rig.processor.setStereoChoices ({ false, 0.0f, linked });
        rig.prepare (rate, 512);
        const int latency = rig.processor.getLatencySamples();
        return vt::test::levelDifferenceMovementDb (input, tail (rig.play (padded (input, latency), 512), latency),
                                                    rate);
    };
    const double independent = imageMovement (false), linked = imageMovement (true);
    std::cout << "level difference moved (rms over 10 ms windows): independent " << independent << " dB, linked "
              << linked << " dB\n";
    EXPECT_LT (linked, 0.75 * independent);
}

// The menu sets each choice; side drive is chosen in Mid/Side only; the mark names them.
TEST (StereoChoices, TheMenuSetsThemAndTheMarkNamesThem)
{
    EngineRig rig;
    rig.prepare (48000.0, 512);
    auto findItem = [] (const juce::PopupMenu& menu, const juce::String& text)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == text)
                return it.getItem();
        return juce::PopupMenu::Item();
    };
    auto menu = vt::window::editorMenu (rig.processor);
    EXPECT_FALSE (findItem (menu, "Side drive: 0 dB").isEnabled);
    findItem (menu, "Mid/Side").action();
    EXPECT_TRUE (rig.processor.stereoChoices().midSide);
    menu = vt::window::editorMenu (rig.processor);
    const auto drive = findItem (menu, "Side drive: 0 dB");
    ASSERT_TRUE (drive.isEnabled);
    ASSERT_NE (drive.subMenu, nullptr);
    int steps = 0;
    for (juce::PopupMenu::MenuItemIterator it (*drive.subMenu); it.next();)
        ++steps;
    EXPECT_EQ (steps, 19); // +6 ... -12 dB in steps of 1
    findItem (*drive.subMenu, "-7 dB").action();
    EXPECT_EQ (rig.processor.stereoChoices().sideDriveDb, -7.0f);
    findItem (vt::window::editorMenu (rig.processor), "Bands: linked").action();
    EXPECT_TRUE (rig.processor.stereoChoices().linkedBands);
    EXPECT_EQ (rig.processor.getLatencySamples(), 60);

    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");
    EXPECT_EQ (vt::window::pathsMark (4, 4, false, midSide()), "M/S");
    EXPECT_EQ (vt::window::pathsMark (4, 4, false, midSide (-7.0f, true)), "M/S SIDE -7 dB" + dot + "LINKED");
    EXPECT_EQ (vt::window::pathsMark (16, 4, true, midSide (3.0f)), "16x" + dot + "TRUE PEAK" + dot + "M/S SIDE +3 dB");
    EXPECT_EQ (vt::window::pathsMark (4, 4, false, { false, -7.0f, false }), ""); // side drive waits for M/S
}

// Switched from another thread while audio plays (as the menu does it), every choice swaps
// the paths between two blocks: nothing is allocated on the audio thread, every block is finite
// and held to the ceiling, and the latency stays what it was.
TEST (StereoChoices, SwitchWhileAudioPlays)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    const auto material = loudMaterial (rate, 1.0);
    ASSERT_GT (material.getNumSamples(), 0) << "no material";
    EngineRig rig;
    rig.clipHard (-1.0f, "Multiband");
    rig.prepare (rate, block);
    const int latency = rig.processor.getLatencySamples();
    const float ceiling = juce::Decibels::decibelsToGain (-1.0f) * 1.00001f;
    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 }, bad { 0 };
    std::atomic<long> allocations { 0 };

    std::thread audio (
        [&]
        {
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer (2, block);
        for (int at = 0; ! done; at = (at + block) % (material.getNumSamples() - block))
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, material, ch, at, block);
            allocations += allocationsOfABlock (rig.processor, buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                {
                    const float v = buffer.getSample (ch, i);
                    bad += std::isfinite (v) && std::abs (v) <= ceiling ? 0 : 1;
                }
            ++blocks;
        }
    });

    for (const auto& choice : { midSide(), midSide (-12.0f), midSide (6.0f, true), linkedBands(), StereoChoices {} })
    {
        waitUntilPlayed (blocks, 8);
        rig.processor.setStereoChoices (choice);
        EXPECT_EQ (rig.processor.getLatencySamples(), latency);
        const int until = blocks + 8;
        waitUntilPlayed (blocks, until);
    }
    done = true;
    audio.join();
    EXPECT_EQ (bad, 0);
    if (CountAllocations::available())
    {
        EXPECT_EQ (allocations, 0);
    }
}

// The render tool's settings are the plug-in's choices: its render is what the plug-in plays
// offline with them, at 4x and at 16x; --help lists them, and it refuses what is out of range.
TEST_F (RenderTool, StereoChoicesAreThePluginsOffline)
{
    const double rate = 48000.0;
    const auto input = loudMaterial (rate, 1.5);
    ASSERT_GT (input.getNumSamples(), 0) << "no material";
    const int n = input.getNumSamples();
    const auto in = dir.getChildFile ("master.wav");
    writeAudio (in, input, rate, juce::WavAudioFormat(), 32);
    struct Case
    {
        const char* mode;
        juce::StringArray words;
        StereoChoices choice;
        int oversampling;
    };
    for (const auto& c :
         { Case { "Full", { "channels=MS", "side-drive=-6" }, midSide (-6.0f), 4 },
           Case { "Multiband", { "bands=linked" }, linkedBands(), 4 },
           Case { "Multiband", { "channels=ms", "side-drive=4", "bands=Linked" }, midSide (4.0f, true), 16 } })
    {
        SCOPED_TRACE (c.words.joinIntoString (" ") + " at " + juce::String (c.oversampling) + "x");
        const auto out = dir.getChildFile ("tool.wav");
        juce::StringArray args { in.getFullPathName(),
                                 out.getFullPathName(),
                                 "drive=9",
                                 "ceiling=-1",
                                 "match=Off",
                                 juce::String ("mode=") + c.mode,
                                 "--float",
                                 "--oversampling",
                                 juce::String (c.oversampling) };
        args.addArray (c.words);
        const auto r = runTool (args);
        ASSERT_EQ (r.exitCode, 0) << r.output;
        const auto tool = readAudio (out);
        ASSERT_EQ (tool.getNumSamples(), n);

        EngineRig rig;
        rig.clipHard (-1.0f, c.mode);
        rig.processor.setEngineOptions ({ c.oversampling, false });
        rig.processor.setStereoChoices (c.choice);
        rig.prepare (rate, 512);
        const int latency = rig.processor.getLatencySamples();
        const auto heard = rig.play (padded (input, latency), 512, true);
        EXPECT_LE (largestDifference (heard, latency, tool, n), 1e-6f);
    }

    const auto help = runTool ({ "--help" });
    EXPECT_TRUE (help.output.contains ("channels=LR|MS")) << help.output;
    EXPECT_TRUE (help.output.contains ("side-drive=-12 ... 6 dB"));
    EXPECT_TRUE (help.output.contains ("bands=Independent|Linked"));
    for (const char* wrong : { "channels=mid", "side-drive=-13", "side-drive=x", "bands=on" })
    {
        const auto refused = runTool ({ demo.getFullPathName(), path ("out.wav"), wrong });
        EXPECT_NE (refused.exitCode, 0) << wrong;
        EXPECT_TRUE (refused.output.contains (juce::String (wrong).upToFirstOccurrenceOf ("=", false, false)))
            << refused.output;
    }
}
