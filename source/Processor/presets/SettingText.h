#pragma once

#include "Processor/engine/StereoChoices.h"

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

// The settings that are not parameters but belong to the sound, as the state keeps them:
// channels=LR|MS, side-drive=-12..6 (dB, the side's drive over the mid's in MS) and
// bands=Independent|Linked (Multiband). parseSetting takes them beside the parameters.
bool isStereoSetting (const juce::String& id);
void applyStereoSetting (const Setting& setting, vt::engine::StereoChoices& stereo);
// The stereo settings of a list, the rest left out: as they come, after `from`.
vt::engine::StereoChoices stereoChoicesOf (const std::vector<Setting>& settings, vt::engine::StereoChoices from);
// As a picture's caption names it: "Mid/Side", "Side drive -6 dB", "Bands linked".
juce::String stereoSettingText (const Setting& setting);
// One line for each, as the render tool's --help lists the parameters.
juce::String stereoSettingsHelp();

// "6", "-1.5", "44.1": a number with one decimal at most and no trailing zero.
juce::String plainNumber (float v);

// A name as a file name or a word on a command line: lower case, each run of anything but
// letters and digits one hyphen ("Spotify Loud" -> "spotify-loud").
juce::String slugOf (const juce::String& name);

} // namespace vt::presets
