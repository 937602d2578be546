#pragma once

// How far a clipper moves a stereo signal's image: what happens to the side, and how the level
// difference between the channels moves over time.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace vt::test
{

// The output's side less the input's, over the input's side, in dB (both as long as the shorter).
inline double sideErrorDb (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output)
{
    const int n = std::min (input.getNumSamples(), output.getNumSamples());
    double error = 0.0, side = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double in = 0.5 * ((double) input.getSample (0, i) - input.getSample (1, i));
        const double out = 0.5 * ((double) output.getSample (0, i) - output.getSample (1, i));
        error += (out - in) * (out - in);
        side += in * in;
    }
    return 10.0 * std::log10 (error / side);
}

// The material's mid at half its level in both channels, and on the left a kick (a 55 Hz
// thump falling from 150 Hz, 0.9 peak) every half second.
inline juce::AudioBuffer<float> kickLeftOverCentredMix (const juce::AudioBuffer<float>& material, double rate)
{
    auto b = material;
    const int period = (int) (0.5 * rate);
    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        const float mid = 0.25f * (material.getSample (0, i) + material.getSample (1, i));
        const double t = (double) (i % period) / rate;
        const double phase = 2.0 * M_PI * (55.0 * t + (150.0 - 55.0) * 0.03 * (1.0 - std::exp (-t / 0.03)));
        const float kick = 0.9f * (float) (std::exp (-t / 0.12) * std::sin (phase));
        b.setSample (0, i, mid + kick);
        b.setSample (1, i, mid);
    }
    return b;
}

// Over windows of 10 ms: the output's level difference between left and right less the input's,
// in dB, as a root mean square over the windows where both channels sound.
inline double levelDifferenceMovementDb (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                                         double rate)
{
    const int window = (int) (0.01 * rate);
    const int n = std::min (input.getNumSamples(), output.getNumSamples());
    auto rms = [window] (const juce::AudioBuffer<float>& b, int ch, int from)
    { return (double) b.getRMSLevel (ch, from, window); };
    double sum = 0.0;
    int windows = 0;
    for (int from = 0; from + window <= n; from += window)
    {
        const double inL = rms (input, 0, from), inR = rms (input, 1, from);
        const double outL = rms (output, 0, from), outR = rms (output, 1, from);
        if (std::min ({ inL, inR, outL, outR }) < 1e-4)
            continue;
        const double moved = 20.0 * std::log10 ((outL / outR) / (inL / inR));
        sum += moved * moved;
        ++windows;
    }
    return windows > 0 ? std::sqrt (sum / windows) : 0.0;
}

} // namespace vt::test
