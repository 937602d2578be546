#include "LookaheadGain.h"

#include <algorithm>
#include <cmath>

namespace vt
{

void LookaheadGain::prepare (int newLookahead, int window, int hold, double newRelease)
{
    lookahead = std::max (1, newLookahead);
    release = newRelease;
    recent.prepare (window);
    holds = hold > 0;
    held.prepare (hold);
    smoothing.assign ((size_t) lookahead, 1.0);
    reset();
}

void LookaheadGain::reset() noexcept
{
    step = 0;
    recent.reset();
    held.reset();
    envelope = 1.0;
    std::fill (smoothing.begin(), smoothing.end(), 1.0);
    smoothingPos = belowOne = 0;
    smoothingSum = (double) lookahead;
    least = 1.0f;
}

float LookaheadGain::largestReductionDb() const noexcept
{
    return least >= 1.0f ? 0.0f : -20.0f * std::log10 (least);
}

void LookaheadGain::process (const float* required, const bool* sustained, const bool* lifted, float* gains,
                             int n) noexcept
{
    // A step that requires exactly 1.
    auto none = [required] (int j) { return required[j] >= 1.0f && required[j] <= 1.0f; };
    for (int j = 0; j < n;)
    {
        if (none (j) && quiet())
        {
            int end = j + 1;
            while (end < n && none (end))
                ++end;
            passQuietly (end - j);
            std::fill (gains + j, gains + end, 1.0f);
            j = end;
        }
        else
        {
            gains[j] = next (required[j], sustained[j], lifted[j]);
            ++j;
        }
    }
}

// What `steps` calls of next with nothing required do to a quiet gain: the queues take 1s (only
// the last stays, as each 1 leaves when the next comes), the envelope stays at 1 and the
// smoothing takes 1s.
void LookaheadGain::passQuietly (int steps) noexcept
{
    step += steps;
    recent.push (1.0f, step - 1);
    if (holds)
        held.push (1.0f, step - 1);
    if (steps >= lookahead)
        std::fill (smoothing.begin(), smoothing.end(), 1.0);
    else
    {
        const int first = std::min (steps, lookahead - smoothingPos);
        std::fill_n (smoothing.begin() + smoothingPos, first, 1.0);
        std::fill_n (smoothing.begin(), steps - first, 1.0);
    }
    smoothingPos = (smoothingPos + steps) % lookahead;
    smoothingSum = (double) lookahead;
}

float LookaheadGain::next (float required, bool sustained, bool lifted) noexcept
{
    float lowest = recent.push (required, step);
    if (holds)
    {
        const float hold = held.push (sustained ? required : 1.0f, step);
        if (! lifted)
            lowest = std::min (lowest, hold);
    }
    ++step;
    const double floor = lowest;

    // Down at once (the look-ahead smooths it), back up with the release, never above `floor`.
    if (floor < envelope || lifted)
        envelope = floor;
    else
    {
        envelope += (floor - envelope) * release;
        if (floor >= 1.0 && envelope > 1.0 - 1e-7)
            envelope = 1.0;
    }

    // The mean of the last `lookahead` values: a straight fall across the look-ahead.
    auto& oldest = smoothing[(size_t) smoothingPos];
    belowOne -= oldest < 1.0 ? 1 : 0;
    belowOne += envelope < 1.0 ? 1 : 0;
    smoothingSum += envelope - oldest;
    oldest = envelope;
    smoothingPos = smoothingPos + 1 == lookahead ? 0 : smoothingPos + 1;
    float gain = 1.0f;
    if (belowOne == 0)
        smoothingSum = (double) lookahead; // exactly 1 again, whatever rounding gathered
    else
        gain = (float) std::min (1.0, smoothingSum / (double) lookahead);
    least = std::min (least, gain);
    return gain;
}

} // namespace vt
