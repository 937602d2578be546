#pragma once

#include "ClapParameters.h"

#include <clap/events.h>

#include <array>
#include <atomic>

// Changes made on the plug-in's side (its editor's controls, with their gestures), kept until
// the host collects them in its next process or flush call. Written by the message thread, read
// by the audio thread, without locks or allocation; the host's own changes are not sent back.
class ClapParameterOutbox : public juce::AudioProcessorListener
{
public:
    ClapParameterOutbox (const ClapParameters& parameters, std::function<void()> wake);

    // While the calling thread applies the host's own events, their echoes are dropped.
    struct FromHost
    {
        FromHost() noexcept { applyingHostEvents = true; }
        ~FromHost() { applyingHostEvents = false; }
    };

    // Hands everything waiting to the host, in order; what does not fit waits for the next call.
    void sendTo (const clap_output_events_t* out) noexcept;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { }

private:
    enum class Kind : juce::uint8
    {
        value,
        begin,
        end
    };
    struct Change
    {
        int index;
        float normalised;
        Kind kind;
    };

    void push (int parameterIndex, float normalised, Kind kind);

    static thread_local bool applyingHostEvents;
    const ClapParameters& parameters;
    std::function<void()> wake;
    std::array<Change, 512> changes {};
    juce::AbstractFifo fifo { (int) std::tuple_size<decltype (changes)>::value };
};
