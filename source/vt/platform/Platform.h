#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace vt::platform
{

// How one streaming service plays a master, as its table entry says.
struct Platform
{
    juce::String name;
    double targetLufs = -14.0;

    // What happens to a master quieter than the target.
    enum class TurnUp
    {
        never, // left as it is
        toTruePeak, // raised only until its true peak reaches turnUpPeakDb
        always // raised all the way (a limiter keeps the peaks)
    };
    TurnUp turnUp = TurnUp::never;
    double turnUpPeakDb = -1.0;

    // A limiter after the gain, on sample values above thresholdDb.
    struct Limiter
    {
        double thresholdDb = -1.0;
        double attackMs = 5.0;
        double releaseMs = 100.0;
    };
    std::optional<Limiter> limiter;

    juce::String codec; // the preview's codec name (vt::codec::previewCodecs()), empty for none
    juce::String source, checked, note;
};

// The gain a platform applies to a master of this integrated loudness and true peak, in dB;
// 0 for silence (nothing to measure).
double platformGainDb (const Platform& platform, double integratedLufs, double truePeakDb) noexcept;

} // namespace vt::platform
