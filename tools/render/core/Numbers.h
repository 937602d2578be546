#pragma once

#include "codecs/CodecCheck.h"
#include "Processor/presets/SettingText.h"

#include <juce_core/juce_core.h>

#include <vector>

// How numbers read in the tool's messages, reports and pictures: one place for all of them.
namespace vt::render
{

// "-14.2" or "-inf": how the text summaries show a level.
juce::String levelText (double db, int decimals = 1);

// Each decode that does not keep to the limit: "aac-256 at -0.29 dBTP; opus-96 at 1.10 dBTP, 3
// samples over 0 dBFS".
juce::String decodesOverTheLimit (const std::vector<CodecFigures>& figures, double limitDb);

} // namespace vt::render
