#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

// Settings as text, "name=value", the way the render tool's command line and the presets write
// them: the parameter's identifier, and a number in its units or a choice's name.
namespace vt::presets
{

struct Setting
{
    juce::String id;
    float value; // real value: display units, or the choice index
};

// A plain decimal number ("6", "-1.5", "2e-1") with nothing after it; no hex, "inf" or "nan".
std::optional<double> parseDecimal (const juce::String& text);

// Checks a name=value setting against the processor's parameters; else says what is wrong.
std::optional<Setting> parseSetting (const juce::String& text, juce::AudioProcessor& processor, juce::String& error);

// "6", "-1.5", "44.1": a number with one decimal at most and no trailing zero.
juce::String plainNumber (float v);

// A name as a file name or a word on a command line: lower case, each run of anything but
// letters and digits one hyphen ("Spotify Loud" -> "spotify-loud").
juce::String slugOf (const juce::String& name);

} // namespace vt::presets
