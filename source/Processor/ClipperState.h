#pragma once

#include "Processor/engine/PathSwitch.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

// The saved state: the parameters' value tree, with the settings that are not parameters as
// attributes of its root.
struct ClipperState
{
    // The state as saved, or without the machine's choices (the oversampling: the sound a
    // preset holds).
    static std::unique_ptr<juce::XmlElement> toXml (juce::AudioProcessorValueTreeState& state,
                                                    const vt::engine::PathSettings& settings, bool withMachineChoices);

    // A state's XML put into the parameters; the settings it holds returned for the paths, the
    // oversampling choices as `current` has them where asked. Nothing, and nothing changed,
    // where it is not the plug-in's state.
    static std::optional<vt::engine::PathSettings> restore (const juce::XmlElement& xml,
                                                            juce::AudioProcessorValueTreeState& state,
                                                            vt::engine::PathSettings current, bool keepMachineChoices);

    // The choice a saved attribute names: "8", "16" or "32"; anything else is 4 (as heard, or
    // the live 4x path).
    static int oversamplingFromText (const juce::String& text) noexcept;
};
