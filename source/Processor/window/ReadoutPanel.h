#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The readouts over the spectrum: a dark panel with rows of a name on the left and its value on
// the right, a value in the warning orange where it went over what it should keep to.
namespace vt::window
{
void paintReadoutBackground (juce::Graphics& g, const juce::Component& panel);
void paintReadoutRow (juce::Graphics& g, const juce::Component& panel, int row, const juce::String& name,
                      const juce::String& value, bool over);
} // namespace vt::window
