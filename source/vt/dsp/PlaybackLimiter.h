#pragma once

#include "LookaheadGain.h"
#include "WholeSampleDelay.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace vt
{

// A streaming service's playback limiter: on sample values above a threshold, both channels
// turned down together. The gain falls along a straight line over the attack, ahead of the over
// (the audio is delayed by that much), so that no sample comes out above the threshold, and
// recovers exponentially with the release as its time constant.
class PlaybackLimiter
{
public:
    // Allocates: call before the audio runs.
    void prepare (double sampleRate, double thresholdDb, double attackMs, double releaseMs);
    void reset() noexcept;

    // What the look-ahead delays the audio by, in samples.
    int latencySamples() const noexcept { return delay; }

    // In place, on the first one or two channels.
    void process (juce::AudioBuffer<float>& buffer, int start, int count) noexcept;

    // The least gain given since preparation or reset, in dB (0 when it never acted).
    float largestReductionDb() const noexcept { return gain.largestReductionDb(); }

private:
    LookaheadGain gain;
    WholeSampleDelay lines;
    float threshold = 1.0f;
    int delay = 0;

    bool anyOver (const float* left, const float* right, int n) const noexcept;
};

} // namespace vt
