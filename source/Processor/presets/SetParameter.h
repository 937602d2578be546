#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vt::presets
{

// Sets a parameter to a real value (in its own units: dB, %, a choice's index) as a host does,
// listeners told; the range limits it. The one way the tools, the test rigs and the benchmarks
// set the clipper's parameters.
inline void setParameter (juce::AudioProcessorValueTreeState& state, const juce::String& id, float realValue)
{
    auto* p = state.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (realValue));
}

} // namespace vt::presets
