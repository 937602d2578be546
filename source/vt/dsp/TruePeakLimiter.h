#pragma once

#include "LongInterpolator.h"
#include "LookaheadGain.h"
#include "OverShaping.h"
#include "TruePeakMeterKernel.h"
#include "WholeSampleDelay.h"

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

namespace vt
{

// A look-ahead limiter that holds the peaks *between* the samples (the true peak, as a
// converter or an encoder rebuilds the waveform) at or below a limit.
//
// The detector rebuilds the signal at four times the rate with a long windowed sinc (flat
// nearly up to the Nyquist rate, where clipped material and noise have their overs; the
// oversampler's half-band filters stop at 0.45 x the rate) and refines each local extreme by
// a parabola through its neighbours; it also reads the signal as a BS.1770 meter does.
//
// Each over is first taken down, by up to 3 dB, by subtracting a band-limited pulse centred on
// it from the channel that is over: that removes the peak and next to nothing else, so it
// costs far less loudness than a gain would. A gain then holds whatever is left; one gain
// serves every channel, so the stereo image does not move. Before an over the gain falls
// along a straight line across the look-ahead; after it, it holds for the look-ahead and
// recovers exponentially with the release time. Where the signal stays below the limit
// nothing is changed: a pure delay. With runs set, overs that keep coming (a held tone's) are
// left to the gain alone, which holds what they require and so settles on one value.
class TruePeakLimiter
{
public:
    struct Settings
    {
        double limitDb = -1.0; // dBTP
        double lookaheadMs = 0.5; // the gain's fall before each over
        double releaseMs = 10.0; // time constant of the recovery
        // Sustained material: overs that keep coming less than runGapMs apart for longer than
        // sustainedMs get no pulses (a pulse per cycle of a held tone is a distortion of its
        // own), and the gain holds what they require for holdMs, so that on a steady tone it
        // settles and only changes the level. 0: pulses for every over, no hold.
        double runGapMs = 0.0;
        double sustainedMs = 0.0;
        double holdMs = 0.0;
        // Off: the gain alone holds the limit, across the whole band. A lossy codec's low-pass
        // takes the pulses' high frequencies away again and, with them, what they took off.
        bool pulses = true;
    };

    static constexpr int kMaxChannels = WholeSampleDelay::kMaxChannels;

    // Allocates; starts from silence. Blocks of any length follow.
    void prepare (int channels, double sampleRate, const Settings& settings);
    void reset() noexcept;

    // How far the output lags the input, in samples.
    int latencySamples() const noexcept { return delay + kShapingLength; }

    // Limits n samples of each channel in place. The samples must be finite: the clipper before
    // it repairs whatever its own input holds. limits: each sample's own limit (linear, as the
    // settings' limitDb would give it; infinity where nothing is to be held), for a limit that
    // moves; nullptr: the settings' limit.
    void process (float* const* samples, int numChannels, int n, const float* limits = nullptr) noexcept;

    // The least gain applied since preparation or reset, in dB (0 when it never acted).
    float largestReductionDb() const noexcept;

    // The interpolator reads this many samples either side: shorter kernels fall short of the
    // ideal reconstruction near the Nyquist rate, where clipping puts its overs.
    static constexpr int kHalfTaps = LongInterpolator::kHalfTaps;

    // Off: the plain loops the vector ones must agree with.
    bool vectorised = true;
    // Off: four-wide vectors even where the processor has eight-wide ones (their sums are the
    // same, bit for bit).
    bool wideRegisters = true;
    // Off: the detector reads every point itself, as it does where a pulse intervened.
    bool reusesEarlyReadings = true;

private:
    static constexpr int kPulseReach = 16;
    static constexpr int kShapingLength = 2 * kHalfTaps + kPulseReach + 1;
    // The pulses' window slides along a longer buffer and moves back to its start only when it
    // reaches the end.
    static constexpr int kShapingBuffer = 8 * kShapingLength;
    // Each stage (the pulses, the detector, the gain) takes this many steps at a time before
    // the next takes them: each keeps its own state in registers and its sums side by side.
    static constexpr int kChunk = 128;

    LongInterpolator interpolator; // the three points between two samples
    // The short interpolator of the usual BS.1770 meters, whose gain near the Nyquist rate
    // reads clipped material higher than the waveform is: the limit holds for their readings too.
    TruePeakMeterKernel meter;
    // A band-limited pulse centred 0, 1/4, 1/2 and 3/4 of a sample after its middle tap.
    std::array<std::array<float, 2 * kPulseReach + 1>, 4> pulses {};

