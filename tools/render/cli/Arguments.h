#pragma once

#include "core/Job.h"
#include "Processor/presets/SettingText.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace vt::render
{

// A job, the message that says what is wrong with the arguments, or what --help or
// --version print.
struct Parsed
{
    std::optional<Job> job;
    juce::String error;
    juce::String info;
};

Parsed parseArguments (const juce::StringArray& args, juce::AudioProcessor& processor);

} // namespace vt::render
