#pragma once

#include "vt/dsp/Tanh.h"

#include <cmath>

namespace vt::engine
{

// exp10f is a GNU extension; Apple's libm spells it __exp10f.
inline float exp10Float (float x) noexcept
{
#if defined(__APPLE__)
    return __exp10f (x);
#else
    return ::exp10f (x);
#endif
}

// Decibels to a linear gain; -100 dB and below is silence, exactly.
inline float dbToGain (float db) noexcept
{
    return db > -100.0f ? exp10Float (db * 0.05f) : 0.0f;
}

// Normalised magnitudes (ceiling = 1) at which the curve leaves the identity.
struct ClipKnees
{
    float positiveKnee = 1.0f;
    float negativeKnee = 1.0f;
};

// "soft" in percent, "shape" as its raw choice value: below 0.5 is Triode, whose
// negative half-wave bends earlier than the positive one.
inline ClipKnees makeKnees (float softPercent, float shapeIndex) noexcept
{
    const float s = softPercent * 0.01f;
    const float k = s < 0.0f ? 1.0f : 1.0f - 0.5f * std::fmin (1.0f, s);
    return { k, shapeIndex < 0.5f ? 0.7f * k : k };
}

// The magnitude a past its soft knee: a tanh bend from the knee towards 1.0. Written once for
// one sample and for SIMD lanes.
template <typename Lanes, typename V = typename Lanes::Value>
inline V bendPastKnee (V a, V knee) noexcept
{
    const V room = V (1.0f) - knee;
    return knee + room * tanhOf<Lanes> (Lanes::divide (a - knee, room));
}

// Identity up to the knee, then a tanh bend that tends to the ceiling (1.0) and never
// reaches past it. Knees at 0.999 or above clip hard at the ceiling, which also keeps
// 1 - T away from 0. Written once for one sample and for SIMD lanes, whose branches become
// selects: every lane gets the bits one sample would.
template <typename Lanes, typename V = typename Lanes::Value>
inline V softClipLanes (V w, ClipKnees knees) noexcept
{
    const V knee = Lanes::select (w < V (0.0f), V (knees.negativeKnee), V (knees.positiveKnee));
    const V a = Lanes::abs (w);
    const auto within = knee >= a;
    if (Lanes::all (within))
        return w;

    // Hard clip: the ceiling only stops what goes past it.
    const auto hard = knee >= V (0.999f);
    const V hardClipped = Lanes::select (a <= V (1.0f), w, Lanes::copySign (V (1.0f), w));
    if (! Lanes::any (Lanes::both (Lanes::negate (within), Lanes::negate (hard))))
        return Lanes::select (within, w, hardClipped);

    // Hard lanes bend from 0 instead, which keeps their unused division away from 1 - 1.
    const V bent = Lanes::copySign (bendPastKnee<Lanes> (a, Lanes::select (hard, V (0.0f), knee)), w);
    return Lanes::select (within, w, Lanes::select (hard, hardClipped, bent));
}

inline float softClip (float w, ClipKnees knees) noexcept
{
    return softClipLanes<ScalarLanes> (w, knees);
}

} // namespace vt::engine
