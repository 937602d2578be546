#pragma once

#include <array>
#include <cmath>
#include <limits>

namespace vt
{

// Tap k of a band-limited pulse (to 0.85 x the Nyquist rate, so that a correction puts nothing
// where detectors are least sure) with `reach` taps either side of its middle, centred
// `offset` samples after it, 1 at its centre, under a raised-cosine taper.
inline float bandLimitedPulseTap (int k, int reach, double offset) noexcept
{
    const double x = (double) (k - reach) - offset;
    const double taper = 0.5 * (1.0 + std::cos (M_PI * x / (reach + 1)));
    const double y = 0.85 * M_PI * x;
    return (float) ((std::fabs (y) < 1e-9 ? 1.0 : std::sin (y) / y) * taper);
}

// Runs of overs, per channel: overs less than `gap` steps apart belong to one run, and a run
// that has lasted more than `sustained` steps is a held tone's, not a transient's. A pulse per
// cycle of a held tone is a distortion of its own, so such overs are left to a gain that holds
// across the gaps and so settles on one value.
class OverRuns
{
public:
    static constexpr int kMaxChannels = 2;

    // sustained = 0: no run ever counts as sustained.
    void prepare (int gapSteps, int sustainedSteps) noexcept
    {
        gap = gapSteps;
        sustained = sustainedSteps;
        reset();
    }

    void reset() noexcept
    {
        lastOver.fill (std::numeric_limits<long long>::min() / 2);
        runStart.fill (0);
    }

    // Notes an over at this step; true where it belongs to a sustained run.
    bool overIsSustained (long long step, int channel) noexcept
    {
        if (sustained == 0)
            return false;
        auto& last = lastOver[(size_t) channel];
        auto& start = runStart[(size_t) channel];
        if (step - last > gap)
            start = step;
        last = step;
        return step - start > sustained;
    }

    // Whether the channel's latest over, at most `gap` steps ago, was part of a sustained run.
    bool inSustainedRun (long long step, int channel) const noexcept
    {
        const auto last = lastOver[(size_t) channel];
        return sustained > 0 && step - last <= gap && last - runStart[(size_t) channel] > sustained;
    }

private:
    int gap = 0, sustained = 0;
    std::array<long long, kMaxChannels> lastOver {}, runStart {};
};

} // namespace vt
