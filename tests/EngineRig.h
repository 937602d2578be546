#pragma once

#include "Processor/ClipperProcessor.h"
#include "Processor/SetParameter.h"

#include <functional>
#include <random>

// A processor with helpers to set parameters and push audio through it the way a host does.
struct EngineRig
{
    ClipperProcessor processor;

    void set (const char* id, float value) { vt::setParameter (processor.apvts, id, value); }

    void prepare (double rate = 48000.0, int block = 512) { processor.prepareToPlay (rate, block); }

    // Processes the whole buffer in host blocks of the given size.
    void run (juce::AudioBuffer<float>& buffer, int hostBlock)
    {
        juce::MidiBuffer midi;
        for (int offset = 0; offset < buffer.getNumSamples(); offset += hostBlock)
        {
            const int n = std::min (hostBlock, buffer.getNumSamples() - offset);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), offset, n);
            processor.processBlock (view, midi);
        }
    }
};

inline juce::AudioBuffer<float> makeSignal (int channels, int n, const std::function<float (int ch, int i)>& f)
{
    juce::AudioBuffer<float> b (channels, n);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < n; ++i)
            b.setSample (ch, i, f (ch, i));
    return b;
}

inline juce::AudioBuffer<float> sine (int channels, int n, float amplitude, double hz, double rate = 48000.0)
{
    return makeSignal (channels, n,
                       [=] (int ch, int i)
                       { return amplitude * (float) std::sin (2.0 * M_PI * hz * i / rate + ch * 0.3); });
}

inline juce::AudioBuffer<float> noise (int channels, int n, float amplitude, unsigned seed = 1)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-amplitude, amplitude);
    return makeSignal (channels, n, [&] (int, int) { return d (rng); });
}

// Program-like material that drive 9 into -3 dB clips: a low tone with a burst of noise on it.
inline juce::AudioBuffer<float> toneWithHiss (int n, double rate)
{
    auto b = sine (2, n, 0.6f, 110.0, rate);
    const auto hiss = noise (2, n, 0.5f, 7);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = n / 3; i < n / 2; ++i)
            b.addSample (ch, i, hiss.getSample (ch, i));
    return b;
}

inline juce::AudioBuffer<float> square (int channels, int n, float amplitude, int period)
{
    return makeSignal (channels, n, [=] (int, int i) { return (i / (period / 2)) % 2 ? -amplitude : amplitude; });
}
