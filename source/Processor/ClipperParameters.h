#pragma once

#include "Processor/engine/ParamRamp.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// The twelve parameters: their layout, and each one's atomic value looked up once, so that the
// audio thread reads them without a lookup by identifier.
class ClipperParameters
{
public:
    static juce::AudioProcessorValueTreeState::ParameterLayout layout();

    explicit ClipperParameters (juce::AudioProcessorValueTreeState& state);

    // Every value as it stands; bypass on where the host bypasses through its own call.
    vt::engine::RawParams read (bool forceBypass) const noexcept;
    bool multiband() const noexcept { return mode->load() > 0.5f; }
    // Asked for by wrappers on the audio thread too, so looked up once.
    juce::AudioProcessorParameter& bypassParameter() const noexcept { return *bypassParam; }

private:
    std::atomic<float>* bypass;
    std::atomic<float>* mode;
    std::atomic<float>* drive;
    std::atomic<float>* ceiling;
    std::atomic<float>* soft;
    std::atomic<float>* low;
    std::atomic<float>* mid;
    std::atomic<float>* high;
    std::atomic<float>* mix;
    std::atomic<float>* out;
    std::atomic<float>* match;
    std::atomic<float>* shape;
    juce::AudioProcessorParameter* bypassParam;
};
