#pragma once

namespace vt
{

// The half-band stages' symmetric sums eight outputs at a time, for processors that have
// eight-wide registers (AVX on x86-64), built on their own so the rest stays runnable on any
// x86-64. Each lane adds its taps in the order the four-wide and the plain loops do, so the
// sums are theirs to the bit.

// Runs where wideSumsAvailable() (WideSums.h) says the processor has them.
// sums[i] = (x[i] + x[i + half]) t0 + (x[i + 1] + x[i + half - 1]) t1 + ... for i from 0 in
// steps of eight while a whole step fits in n; returns how many sums it wrote (0 in a build
// without the eight-wide code).
int halfBandSumsWide (const float* x, int half, const float* taps, int numTaps, float* sums, int n) noexcept;

} // namespace vt