    std::vector<std::vector<float>> shaping; // per channel: the pulses' window, oldest first, from shapingPos
    int shapingPos = 0;
    // The last chunk placed a pulse: this one reads each step's points as it comes (with the
    // next step's), not all of them at once, since a pulse makes the later ones stale.
    bool pulsedLately = false;
    // Per channel, within a chunk: the steps up to which the points are read already and no
    // pulse has changed their neighbourhood since.
    using ReadUntil = std::array<int, kMaxChannels>;
    // The chunk's points as the pulses' stage reads them, per channel and point, and the limit
    // each step's middle sample came in with.
    // (With room for the rows of a last few windows read together.)
    std::array<std::array<std::array<float, kChunk + LongInterpolator::kMostWindows>, 3>, kMaxChannels> chunkPoints {};
    std::array<float, kChunk> shapingLimits {};

    // The pulses' stage reads the points between the samples kShapingLength samples before the
    // detector does; where no pulse changed their neighbourhood since, its reading is the
    // detector's, sum for sum, and the detector takes it instead of reading again.
    static constexpr int kRemembered = 512;
    static_assert (kRemembered > kShapingLength + kChunk, "a reading must outlive its way to the detector");
    struct Early
    {
        // Each step's three points, by the step they were read at.
        std::array<std::array<float, kRemembered>, 3> points {};
        std::array<long long, kRemembered> pulsesBefore {}; // pulses placed before each step
        long long pulses = 0;
    };
    std::vector<Early> early; // per channel
    long long step = 0; // samples processed since preparation or reset (the chunk's first)
    // Per channel: the detector's input, the kTaps samples before the chunk and then the chunk's.
    std::vector<std::vector<float>> detectorInput;
    float headroom = 1.0f; // the factor the headroom takes off a limit
    float limit = 1.0f; // the settings' limit, with the headroom taken off
    // Each sample's limit, with the headroom, by the step at which it came in: the pulses and
    // the detector reach it later, each at its own distance.
    static constexpr int kLimitSteps = 512;
    static_assert (kLimitSteps > kShapingLength + kHalfTaps + kChunk, "a limit must outlive its way to the detector");
    std::array<float, kLimitSteps> limitAt {};
    bool pulsesOn = true;
    int lookahead = 1, delay = 0;
    OverRuns runs;

    // What the chunk's steps hand on from the detector's reading to its judging, per channel:
    // the sample and the three points after it (values[0 ... 3]), step j at j + 1, and at 0 the
    // step before the chunk (whose last two points the parabolas need).
    struct Detected
    {
        std::array<std::array<float, kChunk + 1>, 4> values {};
    };
    std::array<Detected, kMaxChannels> detected {};
    // Per step: the limit the detector holds, the largest reading over it, the requirement,
    // the hold and the gain.
    std::array<float, kChunk> detectorLimits {}, overLimit {}, required {}, gains {};
    std::array<bool, kChunk> sustainedAt {}, liftedAt {};

    LookaheadGain gain;

    WholeSampleDelay line; // the audio, delayed by `delay`

    float limitAtStep (long long at) const noexcept { return limitAt[(size_t) (at & (kLimitSteps - 1))]; }
    void takeLimits (const float* limits, int n) noexcept;
    void readWindows (const float* const* windows, int count,
                      float (*points)[LongInterpolator::kMostWindows]) const noexcept;
    void applyGain (float* const* chunk, int channels, int n) noexcept;
    void keepDetectorPast (int channels, int n) noexcept;
    // The pulses' stage (TruePeakLimiterPulses.cpp).
    void placePulses (float* const* chunk, int channels, int n) noexcept;
    void readChunkPoints (int channels, int n) noexcept;
    void readShapingPoints (int channels, int j, int n, ReadUntil& readUntil) noexcept;
    bool pulseWhereOver (int channels, int j, ReadUntil& readUntil) noexcept;
    int firstOver (int channels, int from, int n) const noexcept;
    void passUnder (int channels, int from, int to) noexcept;
    void finishStep (int channels, int j) noexcept;
    void rememberPoints (int channels, int n) noexcept;
    void keepPoints (const float* const* windows, const int* steps, const int* channels, int count) noexcept;
    // The detector (TruePeakLimiterDetector.cpp).
    void detectOvers (int channels, int n) noexcept;
    void readDetectorPoints (int channels, int n) noexcept;
    void judgeParabolas (int channel, int n) noexcept;
};

} // namespace vt
