#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vt::render
{

// The settings a command line can give (name=value), read from the processor's own
// parameters: each name with its range and unit or its choices, and its default.
juce::String settingsHelp (juce::AudioProcessor& processor);

// The tool's version and those of the libraries it runs on.
juce::String versionText();

} // namespace vt::render
