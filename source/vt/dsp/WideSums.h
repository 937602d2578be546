#pragma once

namespace vt
{

// Eight-wide sums for processors that have them (AVX on x86-64), built on their own so the
// rest stays runnable on any x86-64. The eight lanes hold what two four-wide accumulators
// hold when they take turns over the taps, lane for lane, so the results are bit for bit
// those of the four-wide loops they stand in for.

// True where this processor runs the eight-wide code.
bool wideSumsAvailable() noexcept;

// For each of `count` windows (1 ... 4, each `length` samples, a multiple of 8) and each of
// three tap sets: rows[set][window] is the sum over k of taps[set][k] * windows[window][k],
// lane l of eight summing k = l, l + 8, l + 16, ... in that order, then lanes l and l + 4
// added, then those four as SSE2's horizontal add does: (0 + 2) + (1 + 3). The windows share
// the taps' loads, and their sums, being independent, keep the adders busy. Each row has room
// for four: the windows short of four give 0 there.
void wideInterpolations (const float* const* taps, const float* const* windows, int count, int length,
                         float* const* rows) noexcept;

} // namespace vt
