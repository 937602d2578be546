#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace vt::engine
{

// Upstream plug-ins do send NaN, Inf and absurd levels. Caught before any filter, none of it can
// linger in the oversamplers' or the band filters' state: a sample that is not finite becomes 0,
// one beyond +-limit is limited. On the first two channels; returns how many samples it changed.
juce::uint64 repairInput (juce::AudioBuffer<float>& buffer, float limit) noexcept;

} // namespace vt::engine
