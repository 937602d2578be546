#pragma once

#include "Processor/engine/StereoChoices.h"

#include <juce_data_structures/juce_data_structures.h>

#include <utility>
#include <vector>

// How the channels are clipped, as a state's root holds it: attributes written only where a
// choice is not its default, so that a default state is what it was before they existed.
namespace vt::presets
{

// channels="MS", sideDrive="-6", linkedBands="on": the attributes these choices write.
std::vector<std::pair<juce::Identifier, juce::String>> stereoAttributes (const vt::engine::StereoChoices& stereo);

// The choices a root's attributes hold. Anything but the exact words, or a number, is the
// default; a side drive out of its range is limited to it.
vt::engine::StereoChoices stereoChoicesIn (const juce::ValueTree& root);

// Every attribute name these choices use, to take them off a root.
std::vector<juce::Identifier> stereoAttributeNames();

} // namespace vt::presets
