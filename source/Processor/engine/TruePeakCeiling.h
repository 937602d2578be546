#pragma once

#include "vt/dsp/TruePeakLimiter.h"

namespace vt::engine
{

// The true-peak limiter as the clipper's last stage: the plug-in's true-peak ceiling and the
// render tool's --true-peak are one limiter with these settings, so that what plays is what
// renders. After the look-ahead ceiling (the clean paths), overs that keep coming (a held
// tone's) go to a gain that holds across them, instead of a pulse per cycle.
inline vt::TruePeakLimiter::Settings truePeakCeilingSettings (double limitDb, bool afterLookaheadCeiling,
                                                              double releaseMs = 10.0)
{
    vt::TruePeakLimiter::Settings settings;
    settings.limitDb = limitDb;
    settings.releaseMs = releaseMs;
    if (afterLookaheadCeiling)
    {
        settings.runGapMs = 5.0;
        settings.sustainedMs = 30.0;
        settings.holdMs = 50.0;
    }
    return settings;
}

} // namespace vt::engine
