#pragma once

// The plug-in's output as heard, reduced to a digest: program material in both modes, with the
// ramps moving, a bypass fade and odd block sizes. Kept apart so that the digests can be taken
// from any build of the plug-in.
#include "EngineRig.h"

#include <cstring>

namespace asheard
{
struct Case
{
    double rate;
    int hostBlock;
    bool multiband, match;
    float mix;
};

inline const Case kCases[] = {
    { 48000.0, 512, false, true, 100.0f },
    { 48000.0, 100, true, false, 100.0f },
    { 44100.0, 64, false, false, 70.0f },
    { 96000.0, 700, true, true, 70.0f },
};

inline juce::String digestOf (const Case& c, int* latency = nullptr)
{
    EngineRig rig;
    rig.set ("ceiling", -3.0f);
    rig.set ("mode", c.multiband ? 1.0f : 0.0f);
    rig.set ("match", c.match ? 1.0f : 0.0f);
    rig.set ("mix", c.mix);
    rig.prepare (c.rate, 512);
    if (latency != nullptr)
        *latency = rig.processor.getLatencySamples();

    auto audio = sine (2, 24000, 0.6f, 110.0, c.rate);
    const auto hiss = noise (2, 24000, 0.5f, 7);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 8000; i < 12000; ++i)
            audio.addSample (ch, i, hiss.getSample (ch, i));

    juce::MidiBuffer midi;
    for (int offset = 0, k = 0; offset < audio.getNumSamples(); offset += c.hostBlock, ++k)
    {
        rig.set ("drive", 6.0f + (float) (k % 5)); // ramps that move
        rig.set ("bypass", k == 20 ? 1.0f : 0.0f);
        const int n = std::min (c.hostBlock, audio.getNumSamples() - offset);
        juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, offset, n);
        rig.processor.processBlock (view, midi);
    }
    juce::uint64 h = 14695981039346656037ull;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            juce::uint32 bits;
            const float v = audio.getSample (ch, i);
            std::memcpy (&bits, &v, sizeof bits);
            for (int b = 0; b < 4; ++b)
                h = (h ^ ((bits >> (8 * b)) & 0xff)) * 1099511628211ull;
        }
    return juce::String::toHexString ((juce::int64) h).paddedLeft ('0', 16);
}
} // namespace asheard
