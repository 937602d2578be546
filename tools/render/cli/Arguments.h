#pragma once

#include "core/Job.h"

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

// A plain decimal number ("6", "-1.5", "2e-1") with nothing after it; no hex, "inf" or "nan".
std::optional<double> parseDecimal (const juce::String& text);

// Checks a name=value setting against the processor's parameters.
std::optional<Setting> parseSetting (const juce::String& text, juce::AudioProcessor& processor, juce::String& error);

} // namespace vt::render
