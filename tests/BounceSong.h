#pragma once

#include "EngineRig.h"
#include "Material.h"
#include "RenderToolRig.h"

// A song from real recordings and a second of silence after it (so that every reading of what
// follows the clipper is in), written to `file` as 32-bit float: what the render tool renders and
// the plug-in bounces, each clipped with drive 9 into -1 dB (renderArguments, EngineRig::clipHard).
inline juce::AudioBuffer<float> writeBounceSong (const juce::File& file, double rate)
{
    const auto song = loudMaterial (rate, 5.0);
    EXPECT_GT (song.getNumSamples(), 0);
    auto master = padded (song, (int) rate);
    writeAudio (file, master, rate, juce::WavAudioFormat(), 32);
    return master;
}

// The tool's arguments for that song: drive 9 into -1 dB, written as float, then `more`.
inline juce::StringArray renderArguments (const juce::File& song, const juce::String& output,
                                          const juce::StringArray& more)
{
    juce::StringArray args { song.getFullPathName(), output, "drive=9", "ceiling=-1", "match=Off", "--float" };
    args.addArray (more);
    return args;
}

// The render tool's rig with that song written as song.wav at 44.1 kHz.
struct BounceSong : RenderTool
{
    static constexpr double rate = 44100.0;
    juce::File in;
    juce::AudioBuffer<float> master;

    void SetUp() override
    {
        RenderTool::SetUp();
        in = dir.getChildFile ("song.wav");
        master = writeBounceSong (in, rate);
    }

    // A folder for what the tool writes beside its output.
    juce::File folder (const char* name) const
    {
        const auto made = dir.getChildFile (name);
        EXPECT_TRUE (made.createDirectory());
        return made;
    }
};
