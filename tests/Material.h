#pragma once

// Loud program material from real recordings (drums, piano, bass and strings from a sampled
// General MIDI set), made at build time at 44.1 and 48 kHz, peaking at -1 dBFS.

#include "BuildPaths.h"

#include <juce_audio_formats/juce_audio_formats.h>

inline juce::AudioBuffer<float> loudMaterial (double rate, double seconds)
{
    const auto file = juce::File (VT_MATERIAL_DIR).getChildFile ("song-" + juce::String ((int) rate) + ".wav");
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    const int n = (int) std::min<juce::int64> (reader->lengthInSamples, (juce::int64) (seconds * rate));
    juce::AudioBuffer<float> b ((int) reader->numChannels, n);
    reader->read (&b, 0, n, 0, true, true);
    return b;
}
