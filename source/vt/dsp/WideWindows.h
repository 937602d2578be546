#pragma once

namespace vt
{

// Eight-wide sums over a run of windows that overlap (a signal read sample after sample), for
// processors with AVX, built on their own as WideSums is. Four windows go side by side, so that
// each tap's load serves them all and their sums do not wait on one another.

// For window j = x + j (j = 0 ... n - 1) and each of three tap sets (taps[0..2], `length`
// long, a multiple of 8): lane l of sums[j][set] is the sum over k = l, l + 8, l + 16, ... of
// taps[set][k] * x[j + k], added in that order (what wideSums gives for each window alone).
void wideWindowSums (const float* const* taps, const float* x, int length, int n, float (*sums)[3][8]) noexcept;

} // namespace vt
