#pragma once

// A few seconds of drum-like transients over bass and noise, with real peaks: what the
// render tool's demo, the benchmarks and the tests feed the clipper.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <random>

namespace vt
{

inline juce::AudioBuffer<float> makeDemoSignal (double sampleRate, double seconds, float peak = 0.98f)
{
    const int n = (int) std::lround (sampleRate * seconds);
    juce::AudioBuffer<float> out (2, n);
    out.clear();
    std::mt19937 rng (20261216);
    std::normal_distribution<float> noise (0.0f, 1.0f);
    const double twoPi = 2.0 * M_PI;
    const double beat = 0.5; // seconds per beat: 120 BPM

    float hatState = 0.0f, bassPhase = 0.0f, bassLow = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / sampleRate;
        const double inBeat = std::fmod (t, beat);
        const double inHalf = std::fmod (t + beat * 0.5, beat * 2.0);
        const double inEighth = std::fmod (t, beat * 0.25);

        // Kick: a falling sine with a fast attack and a short body.
        const double kickFreq = 45.0 + 90.0 * std::exp (-inBeat * 30.0);
        const float kick = (float) (std::sin (twoPi * kickFreq * inBeat) * std::exp (-inBeat * 9.0));

        // Snare on beats two and four: tone plus a noise burst.
        const float snareEnv = inHalf < beat ? 0.0f : (float) std::exp (-(inHalf - beat) * 22.0);
        const float snare = snareEnv * (0.5f * (float) std::sin (twoPi * 190.0 * inHalf) + 0.6f * noise (rng));

        // Hats: high-passed noise, every eighth.
        const float white = noise (rng);
        const float high = white - hatState;
        hatState = white;
        const float hat = 0.25f * high * (float) std::exp (-inEighth * 60.0);

        // Bass: a low-passed saw at 55 Hz.
        bassPhase += (float) (55.0 / sampleRate);
        bassPhase -= std::floor (bassPhase);
        bassLow += 0.02f * ((2.0f * bassPhase - 1.0f) - bassLow);

        const float bed = 0.02f * noise (rng);
        const float mono = 0.9f * kick + 0.5f * bassLow + hat + bed;
        out.setSample (0, i, mono + 0.45f * snare);
        out.setSample (1, i, mono + 0.35f * snare + 0.02f * noise (rng));
    }

    const float magnitude = out.getMagnitude (0, n);
    if (magnitude > 0.0f)
        out.applyGain (peak / magnitude);
    return out;
}

} // namespace vt
