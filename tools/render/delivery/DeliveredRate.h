#pragma once

#include "delivery/LimitDips.h"
#include "vt/rate/RateConverter.h"
#include "vt/dsp/CeilingLimiter.h"
#include "vt/dsp/TruePeakLimiter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

namespace vt::render
{

// The clipped audio's way to another rate: the rate converted, the ceiling held again there
// (the conversion's band limit makes flat tops ring, above the ceiling and even above full
// scale), the true-peak limit if asked for, each stage's delay taken out, and exactly the
// delivered length handed on.
class DeliveredRate
{
public:
    // Receives the finished audio: n samples of the block from start. It may change them (to
    // what the file holds).
    using Sink = std::function<bool (juce::AudioBuffer<float>& block, int start, int n)>;

    struct Settings
    {
        double inputRate = 48000.0, outputRate = 48000.0;
        float ceiling = 1.0f; // the sample peak held at the delivered rate, linear
        std::optional<TruePeakLimiter::Settings> truePeak;
        int maxBlock = 512;
        const LocalLimits* limits = nullptr; // where the true-peak limit comes down
    };

    // Empty on success, else why not. inputLength: the input's samples, all of which will come.
    juce::String prepare (int channels, const Settings& settings, juce::int64 inputLength);

    bool push (const float* const* samples, int n, const Sink& sink);
    // After the last input: the rest, up to the delivered length.
    bool finish (const Sink& sink);

    // The input's length at the delivered rate.
    juce::int64 deliveredLength() const noexcept { return length; }
    float ceilingReductionDb() const noexcept { return ceilingStage.largestReductionDb(); }
    float limiterReductionDb() const noexcept { return truePeak ? limiter.largestReductionDb() : 0.0f; }

private:
    vt::rate::RateConverter converter;
    CeilingLimiter ceilingStage;
    DippingLimiter limiter;
    bool truePeak = false;
    int channels = 0;
    juce::int64 length = 0, delivered = 0, toSkip = 0;
    juce::AudioBuffer<float> work;
    std::vector<float> ceilings;

    // Runs converted samples through the delivered-rate stages and hands on what is due.
    bool stages (const float* const* samples, int n, const Sink& sink);
};

} // namespace vt::render
