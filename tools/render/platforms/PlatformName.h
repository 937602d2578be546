#pragma once

#include "Processor/presets/SettingText.h"

namespace vt::render
{

// A platform's name in a file name and on the command line: "Spotify Loud" -> "spotify-loud".
inline juce::String platformFileName (const juce::String& platform)
{
    return vt::presets::slugOf (platform);
}

} // namespace vt::render
