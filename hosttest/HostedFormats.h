#pragma once

// What the host tests of every format share: where the built plug-ins are, the VST3 loaded
// through JUCE's hosting, a state handed over the way a host hands it, and the render tool.
#include "BuildPaths.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

// The VST3 bundle in the build tree.
juce::String vst3Bundle();

// The built VST3, as a DAW loads it (nullptr, with a test failure, where it cannot).
std::unique_ptr<juce::AudioPluginInstance> loadVst3();

// Hands the plug-in a state of its own (JUCE's block around its XML) the way each format's
// host does: a VST3 preset file's component chunk, or the LV2 state string of the host's state.
bool restorePluginState (juce::AudioPluginInstance& instance, const juce::XmlElement& xml);

// The VST3's component state (what a VST3 host saves for it) from a preset of it.
juce::MemoryBlock vst3ComponentState (juce::AudioPluginInstance& instance);

// The render tool's 32-bit float render of `input` at this rate with these arguments.
juce::AudioBuffer<float> toolRender (const juce::AudioBuffer<float>& input, double rate,
                                     const juce::StringArray& settings);

// The factory presets' settings as the repository keeps them: each name with its identifiers
// and real values (a choice's index).
using FactoryPresets = std::vector<std::pair<juce::String, std::map<juce::String, float>>>;
FactoryPresets factoryPresetSettings();
// Each of these values is what the state holds for its parameter.
void expectPresetValues (const juce::XmlElement& state, const std::map<juce::String, float>& values);

// Keeps X errors from ending the test process (see the definition).
void keepXErrorsNonFatal();
