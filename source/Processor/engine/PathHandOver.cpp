#include "Processor/engine/PathHandOver.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <thread>

namespace vt::engine
{

void PathHandOver::fadeOutIfAsked (juce::AudioBuffer<float>& buffer) noexcept
{
    if (! fadeOutAsked.load())
        return;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        buffer.applyGainRamp (ch, 0, buffer.getNumSamples(), 1.0f, 0.0f);
    fadedOut = true;
}

void PathHandOver::fadeOutPlayingAudio (double blockMs)
{
    // Audio plays where a block is under way (an odd count of edges) or one starts within a few
    // blocks' time; then the audio thread fades out at the end of its next block, however slow
    // (a second at most).
    const auto asked = juce::Time::getMillisecondCounterHiRes();
    const auto edges = blockEdges.load();
    fadeOutAsked = true;
    while (! fadedOut.load())
    {
        const auto now = blockEdges.load();
        const bool playing = (now & 1u) != 0 || now != edges;
        const double waited = juce::Time::getMillisecondCounterHiRes() - asked;
        if (waited > (playing ? 1000.0 : 3.0 * blockMs + 5.0))
            return;
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
}

bool PathHandOver::takeOver() noexcept
{
    const bool faded = fadedOut.load();
    fadeOutAsked = false;
    fadedOut = false;
    return faded;
}

} // namespace vt::engine
