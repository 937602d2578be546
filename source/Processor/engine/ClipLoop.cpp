/*
 * Clips one run of oversampled samples in place and tracks how far the peaks were reduced.
 * clipOversampled turns the run-time choices (multiband, flat ramps, delta, channel count) into
 * template arguments once per call, so the sample loops hold no branches on them. The chosen
 * clipAll takes the samples in wide groups, then one by one for the remainder. In Multiband it
 * alternates between shaping a short run of samples and clipping it.
 */
#include "Processor/engine/ClipLoop.h"

#include "vt/dsp/WideLanes.h"

#include <algorithm>

namespace vt::engine
{
namespace
{
using Wide = WideLanes<>;

// The gains at the samples of one group of lanes.
template <typename Lanes>
struct LaneGains
{
    using V = typename Lanes::Value;
    V drive, ceiling, mix, match, low, mid, high;
};

// i counts from the start of the sub-block, not of the run, so callers add block.rampStart. Flat
// ignores both i and step.
template <typename Lanes, bool Flat>
LaneGains<Lanes> gainsAt (const Ramps& ramps, int i, float step) noexcept
{
    using V = typename Lanes::Value;
    const auto& to = ramps.to;
    if constexpr (Flat)
    {
        return { V (to.driveGain), V (to.ceilingGain), V (to.mixAmount), V (to.matchGain),
                 V (to.lowAmount), V (to.midAmount),   V (to.highAmount) };
    }
    else
    {
        // t of the sub-block's sample i is (i + 1) / its length, as the host-rate stages ramp.
        const V t = (V ((float) (i + 1)) + Lanes::laneIndices()) * V (step);
        const auto& from = ramps.from;
        // With a ramp of 4 samples, step is 0.25 and t runs 0.25, 0.5, 0.75, 1: the last sample
        // lands on the target, where the next sub-block's ramp takes over.
        auto at = [&t] (float a, float b) { return V (a) + (V (b) - V (a)) * t; };
        return { at (from.driveGain, to.driveGain),  at (from.ceilingGain, to.ceilingGain),
                 at (from.mixAmount, to.mixAmount),  at (from.matchGain, to.matchGain),
                 at (from.lowAmount, to.lowAmount),  at (from.midAmount, to.midAmount),
                 at (from.highAmount, to.highAmount) };
    }
}

// In Multiband the band shaper runs first, one sample after another (its gains follow the
// signal), and leaves here what the clip needs; the clip then runs across the lanes.
constexpr int kShapedRun = 64;

// u is the driven input before the band gains, z the same after them. Both are kept because the
// clip works on z while the removed signal is measured against u.
struct Shaped
{
    float u[2][kShapedRun];
    float z[2][kShapedRun];
};

// count must not exceed kShapedRun, the size of the stack arrays. With one channel the second row
// of shaped stays unwritten.
template <bool Flat>
void shapeRun (const ClipBlock& block, const Ramps& ramps, float step, int start, int count, BandShaper& bands,
               SubBlockMaxima& maxima, Shaped& shaped) noexcept
{
    float g[kShapedRun], low[kShapedRun], mid[kShapedRun], high[kShapedRun];
    for (int j = 0; j < count; ++j)
    {
        const auto at = gainsAt<ScalarLanes, Flat> (ramps, block.rampStart + start + j, step);
        // Scales the signal so that the ceiling sits at 1, where the knees are defined: drive 2
        // and ceiling 0.5 give 4, so a sample of 0.2 becomes 0.8.
        g[j] = at.drive / at.ceiling;
        low[j] = at.low;
        mid[j] = at.mid;
        high[j] = at.high;
    }
    if (block.channels == 2)
    {
        const float* x[2] = { block.samples[0] + start, block.samples[1] + start };
        float* u[2] = { shaped.u[0], shaped.u[1] };
        float* z[2] = { shaped.z[0], shaped.z[1] };
        bands.shapeStereo (x, count, { g, low, mid, high }, block.knees, maxima, { u, z });
        return;
    }
    for (int j = 0; j < count; ++j)
    {
        const auto s = bands.shape (0, block.samples[0][start + j], g[j], low[j], mid[j], high[j], block.knees, maxima);
        shaped.u[0][j] = s.u;
        shaped.z[0][j] = s.z;
    }
}

// Clip, match and sum the removed signal for the lanes at sample i. u is the driven,
// normalised input; clipIn what the curve takes (u itself, or after the band gains).
template <typename Lanes, bool Multiband, bool Flat, bool Delta, int Channels>
void clipLanes (const ClipBlock& block, const Ramps& ramps, float step, int i, const Shaped* shaped, int shapedAt,
                typename Lanes::Value& grMax) noexcept
{
    using V = typename Lanes::Value;
    const auto g = gainsAt<Lanes, Flat> (ramps, block.rampStart + i, step);
    V removed {};
    if constexpr (Delta)
        removed = Lanes::load (block.delta + i);

    for (int ch = 0; ch < Channels; ++ch)
    {
        float* s = block.samples[ch] + i;
        V u, clipIn;
        if constexpr (Multiband)
        {
            u = Lanes::load (shaped->u[ch] + shapedAt);
            clipIn = Lanes::load (shaped->z[ch] + shapedAt);
        }
        else
        {
            // Drive 2, ceiling 0.5 and a sample of 0.4 give u = 1.6. A hard clip makes that 1, so
            // the reduction ratio is 1.6 and y is 0.5.
            u = Lanes::divide (V (1.0f), g.ceiling) * (g.drive * Lanes::load (s));
            clipIn = u;
        }

        const V c = softClipLanes<Lanes> (clipIn, block.knees);
        // Below the knee c is clipIn itself and the ratio 1, where the maximum starts.
        const auto reduced = Lanes::both (Lanes::differ (c, clipIn), Lanes::abs (clipIn) > V (0.0001f));
        // The division runs in every lane, even 0 / 0 on silence; the select then puts 1 in place
        // of what it gave there.
        grMax = Lanes::max (grMax, Lanes::select (reduced, Lanes::abs (Lanes::divide (clipIn, c)), V (1.0f)));

        const V y = c * g.ceiling;
        // Output less unclipped input, so a cut positive peak counts as negative: 0.5 - 0.8 = -0.3
        // in the example above, before mix, match and share. It adds to what block.delta already
        // holds, so the caller clears that first.
        if constexpr (Delta)
            removed = removed + ((y - g.ceiling * u) * (g.mix * g.match)) * V (block.deltaShares.share[ch]);
        Lanes::store (s, y * g.match);
    }
    if constexpr (Delta)
        Lanes::store (block.delta + i, removed);
}

// Samples [from, to) in groups of the lanes' width; returns where the groups stopped.
template <typename Lanes, bool Multiband, bool Flat, bool Delta, int Channels>
int clipGroups (const ClipBlock& block, const Ramps& ramps, float step, int from, int to, const Shaped* shaped,
                float& grMax) noexcept
{
    typename Lanes::Value largest (1.0f);
    int i = from;
    for (; i + Lanes::size <= to; i += Lanes::size)
        clipLanes<Lanes, Multiband, Flat, Delta, Channels> (block, ramps, step, i, shaped, i - from, largest);
    grMax = std::max (grMax, Lanes::largest (largest));
    return i;
}

template <bool Multiband, bool Flat, bool Delta, int Channels>
void clipAll (const ClipBlock& block, const Ramps& ramps, BandShaper& bands, SubBlockMaxima& maxima) noexcept
{
    // Taken from the whole sub-block's length, not numSamples, so successive runs continue one
    // ramp: with rampStart 64 and rampLength 128 the first t is 65/128.
    const float step = 1.0f / (float) block.rampLength;
    // Held apart from maxima during the runs and written back once at the end, replacing whatever
    // grMax holds there by then.
    float grMax = maxima.grMax;
    auto clipRange = [&] (int from, int to, const Shaped* shaped)
    {
        const int rest = clipGroups<Wide, Multiband, Flat, Delta, Channels> (block, ramps, step, from, to, shaped,
                                                                             grMax);
        clipGroups<ScalarLanes, Multiband, Flat, Delta, Channels> (block, ramps, step, rest, to, shaped, grMax);
    };

    if constexpr (Multiband)
    {
        Shaped shaped;
        // 150 samples go as 64, 64 and 22. Runs must stay in order, as the band gains follow the
        // signal, and each is shaped before the clip overwrites its samples.
        for (int start = 0; start < block.numSamples; start += kShapedRun)
        {
            const int count = std::min (kShapedRun, block.numSamples - start);
            shapeRun<Flat> (block, ramps, step, start, count, bands, maxima, shaped);
            clipRange (start, start + count, &shaped);
        }
    }
    else
    {
        clipRange (0, block.numSamples, nullptr);
    }
    maxima.grMax = grMax;
}

using ClipFn = void (*) (const ClipBlock&, const Ramps&, BandShaper&, SubBlockMaxima&) noexcept;

// Any count other than 2 is taken as one channel.
template <bool Multiband, bool Flat, bool Delta>
ClipFn pickChannels (int channels) noexcept
{
    return channels == 2 ? &clipAll<Multiband, Flat, Delta, 2> : &clipAll<Multiband, Flat, Delta, 1>;
}

template <bool Multiband, bool Flat>
ClipFn pickDelta (bool delta, int channels) noexcept
{
    return delta ? pickChannels<Multiband, Flat, true> (channels) : pickChannels<Multiband, Flat, false> (channels);
}
} // namespace

void clipOversampled (const ClipBlock& block, const Ramps& ramps, BandShaper& bands, SubBlockMaxima& maxima) noexcept
{
    const bool flat = ramps.flat();
    const bool delta = block.delta != nullptr;
    ClipFn clip;
    if (block.multiband)
        clip = flat ? pickDelta<true, true> (delta, block.channels) : pickDelta<true, false> (delta, block.channels);
    else
        clip = flat ? pickDelta<false, true> (delta, block.channels) : pickDelta<false, false> (delta, block.channels);
    clip (block, ramps, bands, maxima);
}

} // namespace vt::engine
