#include "vt/platform/Platform.h"

#include <algorithm>
#include <cmath>

namespace vt::platform
{

double platformGainDb (const Platform& platform, double integratedLufs, double truePeakDb) noexcept
{
    if (! std::isfinite (integratedLufs))
        return 0.0;
    const double toTarget = platform.targetLufs - integratedLufs;
    if (toTarget <= 0.0)
        return toTarget;
    switch (platform.turnUp)
    {
        case Platform::TurnUp::never: return 0.0;
        case Platform::TurnUp::toTruePeak:
            // A master whose peak is already over the limit is not turned down for it.
            return std::isfinite (truePeakDb) ? std::clamp (platform.turnUpPeakDb - truePeakDb, 0.0, toTarget)
                                              : toTarget;
        case Platform::TurnUp::always: return toTarget;
    }
    return 0.0;
}

} // namespace vt::platform
