#pragma once

namespace vt
{

// Eight-wide sums for processors that have them (AVX on x86-64), built on their own so the
// rest stays runnable on any x86-64. The eight lanes hold what two four-wide accumulators
// hold when they take turns over the taps, lane for lane, so the results are bit for bit
// those of the four-wide loops they stand in for.

// True where this processor runs the eight-wide code.
bool wideSumsAvailable() noexcept;

// For each of `count` signals (x[0], x[1]) and each of three tap sets (taps[0..2], `length`
// long, a multiple of 8): lane l of sums[signal][set] is the sum over k = l, l + 8, l + 16, ...
// of taps[set][k] * x[signal][k], added in that order.
void wideSums (const float* const* taps, const float* const* x, int count, int length, float (*sums)[3][8]) noexcept;

} // namespace vt
