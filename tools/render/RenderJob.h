#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include "Processor/ClipperProcessor.h"

#include <functional>
#include <optional>

namespace vt::render
{

struct Setting
{
    juce::String id;
    float value; // real value: display units, or the choice index
};

struct Job
{
    juce::File input, output;
    std::vector<Setting> settings;
    int block = 512;
    bool floatOutput = false;
    bool json = false;
    juce::File demoOutput; // set: write the demo signal there instead of rendering
};

struct Summary
{
    double sampleRate = 0;
    int channels = 0;
    juce::int64 samples = 0;
    float inputPeakDb = -100.0f;
    float outputPeakDb = -100.0f;
    float maxReductionDb = 0.0f;
    float maxGroupReductionDb[3] {};
    int latency = 0;
    double speed = 0; // multiple of real time
};

// Either a job or the message that says what is wrong with the arguments.
struct Parsed
{
    std::optional<Job> job;
    juce::String error;
};

Parsed parseArguments (const juce::StringArray& args, juce::AudioProcessor& processor);

// Checks a name=value setting against the processor's parameters.
std::optional<Setting> parseSetting (const juce::String& text, juce::AudioProcessor& processor, juce::String& error);

// Renders job.input into job.output through the processor; returns an error text on
// failure, in which case the output file was not touched.
juce::String render (const Job& job, ClipperProcessor& processor, Summary& summary,
                     const std::function<void (double)>& progress);

juce::String writeDemo (const juce::File& file);

juce::String summaryText (const Summary& s, const juce::String& mode);
juce::String summaryJson (const Summary& s, const juce::String& mode);

} // namespace vt::render
