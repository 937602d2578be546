#pragma once

#include "Processor/engine/PlaybackLevels.h"

#include "vt/dsp/PlaybackLimiter.h"
#include "vt/dsp/WholeSampleDelay.h"
#include "vt/platform/Platform.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <memory>
#include <vector>

namespace vt::engine
{

// The output as a streaming service plays it, ahead of its codec: turned to the service's
// loudness by its own rule (from the output's integrated loudness since playback started, which
// the gain follows smoothly, ramping across each block), then through its limiter where it has
// one. Or the plug-in's input, lined up with the output and measured the same way, at its own
// level: the mix beside the master as the listener hears both. Every platform comes out one
// fixed delay later, the longest limiter's look-ahead, so switching never changes the latency.
//
// An offline render plays at the level of the last pass that measured something, held for the
// whole render (a render cannot know its own loudness until it ends): played or bounced once
// from start to end, a bounce is the service's playback of that master.
class PlatformListening
{
public:
    struct Setup
    {
        double sampleRate = 48000.0;
        int maxBlock = 512;
        int channels = 2;
        int pathsLatency = 0; // the mix is delayed by this much, and each pass measured after it
        std::vector<vt::platform::Platform> platforms;
    };

    // Allocates; starts the measuring worker.
    PlatformListening (const Setup& setup, PassLevels& kept);

    // What the stage adds to the paths' latency, for every platform.
    int latencySamples() const noexcept { return delay; }
    int platformCount() const noexcept { return (int) chosen.platforms.size(); }

    // The audio thread. Before the paths: the input kept, to be heard beside the master.
    void keepInput (const juce::AudioBuffer<float>& input) noexcept;
    // After the paths: the block as `platform` (its index in the table) plays what is heard.
    void process (juce::AudioBuffer<float>& output, int platform, Heard heard, bool offline) noexcept;
    // From silence: a new pass.
    void restart() noexcept;

    // Any thread: the gain now applied to what is heard, in dB, and the measure behind it.
    float gainDb() const noexcept
    {
        const float gain = applied.load (std::memory_order_relaxed);
        return gain > 0.0f ? 20.0f * std::log10 (gain) : -100.0f;
    }
    const PlaybackLevels& levels() const noexcept { return measure; }

private:
    // A platform's limiter, or none, and the delay that makes its latency the stage's.
    struct Chain
    {
        std::unique_ptr<vt::PlaybackLimiter> limiter;
        vt::WholeSampleDelay pad;
        void reset() noexcept
        {
            if (limiter != nullptr)
                limiter->reset();
            pad.reset();
        }
        void process (juce::AudioBuffer<float>& audio, int count, int channels) noexcept;
    };

    const Setup chosen;
    PassLevels& passes;
    PlaybackLevels measure;
    int numChannels, delay = 0, capacity;
    std::vector<Chain> chains; // one per platform
    juce::AudioBuffer<float> mix, spare, history;
    vt::WholeSampleDelay mixDelay;
    int historyAt = 0;

    // The audio thread's.
    bool passStarted = false, holding = false;
    PassLevels::Pair held;
    int playing = -1; // the chain last heard
    float masterGain = 1.0f, mixGain = 1.0f, mixWeight = 0.0f;
    int followBlock = -1; // the block length followStep is for
    float followStep = 0.0f; // how far the gain follows its target over such a block
    std::atomic<float> applied { 1.0f }; // linear: the reader works out the dB

    float gainFor (const vt::platform::Platform& platform, const Level& level, float fallback) const noexcept;
    void updateGains (const vt::platform::Platform& platform, bool offline, int n, float& masterTo,
                      float& mixTo) noexcept;
    void blend (juce::AudioBuffer<float>& output, int n, float masterTo, float mixTo, float weightTo) noexcept;
    void blendOne (juce::AudioBuffer<float>& output, int n, float masterTo, float mixTo, bool mixHeard) noexcept;
    void blendBoth (juce::AudioBuffer<float>& output, int n, float masterTo, float mixTo, float weightTo) noexcept;
    void switchChain (juce::AudioBuffer<float>& output, int next, int n) noexcept;
    void remember (const juce::AudioBuffer<float>& gained, int n) noexcept;
};

} // namespace vt::engine
