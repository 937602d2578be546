#pragma once

// One case of the host-sequence fuzzer being played: the steps on one target, and what is
// checked after each (finite output, the ceiling's hold, the latency an impulse measures, a
// state that restores to itself, no allocation while processing).
#include "HostSequence.h"

#include <functional>
#include <optional>
#include <string>

namespace vt::hostfuzz
{

class Session
{
public:
    explicit Session (Target& target); // a new instance
    // The step played: what failed, or nothing.
    std::optional<std::string> play (const Step& step);
    void end(); // the instance destroyed

private:
    Target& target;
    bool prepared = false;
    double rate = 48000.0;
    int block = 512;
    long long now = 0; // frames played

    // The sample peak the output is held to, and for a while after a change, the largest it was
    // held to before (the latency and a ramp still play it out); none held while `unheld`.
    std::optional<float> held;
    float windowPeak = 0.0f;
    bool windowUnheld = false;
    long long windowUntil = -1;
    int latencyBefore = 0;
    // The output since the settings last changed, for the true-peak check.
    juce::AudioBuffer<float> recent { 2, 8192 };
    int recentFrames = 0;

    std::optional<std::string> prepare (const Step& step);
    std::optional<std::string> process (const Step& step);
    std::optional<std::string> automate (const Step& step);
    std::optional<std::string> menuOrState (const Step& step);
    std::optional<std::string> saveAndRestore (const Step& step);
    std::optional<std::string> latencyCheck();
    std::optional<std::string> restoresToItself (const std::string& after);

    // The block played as the format allows: changes inside it as events, or the block split there.
    long playBlock (juce::AudioBuffer<float>& audio, const std::vector<Change>& changes);
    // One block on the host's audio thread: its allocations.
    long processOnAudioThread (juce::AudioBuffer<float>& audio, const std::vector<Change>& changes);
    std::optional<std::string> checkBlock (const juce::AudioBuffer<float>& out, long allocations, long long start,
                                           uint32_t seed);
    std::optional<std::string> checkTruePeak (const juce::AudioBuffer<float>& out, float bound, uint32_t seed);
    // A change of what the output is held to (or of the paths): the output may follow `before`
    // for the latency and a few blocks more.
    void settingsChanged (std::optional<float> before);
    std::optional<float> boundFrom (long long start) const;
    // A call a host makes on its message thread while its audio thread goes on playing blocks
    // (silence: what they hold is read only once the call is over): a change that builds new paths fades over them. Non-finite output is a failure.
    std::optional<std::string> whileAudioPlays (const std::function<void()>& call);
    std::optional<std::string> playSilence (int frames);
};

} // namespace vt::hostfuzz
