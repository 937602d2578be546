#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace vt::engine
{

// How the two channels are clipped: each alone (left and right) or as mid and side, with the
// side driven apart from the mid, and whether Multiband's band gains fall on both at once.
// Saved with the state as the sound's settings; none of them changes the latency.
struct StereoChoices
{
    static constexpr float kLeastSideDriveDb = -12.0f;
    static constexpr float kMostSideDriveDb = 6.0f;

    bool midSide = false;
    float sideDriveDb = 0.0f; // in Mid/Side: the side's drive over the mid's
    bool linkedBands = false; // Multiband: each band's gain the lower of the two channels'

    // The side drive as it is used: within its range, and 0 for anything that is not a number.
    static float limitedSideDrive (float db) noexcept
    {
        return std::isfinite (db) ? std::clamp (db, kLeastSideDriveDb, kMostSideDriveDb) : 0.0f;
    }
    float sideGain() const noexcept { return std::pow (10.0f, limitedSideDrive (sideDriveDb) / 20.0f); }

    bool operator== (const StereoChoices& o) const noexcept
    {
        return midSide == o.midSide && juce::exactlyEqual (sideDriveDb, o.sideDriveDb) && linkedBands == o.linkedBands;
    }
    bool operator!= (const StereoChoices& o) const noexcept { return ! (*this == o); }
};

} // namespace vt::engine
