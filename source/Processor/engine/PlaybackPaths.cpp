/*
 * Prepares a live and an offline engine, with delays that bring both to one latency, and runs each
 * block through the chosen one. select() has to come first in a block, since the flag it sets
 * picks the delay that alignOutput() applies; previewOutput() then works on the aligned result.
 * Platform listening and the codec preview serve both paths, so a change of path or a restart also
 * goes through restartMonitoring().
 */
#include "Processor/engine/PlaybackPaths.h"

#include <algorithm>

namespace vt::engine
{

// The longer latency counts for both: with 60 samples live and 100 offline, latency is 100, the
// live delay 40 and the offline delay 0. restartMonitoring() comes last because it uses the stages
// built before it.
PlaybackPaths::PlaybackPaths (EngineOutputs outputs, const Setup& setup, const vt::engine::Targets& now)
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
        latency = std::max (latency, offlineEngine.latencySamples());
        offlineDelay.prepare (latency - offlineEngine.latencySamples());
    }
    liveDelay.prepare (latency - liveEngine.latencySamples());
    if (! setup.platforms.empty() && setup.passLevels != nullptr)
        platformStage = std::make_unique<PlatformListening> (PlatformListening::Setup { setup.live.sampleRate,
                                                                                        setup.live.maxBlock,
                                                                                        setup.previewChannels, latency,
                                                                                        setup.platforms },
                                                             *setup.passLevels);
    if (setup.previewCodec != nullptr)
        preview = std::make_unique<vt::codec::CodecPreview> (*setup.previewCodec, setup.live.sampleRate,
                                                             setup.previewChannels, setup.live.maxBlock);
    restartMonitoring();
}

void PlaybackPaths::restartMonitoring() noexcept
{
    if (platformStage != nullptr)
        platformStage->restart();
    // The codec's frames start where the master does, after every delay before it.
    if (preview != nullptr)
        preview->restart (latency + (platformStage != nullptr ? platformStage->latencySamples() : 0));
}

ClipperEngine& PlaybackPaths::select (bool hostIsOffline, const vt::engine::Targets& now) noexcept
{
    // An offline host without an offline path gives false here, so the live engine plays on and
    // nothing is restarted.
    const bool wanted = hostIsOffline && hasOfflinePath();
    started = true;
    // exchange() uses the request up, so it acts on one block. Both engines take it, as either may
    // play next.
    if (settingsAtOnce.exchange (false))
    {
        liveEngine.startRampsAt (now);
        offlineEngine.startRampsAt (now);
    }
    // The path taking over, engine and delay, still holds sound from when it last played, so both
    // are cleared before its first block.
    if (wanted != offline)
    {
        offline = wanted;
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
        restartMonitoring();
    }
    return offline ? offlineEngine : liveEngine;
}

void PlaybackPaths::alignOutput (juce::AudioBuffer<float>& buffer) noexcept
{
    auto& delay = offline ? offlineDelay : liveDelay;
    for (int ch = 0; ch < std::min (buffer.getNumChannels(), vt::WholeSampleDelay::kMaxChannels); ++ch)
        delay.process (buffer.getWritePointer (ch), buffer.getNumSamples(), ch);
}

void PlaybackPaths::previewOutput (juce::AudioBuffer<float>& buffer, vt::codec::CodecPreview::Listen listen,
                                   bool hostIsOffline, float heldPeak) noexcept
{
    // A buffer with fewer channels than the preview was built for goes on unchanged.
    if (preview == nullptr || buffer.getNumChannels() < preview->channels())
        return;
    preview->process (buffer.getArrayOfWritePointers(), buffer.getNumSamples(), listen, hostIsOffline, heldPeak);
}

// The choice of path stays as it was; the idle path is cleared along with the playing one.
void PlaybackPaths::restart (const vt::engine::Targets& now) noexcept
{
    liveEngine.restart (now);
    liveDelay.reset();
    offlineEngine.restart (now);
    offlineDelay.reset();
    restartMonitoring();
}

void PlaybackPaths::fadeIn (juce::AudioBuffer<float>& input) noexcept
{
    if (! fadePending)
        return;
    // Cleared here so that a single block takes the fade. In a block of 512 the gain reaches a
    // half at sample 256.
    fadePending = false;
    for (int ch = 0; ch < input.getNumChannels(); ++ch)
        input.applyGainRamp (ch, 0, input.getNumSamples(), 0.0f, 1.0f);
}

} // namespace vt::engine
