#pragma once

#include "Processor/engine/ClipCurve.h"

#include <algorithm>

namespace vt::engine
{

// The gains and amounts that move linearly across a sub-block.
struct ParamRamp
{
    float driveGain = 1.0f;
    float lowAmount = 1.0f;
    float midAmount = 1.0f;
    float highAmount = 1.0f;
    float mixAmount = 1.0f;
    float ceilingGain = 1.0f;
    float outGain = 1.0f;
    float matchGain = 1.0f;
};

// The parameters' raw values as read once per sub-block.
struct RawParams
{
    float bypass, mode, drive, ceiling, soft, low, mid, high, mix, out, match, shape;
};

// What one sub-block moves towards.
struct Targets
{
    ParamRamp gains;
    ClipKnees knees;
    bool multiband = false;
    bool bypassed = false;
};

inline Targets makeTargets (const RawParams& p) noexcept
{
    Targets t;
    t.bypassed = p.bypass > 0.5f;
    t.multiband = p.mode > 0.5f;
    t.gains.driveGain = dbToGain (p.drive);
    t.gains.ceilingGain = dbToGain (p.ceiling);
    t.gains.mixAmount = t.bypassed ? 0.0f : p.mix * 0.01f;
    t.gains.outGain = t.bypassed ? 1.0f : dbToGain (p.out);
    // Match is a fixed gain: driving harder does not make unclipped material louder.
    t.gains.matchGain = p.match > 0.5f ? 1.0f / t.gains.driveGain : 1.0f;
    t.gains.lowAmount = p.low * 0.01f;
    t.gains.midAmount = p.mid * 0.01f;
    t.gains.highAmount = p.high * 0.01f;
    t.knees = makeKnees (p.soft, p.shape);
    return t;
}

// Mixes this wet or more count as fully wet: the output's ceiling is held only there.
inline bool isFullyWet (float mixAmount) noexcept
{
    return mixAmount >= 0.999f;
}

// t runs from just above 0 to exactly 1 at the sub-block's last sample.
inline float rampAt (float from, float to, float t) noexcept
{
    return from + (to - from) * t;
}

// What the output is held to at t (the ceiling, moved by match and out), each moving in a line
// of its own, but never past the larger of its two ends: where one falls as another rises (a
// ceiling lowered by a harder drive under match while out rises) their product would bow past
// both, and the output with it.
inline float heldAt (const ParamRamp& from, const ParamRamp& to, float t) noexcept
{
    const float each = rampAt (from.ceilingGain, to.ceilingGain, t) * rampAt (from.matchGain, to.matchGain, t)
                       * rampAt (from.outGain, to.outGain, t);
    const float most = std::max (from.ceilingGain * from.matchGain * from.outGain,
                                 to.ceilingGain * to.matchGain * to.outGain);
    return std::min (each, most);
}

// The part of it before the output gain: the ceiling the clip is held to.
inline float heldBeforeOutAt (const ParamRamp& from, const ParamRamp& to, float t) noexcept
{
    const float each = rampAt (from.ceilingGain, to.ceilingGain, t) * rampAt (from.matchGain, to.matchGain, t);
    const float out = rampAt (from.outGain, to.outGain, t);
    const float most = std::max (from.ceilingGain * from.matchGain * from.outGain,
                                 to.ceilingGain * to.matchGain * to.outGain);
    return each * out > most ? most / out : each;
}

} // namespace vt::engine
