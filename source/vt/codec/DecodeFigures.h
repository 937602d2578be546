#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <optional>
#include <vector>

namespace vt::codec
{

// What a listener's decoder makes of a master after one lossy codec.
struct CodecFigures
{
    juce::String codec;
    double codecRate = 0; // the rate the codec ran at
    bool converted = false; // converted to that rate and back for the codec
    double samplePeakDb = -HUGE_VAL, truePeakDb = -HUGE_VAL;
    juce::int64 clippedSamples = 0; // beyond full scale: a fixed-point decoder clips them
    juce::int64 overCeilingSamples = 0; // above the level the master's own samples are held to
    double worstAtSeconds = 0; // where the highest true peak is
    // Where the decode's true peak goes above the limit, in samples of the master.
    struct Over
    {
        juce::int64 start, end;
        double truePeakDb;
    };
    std::vector<Over> overs;
};

// The levels a decode is measured against.
struct DecodeLimits
{
    float ceiling = 1.0f; // the sample peak the master is held to, linear (or the master's own, where lower)
    std::optional<double> limitDb; // the true peak a decode should keep to, dBTP; none: the ceiling's level
};

} // namespace vt::codec
