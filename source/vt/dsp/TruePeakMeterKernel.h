#pragma once

#include <array>

namespace vt
{

// How a BS.1770 meter reads the peak between the samples: the signal upsampled 4x below
// 96 kHz, 2x below 192 kHz and not at all above, through the 49-tap Hann-windowed sinc that the
// common reference meter (libebur128) uses. The inter-sample peak reader filters whole blocks
// with these taps; the true-peak limiter reads the points between one pair of samples at a
// time, and only where they could be over its limit. Both take the rule and the taps from here,
// so that what the one measures is what the other holds.
class TruePeakMeterKernel
{
public:
    static constexpr int kTaps = 49; // at the upsampled rate
    static constexpr int kHalfTaps = kTaps / 2;

    // The meter's upsampling factor at this rate: 4, 2 or 1.
    static int upsamplingAt (double sampleRate) noexcept;

    // The filter's tap d / factor samples from its centre (0 beyond kHalfTaps, and where it is
    // zero but for rounding).
    static float tap (int d, int factor) noexcept;

    // The readings between x[kReach] and x[kReach + 1], from the kWindow samples x[0 ...]: the
    // taps reach kHalfTaps / factor samples either side of a point, padded with zeros to a
    // whole number of vectors.
    static constexpr int kReach = 13;
    static constexpr int kWindow = 32;

    void prepare (double sampleRate);
    int upsampling() const noexcept { return factor; }

    // The largest magnitude among the points the meter reads between x[kReach] and the next
    // sample (0 where it reads none). vectorised off: the plain loop.
    float peakBetween (const float* x, bool vectorised) const noexcept;

    // For each j < n: where the points after x[j + kReach] could be over limits[j] (as a bound
    // from the largest sample of their window shows), peaks[j] becomes the larger of itself and
    // their reading. x holds n + kWindow - 1 samples.
    void judge (const float* x, int n, const float* limits, float* peaks, bool vectorised) const noexcept;

private:
    // The F - 1 points between two samples (the first of its F points is the sample itself),
    // the tap for x[k] at phases[p - 1][k].
    std::array<std::array<float, kWindow>, 3> phases {};
    int factor = 4;
    float gain = 1.0f; // the most any of its readings exceeds the largest sample it reads
};

} // namespace vt
