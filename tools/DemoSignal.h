#pragma once

// Synthetic material with real peaks. The drum loop (drum-like transients over bass and
// noise) is what the render tool's demo, the benchmarks and the tests feed the clipper; the
// song (drums, bass and chords, mixed as a record is) is what the first demo and the
// screenshot show.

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

// Four bars at 120 BPM, A minor, F, C, G: kick with a beater's click, snare, hats, a saw bass
// and a pad of detuned saws, mixed so that no one instrument makes the peaks on its own, as
// on a finished mix. (Where one instrument alone makes a peak far over the ceiling, as the
// drum loop's kick does, Multiband mode takes that band all the way to its floor.)
inline juce::AudioBuffer<float> makeSongDemo (double sampleRate, double seconds, float peak = 0.98f)
{
    const int n = (int) std::lround (sampleRate * seconds);
    juce::AudioBuffer<float> out (2, n);
    std::mt19937 rng (20261217);
    std::normal_distribution<float> noise (0.0f, 1.0f);
    const double twoPi = 2.0 * M_PI, beat = 0.5;
    const double roots[4] = { 55.0, 43.654, 65.406, 48.999 };
    const double chords[4][3] = {
        { 220.0, 261.63, 329.63 }, { 174.61, 220.0, 261.63 }, { 196.0, 261.63, 329.63 }, { 196.0, 246.94, 293.66 }
    };
    // One-pole filter steps were tuned at 48 kHz; scaled so the sound is the same at any rate.
    const float at48 = (float) (48000.0 / sampleRate);
    float hatState = 0.0f, clickLow = 0.0f, bassLow1 = 0.0f, bassLow2 = 0.0f, padLowL = 0.0f, padLowR = 0.0f;
    float snarePrev = 0.0f;
    double bassPhase = 0.0, padPhase[3][2] {};
    for (int i = 0; i < n; ++i)
    {
        const double t = i / sampleRate;
        const int bar = (int) (t / (4.0 * beat)) % 4;
        const double inBeat = std::fmod (t, beat);
        const double inHalf = std::fmod (t + beat * 0.5, beat * 2.0);
        const double inEighth = std::fmod (t, beat * 0.5);

        // Kick: a falling sine and a short click of high-passed noise.
        const double kickFreq = 50.0 + 100.0 * std::exp (-inBeat * 35.0);
        const float body = (float) (std::sin (twoPi * kickFreq * inBeat) * std::exp (-inBeat * 10.0));
        const float w = noise (rng);
        clickLow += 0.35f * at48 * (w - clickLow);
        const float kick = 0.7f * body + 0.1f * (w - clickLow) * (float) std::exp (-inBeat * 700.0);

        // Snare on two and four: two tones and a burst of bright noise.
        const float snareEnv = inHalf < beat ? 0.0f : (float) std::exp (-(inHalf - beat) * 20.0);
        const float sn = noise (rng);
        const float snareHigh = sn - snarePrev;
        snarePrev = sn;
        const float snare = 0.3f * snareEnv
                            * (0.35f * (float) std::sin (twoPi * 185.0 * inHalf)
                               + 0.2f * (float) std::sin (twoPi * 330.0 * inHalf) + 0.45f * snareHigh);

        // Hats on every eighth.
        const float white = noise (rng);
        const float hat = 0.12f * (white - hatState) * (float) std::exp (-inEighth * 45.0);
        hatState = white;

        // Bass: the chord's root as a saw through two gentle low-passes.
        bassPhase += roots[bar] / sampleRate;
        bassPhase -= std::floor (bassPhase);
        bassLow1 += 0.04f * at48 * ((float) (2.0 * bassPhase - 1.0) - bassLow1);
        bassLow2 += 0.04f * at48 * (bassLow1 - bassLow2);
        const float bass = 0.3f * bassLow2 * (0.6f + 0.4f * (float) std::exp (-inBeat * 6.0));

        // Pad: the chord's three notes, a saw each side, detuned against each other.
        float padL = 0.0f, padR = 0.0f;
        for (int v = 0; v < 3; ++v)
            for (int side = 0; side < 2; ++side)
            {
                auto& phase = padPhase[v][side];
                phase += chords[bar][v] * (side == 0 ? 1.003 : 0.997) / sampleRate;
                phase -= std::floor (phase);
                (side == 0 ? padL : padR) += (float) (2.0 * phase - 1.0);
            }
        padLowL += 0.15f * at48 * (padL - padLowL);
        padLowR += 0.15f * at48 * (padR - padLowR);

        const float mono = kick + bass + 0.01f * noise (rng);
        out.setSample (0, i, mono + 0.9f * snare + 1.1f * hat + 0.3f * padLowL);
        out.setSample (1, i, mono + 0.8f * snare + 0.9f * hat + 0.3f * padLowR);
    }

    const float magnitude = out.getMagnitude (0, n);
    if (magnitude > 0.0f)
        out.applyGain (peak / magnitude);
    return out;
}

} // namespace vt
