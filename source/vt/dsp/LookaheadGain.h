#pragma once

#include "SlidingMinimum.h"

#include <vector>

namespace vt
{

// The gain of a look-ahead limiter, one value per sample from the gain each sample requires.
// Before an over it falls along a straight line across the look-ahead (the mean of the last
// `lookahead` envelope values); the envelope drops at once to the least requirement of the
// window and recovers exponentially. A requirement marked sustained (a held tone's over) stays
// in force for the longer hold as well, so that on such a tone the gain settles on one value.
//
// The gain at step s is at most the requirement of every step from s - window + 1 to
// s - lookahead + 1: delay the audio by lookahead - 1 (or more, up to window - lookahead more)
// and every sample is multiplied by at most what it requires.
class LookaheadGain
{
public:
    // window >= lookahead >= 1; hold: 0 for none; release: the recovery per step (0 ... 1].
    void prepare (int lookahead, int window, int hold, double release);
    void reset() noexcept;

    // lifted: the step has no limit (its mix lets dry signal through, or it is bypassed): the
    // envelope comes back up at once instead of with the release, so that the audio passes as
    // it came, bit for bit, a window after the last requirement, and nothing held lingers.
    float next (float required, bool sustained, bool lifted = false) noexcept;

    // The gains of n steps at once, as n calls of next give them.
    void process (const float* required, const bool* sustained, const bool* lifted, float* gains, int n) noexcept;

    // Where the gain is quiet: n steps that require nothing pass, as n calls of next would pass
    // them (each gain 1), and true; otherwise nothing happens, and false.
    bool passesQuietly (int n) noexcept
    {
        if (! quiet())
            return false;
        passQuietly (n);
        return true;
    }

    // The least gain given since preparation or reset, in dB (0 when it never acted).
    float largestReductionDb() const noexcept;

private:
    int lookahead = 1;
    double release = 0.0;
    long long step = 0;
    SlidingMinimum recent, held;
    bool holds = false;

    double envelope = 1.0;
    std::vector<double> smoothing; // the last `lookahead` envelope values
    int smoothingPos = 0, belowOne = 0;
    double smoothingSum = 0.0;
    float least = 1.0f;

    // Nothing required in the window or held, and the envelope at 1 all along the look-ahead:
    // a step that requires nothing leaves it so.
    bool quiet() const noexcept
    {
        return belowOne == 0 && envelope >= 1.0 && envelope <= 1.0 && recent.least() >= 1.0f
               && (! holds || held.least() >= 1.0f);
    }
    void passQuietly (int steps) noexcept;
};

} // namespace vt
