/*
 * Runs a live and an optional offline engine behind one common latency. The constructor prepares
 * the engines and gives each path a delay for the latency it lacks. For each block, select picks
 * the engine and records the path in a flag that alignOutput reads, so select must come first.
 */
#include "PlaybackPaths.h"

#include <algorithm>

PlaybackPaths::PlaybackPaths (EngineOutputs outputs, const Setup& setup, const vt::Targets& now)
    : prepared (setup), liveEngine (outputs), offlineEngine (outputs)
{
    liveEngine.prepare (setup.live, now);
    latency = liveEngine.latencySamples();
    if (hasOfflinePath())
    {
        // Held by the look-ahead ceiling, as a render is.
        auto offlineSetup = setup.live;
        offlineSetup.oversampling = setup.offlineOversampling;
        offlineSetup.cleanCeiling = true;
        offlineEngine.prepare (offlineSetup, now);
        // With latencies of 100 and 140 samples the common one is 140: the offline delay becomes 0
        // and the live delay 40. The live delay is set last because it needs the final maximum.
        latency = std::max (latency, offlineEngine.latencySamples());
        offlineDelay.prepare (latency - offlineEngine.latencySamples());
    }
    liveDelay.prepare (latency - liveEngine.latencySamples());
}

ClipperEngine& PlaybackPaths::select (bool hostIsOffline, const vt::Targets& now) noexcept
{
    const bool wanted = hostIsOffline && hasOfflinePath();
    if (wanted != offline)
    {
        offline = wanted;
        // Only the path that takes over is restarted: its delay still holds audio from when it
        // last played.
        if (offline)
        {
            offlineEngine.restart (now);
            offlineDelay.reset();
        }
        else
        {
            liveEngine.restart (now);
            liveDelay.reset();
        }
    }
    return offline ? offlineEngine : liveEngine;
}

void PlaybackPaths::alignOutput (juce::AudioBuffer<float>& buffer) noexcept
{
    auto& delay = offline ? offlineDelay : liveDelay;
    for (int ch = 0; ch < std::min (buffer.getNumChannels(), vt::WholeSampleDelay::kMaxChannels); ++ch)
        delay.process (buffer.getWritePointer (ch), buffer.getNumSamples(), ch);
}

void PlaybackPaths::restart (const vt::Targets& now) noexcept
{
    liveEngine.restart (now);
    liveDelay.reset();
    offlineEngine.restart (now);
    offlineDelay.reset();
}

void PlaybackPaths::fadeIn (juce::AudioBuffer<float>& input) noexcept
{
    if (! fadePending)
        return;
    // Cleared at the first use, so later blocks keep their level.
    fadePending = false;
    for (int ch = 0; ch < input.getNumChannels(); ++ch)
        input.applyGainRamp (ch, 0, input.getNumSamples(), 0.0f, 1.0f);
}
