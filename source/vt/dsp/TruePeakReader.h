#pragma once

#include "LongInterpolator.h"

#include <vector>

namespace vt
{

// The true peak read closely, for measuring rather than limiting: each channel rebuilt at 4x
// with the long interpolator and every local extreme refined by a parabola, which reads within
// a few hundredths of a decibel of a 16x reconstruction, where a BS.1770 meter's 4x reading
// may fall a few tenths short (a codec's bursts near the Nyquist rate) or read over.
//
// The reading of a sample needs kHalfTaps samples after it: each call reads the samples that
// came kLatency samples before the ones it was given.
class TruePeakReader
{
public:
    static constexpr int kMaxChannels = 2;
    static constexpr int kLatency = LongInterpolator::kHalfTaps;

    // Allocates; starts from silence.
    void prepare (int channels);
    void reset() noexcept;

    struct Reading
    {
        float peak = 0.0f; // linear, the largest magnitude at and between the samples read
        int at = 0; // which sample read it, counted from the first one given to this call
            // (so kLatency before it: it may be negative)
    };

    // Takes n samples of each channel (samples nullptr: silence). Where the reading would not exceed `floor` (linear), it
    // is not refined: the result is then at most `floor`, which a caller that only needs the
    // peaks above some level can pass to save most of the work.
    Reading process (const float* const* samples, int n, float floor = 0.0f) noexcept;
    // The last kLatency samples' reading: as if silence followed.
    Reading finish (float floor = 0.0f) noexcept;

    bool vectorised = true;

private:
    // Samples read in one go: each channel's line holds the kTaps - 1 samples before them, then them.
    static constexpr int kRun = 256;
    LongInterpolator interpolator;
    int channels = 0;
    std::vector<std::vector<float>> line; // per channel
    float points[kMaxChannels][kRun][3] {}; // per channel, the run's interpolations
    float before[kMaxChannels][2] {}; // the last two oversampled values, for the parabolas

    Reading run (const float* const* samples, int n, float floor) noexcept;
};

} // namespace vt
