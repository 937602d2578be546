#pragma once

#include "Processor/engine/ClipperEngine.h"
#include "Processor/engine/PlatformListening.h"

#include "vt/codec/CodecPreview.h"
#include "vt/dsp/WholeSampleDelay.h"

#include <atomic>
#include <memory>

namespace vt::engine
{

// The paths a processor plays through, prepared together so that switching between them at a
// block boundary allocates nothing: the live path that is heard while the host plays, and,
// when another offline oversampling is chosen, the path the host's offline renders take.
// Each path is delayed to the longer one's latency by whole samples, so the host sees one
// latency whichever plays, and the live path is its own sound exactly, only later. Where the
// offline choice is what the live path plays already, that one path serves both.
class PlaybackPaths
{
public:
    struct Setup
    {
        ClipperEngine::Setup live; // rate, block size and the live engine's oversampling
        int offlineOversampling = 4; // 4: offline renders sound as heard, through the live path
        // Listening after a codec: the codec chosen (read while playing), on this many channels;
        // null for none. The preview's latency comes on top of the paths'.
        const std::atomic<int>* previewCodec = nullptr;
        int previewChannels = 2;
        // Listening as the streaming platforms play the output (before the preview's codec): their
        // table, and where the level of each pass is kept; empty for none.
        std::vector<vt::platform::Platform> platforms;
        PassLevels* passLevels = nullptr;
    };

    // Whether an offline choice needs a path of its own beside this live one.
    static bool needsOfflinePath (const ClipperEngine::Setup& live, int offlineOversampling) noexcept
    {
        return offlineOversampling > 4 && ! (live.cleanCeiling && live.oversampling == offlineOversampling);
    }

    // Allocates both paths; they start from silence with the ramps at `now`.
    PlaybackPaths (EngineOutputs outputs, const Setup& setup, const vt::engine::Targets& now);

    const Setup& setup() const noexcept { return prepared; }
    bool hasOfflinePath() const noexcept { return needsOfflinePath (prepared.live, prepared.offlineOversampling); }
    // What the host is told: the paths' latency, and the platform stage's and the codec
    // preview's on top while they are on.
    int latencySamples() const noexcept { return latency + monitoringLatency(); }

    // The engine for this block: the offline path when the host renders offline and there is
    // one. The path that takes over from the other starts as a fresh one would.
    ClipperEngine& select (bool hostIsOffline, const vt::engine::Targets& now) noexcept;
    // The whole block, after the selected engine: its delay to the common latency.
    void alignOutput (juce::AudioBuffer<float>& buffer) noexcept;
    bool playsOffline() const noexcept { return offline; }
    const ClipperEngine& playing() const noexcept { return offline ? offlineEngine : liveEngine; }

    // After alignOutput: the output heard after the codec chosen, where a preview is on.
    // heldPeak: the sample peak the output is held to (linear), for the decode's over counts.
    void previewOutput (juce::AudioBuffer<float>& buffer, vt::codec::CodecPreview::Listen listen, bool hostIsOffline,
                        float heldPeak) noexcept;
    const vt::codec::CodecPreview* codecPreview() const noexcept { return preview.get(); }

    // Before the selected engine: the input kept, to be heard on a platform beside the master.
    void keepInput (const juce::AudioBuffer<float>& buffer) noexcept
    {
        if (platformStage != nullptr)
            platformStage->keepInput (buffer);
    }
    // After alignOutput, before previewOutput: the output as the platform plays it, where one is on.
    void playOnPlatform (juce::AudioBuffer<float>& buffer, int platform, Heard heard, bool hostIsOffline) noexcept
    {
        if (platformStage != nullptr)
            platformStage->process (buffer, platform, heard, hostIsOffline);
    }
    const PlatformListening* platformListening() const noexcept { return platformStage.get(); }

    // Both paths from silence (a stopped transport).
    void restart (const vt::engine::Targets& now) noexcept;

    // Paths that take over from others while audio plays fade their input in over their first
    // block, so that the sound they start with after their latency does not click on.
    void fadeInFirstBlock (bool fade) noexcept { fadePending = fade; }
    // A state restored before the first block (as an LV2 host restores one into the instance it
    // makes for a new rate): that block starts from its settings instead of ramping to them
    // from those the paths were built with. Under the callback lock.
    void takeSettingsAtOnce() noexcept { settingsAtOnce = ! started; }
    void fadeIn (juce::AudioBuffer<float>& input) noexcept;

private:
    Setup prepared;
    ClipperEngine liveEngine, offlineEngine;
    vt::WholeSampleDelay liveDelay, offlineDelay;
    std::unique_ptr<PlatformListening> platformStage;
    std::unique_ptr<vt::codec::CodecPreview> preview;
    int latency = 0;
    bool offline = false;
    bool fadePending = false;
    std::atomic<bool> started { false }; // a block has been selected for
    std::atomic<bool> settingsAtOnce { false };

    int monitoringLatency() const noexcept
    {
        return (platformStage != nullptr ? platformStage->latencySamples() : 0)
               + (preview != nullptr ? preview->latencySamples() : 0);
    }
    // Monitoring starts again where the master does, after the paths' latency.
    void restartMonitoring() noexcept;
};

} // namespace vt::engine
