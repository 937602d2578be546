#include "LookaheadGain.h"

#include <algorithm>
#include <cmath>

namespace vt
{

void SlidingMinimum::prepare (int length)
{
    window = std::max (1, length);
    values.assign ((size_t) window + 1, 1.0f);
    steps.assign ((size_t) window + 1, 0);
    reset();
}

float SlidingMinimum::push (float value, long long step) noexcept
{
    const int capacity = (int) values.size();
    // Positions below twice the capacity wrap with a comparison, not a division (this runs
    // for every sample).
    auto wrap = [capacity] (int i) { return i >= capacity ? i - capacity : i; };
    while (size > 0 && values[(size_t) wrap (front + size - 1)] >= value)
        --size;
    const int back = wrap (front + size);
    values[(size_t) back] = value;
    steps[(size_t) back] = step;
    ++size;
    while (steps[(size_t) front] <= step - window)
    {
        front = wrap (front + 1);
        --size;
    }
    return values[(size_t) front];
}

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
