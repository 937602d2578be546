#pragma once

// The demo song driven far into a hard clip: the material whose peaks sit between the samples.

#include "tools/DemoSignal.h"

inline juce::AudioBuffer<float> clippedSong (double rate, double seconds)
{
    auto b = vt::makeSongDemo (rate, seconds);
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (ch, i, juce::jlimit (-0.89f, 0.89f, 4.0f * b.getSample (ch, i)));
    return b;
}
