#pragma once

#include <array>

namespace vt
{

// The band-limited waveform between two samples, rebuilt a quarter, a half and three quarters
// of a sample after the first from kHalfTaps samples either side, with a Kaiser-windowed sinc:
// flat nearly up to the Nyquist rate, where clipped material and codecs' noise have their
// overs (a BS.1770 meter's 49 taps and the oversampler's half-band filters fall short there).
class LongInterpolator
{
public:
    static constexpr int kHalfTaps = 64;
    static constexpr int kTaps = 2 * kHalfTaps;

    LongInterpolator();

    // The three points between x[kHalfTaps - 1] and x[kHalfTaps] of one or two signals (y and
    // outY: nullptr for one); x and y hold kTaps samples, oldest first. vectorised off: the
    // plain loops; wideRegisters off: four-wide vectors even where eight-wide ones exist (the
    // sums are the same, bit for bit).
    void between (const float* x, const float* y, float* outX, float* outY, bool vectorised = true,
                  bool wideRegisters = true) const noexcept;

    // The three points of n windows of one signal side by side, window j holding x[j] ...
    // x[j + kTaps - 1]: what between() gives for each window, bit for bit, in a fraction of its
    // time (the windows share the taps' loads).
    void betweenRun (const float* x, int n, float (*out)[3], bool wideRegisters = true) const noexcept;

    // The same for up to kMostWindows windows at once (count of them, each kTaps samples), each
    // read as the two-signal call reads it, to the bit: several side by side share the taps'
    // loads and keep the adders busy. Point p of window w goes to rows[p][w]; each row has room
    // for kMostWindows.
    static constexpr int kMostWindows = 4;
    void between (const float* const* windows, int count, float* const* rows, bool vectorised = true,
                  bool wideRegisters = true) const noexcept;

private:
    // Aligned, so that no load of the taps straddles two cache lines.
    alignas (32) std::array<std::array<float, kTaps>, 3> phases {};
    bool wide = false; // the processor has eight-wide vectors and the four-wide path adds as they do
};

// The largest magnitude among v[1] ... v[4], four points of a waveform oversampled 4x (v[0] and
// v[5] their neighbours), each taken as the top of the parabola through it and its neighbours
// where it is a local extreme. The top is held to 1.5 times the largest of the three points, so
// where 1.5 times the largest of all six is at or under `floor`, so is every top: then the
// largest point is given without them (a caller that needs only what exceeds a level).
float peakWithParabolas (const float (&v)[6], float floor = 0.0f) noexcept;

} // namespace vt
