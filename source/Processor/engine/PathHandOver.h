#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace vt::engine
{

// New paths taking over while audio plays: the thread that built them asks the audio thread to
// fade its output out over one block, waits until it has (or until it is clear that no block is
// coming), and the new paths fade in. The audio thread only reads and sets atomics.
class PathHandOver
{
public:
    // The audio thread, for the length of one block: each block's start and end are counted,
    // so that the waiting thread can tell whether audio plays.
    class Block
    {
    public:
        explicit Block (PathHandOver& h) noexcept : handOver (h) { ++handOver.blockEdges; }
        ~Block() { ++handOver.blockEdges; }

    private:
        PathHandOver& handOver;
        JUCE_DECLARE_NON_COPYABLE (Block)
    };

    // The audio thread: silent from the faded block on, until the new paths are in place.
    bool isFadedOut() const noexcept { return fadedOut.load(); }
    // The audio thread, at the end of a block: fades it out where that was asked for.
    void fadeOutIfAsked (juce::AudioBuffer<float>& buffer) noexcept;

    // The building thread: asks for the fade and waits for it, a few blocks' time where no
    // audio plays and a second at most where it does. blockMs: a prepared block's length.
    void fadeOutPlayingAudio (double blockMs);
    // Under the callback lock, as the new paths go in: whether the old ones faded out (the new
    // ones then fade in), and nothing asked any more.
    bool takeOver() noexcept;

private:
    std::atomic<bool> fadeOutAsked { false }, fadedOut { false };
    std::atomic<juce::uint32> blockEdges { 0 }; // odd within a block
};

} // namespace vt::engine
