#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

// Presets are states: every parameter, and the settings that belong to the sound (the true-peak
// ceiling). The oversampling choices are the machine's and stay as they are when one loads.
namespace vt::presets
{

struct Preset
{
    juce::String name, purpose;
    juce::StringArray settings; // name=value, as the render tool takes them; the rest at defaults
    bool truePeakCeiling = false;
    juce::File file; // a user preset's; none for a factory preset
    bool readable = true; // false: a user preset whose file is not a preset
};

// The factory presets, in their order, from the one file they are kept in.
const std::vector<Preset>& factoryPresets();

// Where the user's presets are kept, and those there, by name; files that are not presets are
// listed as unreadable.
juce::File userPresetFolder();
std::vector<Preset> userPresets();
// The user preset a file holds, named as it was saved; unreadable where it is not one.
Preset userPresetIn (const juce::File& file);
// A file name for a preset's name, with anything unsafe in a file name replaced.
juce::String presetFileName (const juce::String& name);
// Keeps a sound (a state's root element, as ClipperProcessor::soundState gives it) as a user
// preset, replacing one of the same name; written whole or not at all.
juce::Result saveUserPreset (const juce::XmlElement& sound, const juce::String& name);

// The preset as the plug-in's state: a state's root element with every parameter, at the
// preset's value or its default, in the order a saved state has them. Nothing, and a reason,
// where a factory preset's settings do not fit the parameters or a user preset cannot be read.
std::unique_ptr<juce::XmlElement> presetState (const Preset& preset, juce::AudioProcessor& processor,
                                               juce::String& error);

// A factory preset or a user preset by name (exactly, ignoring case); nothing if there is none.
std::optional<Preset> findPreset (const juce::String& name);
// The names nearest to a name that is not a preset's, nearest first.
juce::StringArray nearestPresetNames (const juce::String& name, int count = 3);

} // namespace vt::presets
