#pragma once

#include "Processor/ClipperProcessor.h"
#include "Processor/presets/SetParameter.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <thread>

// A processor with helpers to set parameters and push audio through it the way a host does.
struct EngineRig
{
    ClipperProcessor processor;

    void set (const char* id, float value) { vt::presets::setParameter (processor.apvts, id, value); }

    void prepare (double rate = 48000.0, int block = 512) { processor.prepareToPlay (rate, block); }

    // Drive 9 dB into a ceiling, match off: program material clipped hard, the ceiling the output's.
    void clipHard (float ceilingDb, const char* mode = "Full")
    {
        set ("drive", 9.0f);
        set ("ceiling", ceilingDb);
        set ("match", 0.0f);
        set ("mode", juce::String (mode) == "Multiband" ? 1.0f : 0.0f);
    }

    // The input played in host blocks, live or as the host renders offline: the output.
    juce::AudioBuffer<float> play (const juce::AudioBuffer<float>& input, int hostBlock, bool offline = false)
    {
        auto out = input;
        processor.setNonRealtime (offline);
        run (out, hostBlock);
        return out;
    }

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

// One block as the plug-in wrappers call processBlock, under the callback lock (a host that
// renders offline says so first, where asked): how many samples came out not finite.
inline int playAsAWrapper (ClipperProcessor& processor, juce::AudioBuffer<float>& block, juce::MidiBuffer& midi,
                           std::optional<bool> offline = {})
{
    {
        const juce::ScopedLock lock (processor.getCallbackLock());
        if (offline.has_value())
            processor.setNonRealtime (*offline);
        processor.processBlock (block, midi);
    }
    int unfinite = 0;
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        for (int i = 0; i < block.getNumSamples(); ++i)
            unfinite += ! std::isfinite (block.getSample (ch, i));
    return unfinite;
}

// Waits until an audio thread counting its blocks in `blocks` has played `count` in all.
inline void waitUntilPlayed (const std::atomic<int>& blocks, int count)
{
    while (blocks.load() < count)
        std::this_thread::yield();
}

// The input with `extra` samples of silence after it, for what the latency holds back.
inline juce::AudioBuffer<float> padded (const juce::AudioBuffer<float>& input, int extra)
{
    juce::AudioBuffer<float> b (input.getNumChannels(), input.getNumSamples() + extra);
    b.clear();
    for (int ch = 0; ch < input.getNumChannels(); ++ch)
        b.copyFrom (ch, 0, input, ch, 0, input.getNumSamples());
    return b;
}

// Samples [from, from + count) of a against b's first count samples: the largest difference.
// The buffer's samples from `from` on: a render with its leading latency left out.
inline juce::AudioBuffer<float> tail (const juce::AudioBuffer<float>& b, int from)
{
    juce::AudioBuffer<float> t (b.getNumChannels(), b.getNumSamples() - from);
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        t.copyFrom (ch, 0, b, ch, from, t.getNumSamples());
    return t;
}

inline float largestDifference (const juce::AudioBuffer<float>& a, int from, const juce::AudioBuffer<float>& b,
                                int count)
{
    float worst = 0.0f;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < count; ++i)
            worst = std::max (worst, std::abs (a.getSample (ch, from + i) - b.getSample (ch, i)));
    return worst;
}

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
