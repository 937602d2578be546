#pragma once

#include "LookaheadGain.h"
#include "OverShaping.h"
#include "WholeSampleDelay.h"

#include <array>

#include <vector>

namespace vt
{

// Holds every sample at or below a ceiling with a look-ahead gain instead of a clamp.
//
// A clamp at the host rate cuts the overshoot that band-limiting puts around clipped peaks,
// and every cut folds new harmonics back into the audible band. This stage takes it down
// without folding anything:
// - a lone over (a transient's) loses its tip, by up to 3 dB, to a band-limited pulse
//   subtracted around it in the channel that is over: nothing above the band, next to no
//   loudness;
// - overs that keep coming (a held tone's, where a pulse per cycle would be a distortion of
//   its own) and whatever the pulses leave go to a gain: across the look-ahead before each over
//   it falls along a straight line, it holds while overs keep coming and then recovers. On a
//   sustained tone the gain settles on one value, which changes the level and adds nothing
//   else. One gain serves every channel, so the stereo image does not move.
// Where no sample is over, it is a pure delay, bit for bit.
class CeilingLimiter
{
public:
    struct Settings
    {
        double lookaheadMs = 1.5; // the gain's fall before each over
        double runGapMs = 5.0; // overs closer than this form a run
        double sustainedMs = 30.0; // a run longer than this is a held tone's: no pulses
        double holdMs = 50.0; // a held tone's requirement stays in force this long
        double releaseMs = 10.0; // time constant of the recovery
    };

    static constexpr int kMaxChannels = WholeSampleDelay::kMaxChannels;

    // Allocates; starts from silence.
    void prepare (int channels, double sampleRate, const Settings& settings);
    void prepare (int channels, double sampleRate);
    void reset() noexcept;

    // How far the output lags the input, in samples.
    int latencySamples() const noexcept { return kWindow + lookahead - 1; }

    // Limits n samples of each channel in place. ceilings holds the ceiling for each of the n
    // samples (linear, above 0); nullptr means no ceiling for this call: the stage only delays
    // the audio and lets its gain recover.
    void process (float* const* samples, int numChannels, int n, const float* ceilings) noexcept;

    // The least gain applied since preparation or reset, in dB (0 when it never acted).
    float largestReductionDb() const noexcept;

private:
    static constexpr int kPulseReach = 16;
    static constexpr int kWindow = 2 * kPulseReach + 1; // the pulses' window
    // The window slides along a longer buffer and moves back to its start only at the end.
    static constexpr int kWindowBuffer = 8 * kWindow;

    std::array<float, kWindow> pulse {};
    std::array<std::vector<float>, kMaxChannels> shaping; // the pulses' window per channel, from shapingPos
    std::vector<float> shapingCeilings; // each sample's ceiling, alike
    int shapingPos = 0;
    OverRuns runs;

    int channels = 1, lookahead = 1;
    long long step = 0;
    LookaheadGain gain;
    WholeSampleDelay audio; // the samples, delayed by the gain's look-ahead
    WholeSampleDelay ceilingAt; // each sample's ceiling, delayed alike (channel 0)

    // The stages take this many steps at a time, one after the other.
    static constexpr int kChunk = 64;
    // What the pulses' stage hands on per step: the gain it requires, whether it belongs to a
    // held tone's run, whether it has no ceiling, and its ceiling; then the gain.
    std::array<float, kChunk> required {}, ceilingsLeft {}, gains {};
    std::array<bool, kChunk> sustainedAt {}, liftedAt {};

    void placePulses (float* const* chunk, int count, int n, const float* ceilings) noexcept;
    void applyGain (float* const* chunk, int count, int n) noexcept;
    // Takes the sample in the middle of the channel's window down to its ceiling with a pulse,
    // unless it belongs to a sustained run.
    void shapeMiddle (float* windowStart, float ceiling, int channel) noexcept;
};

} // namespace vt
