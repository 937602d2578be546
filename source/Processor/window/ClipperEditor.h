#pragma once

#include "Processor/ClipperProcessor.h"

#include <functional>

namespace vt::window
{

// The plug-in's window: the controls and meters over the spectrum strip, the marks and the
// readouts, inside the scaling wrapper the host owns. clock: the readouts' peak-hold clock
// (milliseconds).
juce::AudioProcessorEditor* createClipperEditor (ClipperProcessor& processor, std::function<juce::uint32()> clock);

} // namespace vt::window
