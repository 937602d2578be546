#pragma once

#include "Processor/engine/BandShaper.h"
#include "Processor/engine/ParamRamp.h"

namespace vt::engine
{

// The per-sample gains of one sub-block. With every ramp flat the values are the same at
// each sample, bit for bit, so the loop can skip the interpolation.
struct Ramps
{
    const ParamRamp& from;
    const ParamRamp& to;

    bool flat() const noexcept
    {
        using juce::exactlyEqual;
        return exactlyEqual (from.driveGain, to.driveGain) && exactlyEqual (from.ceilingGain, to.ceilingGain)
               && exactlyEqual (from.mixAmount, to.mixAmount) && exactlyEqual (from.matchGain, to.matchGain)
               && exactlyEqual (from.lowAmount, to.lowAmount) && exactlyEqual (from.midAmount, to.midAmount)
               && exactlyEqual (from.highAmount, to.highAmount);
    }
};

// What each channel's removed signal weighs in the sum.
struct ChannelShares
{
    float share[2];
};

// One sub-block's oversampled samples, clipped in place.
struct ClipBlock
{
    float* const* samples;
    int channels; // 1 or 2
    int numSamples;
    // The samples are a run of the sub-block, whose ramps span rampLength samples from the one
    // before its first; samples[ch][0] is its sample rampStart.
    int rampStart;
    int rampLength;
    ClipKnees knees;
    bool multiband;
    // Where the removed signal is summed, one value per oversampled sample; null for none.
    float* delta;
    ChannelShares deltaShares;
};

// Drive, clip (with the band shaper first in Multiband) and match every sample: the fully wet
// signal. The channels' largest reduction ratios go into maxima.
void clipOversampled (const ClipBlock& block, const Ramps& ramps, BandShaper& bands, SubBlockMaxima& maxima) noexcept;

} // namespace vt::engine
