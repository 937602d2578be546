#pragma once

#include "Processor/engine/Monitoring.h"
#include "Processor/engine/PathHandOver.h"
#include "Processor/engine/PlaybackPaths.h"
#include "Processor/engine/StereoChoices.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vt::engine
{

// How an offline render prepares the engine; the plug-in keeps the defaults. Above 4x, and at
// 4x when asked, a look-ahead gain holds the ceiling in place of the host-rate clamp.
struct EngineOptions
{
    int oversampling = 4; // 4, 8, 16 or 32
    bool cleanCeiling = false;
};

// The choices saved with the state that shape the paths.
struct PathSettings
{
    int live = 4; // 4, or 8, 16, 32 with the look-ahead ceiling: what plays live
    int offline = 4; // 4: offline renders sound as heard; 8, 16 or 32: a path of their own
    bool truePeak = false; // the true-peak ceiling after the clipper
    StereoChoices stereo; // left and right, or mid and side; the bands linked or not

    bool operator== (const PathSettings& o) const noexcept
    {
        return live == o.live && offline == o.offline && truePeak == o.truePeak && stereo == o.stereo;
    }
    bool operator!= (const PathSettings& o) const noexcept { return ! (*this == o); }
};

// The paths a processor plays through and how they are switched: the settings and the monitoring
// they are built for, building new ones off the audio thread, and the hand-over to them while
// audio plays. The paths are read and swapped only under the host's callback lock, which the
// plug-in wrappers hold while they process.
class PathSwitch
{
public:
    // What the processor lends it.
    struct Host
    {
        const juce::CriticalSection& callbackLock;
        std::atomic<double>& sampleRate; // the prepared rate and block size, kept up to date here
        std::atomic<int>& maxBlock;
        const EngineOptions& options;
        std::function<Targets()> targetsNow;
        std::function<int()> outputChannels;
        std::function<EngineOutputs (MeterHolds&)> outputs;
        std::function<void (int)> latencyChanged; // outside the lock, with the new paths in place
        std::function<void()> settingsChanged; // a saved setting changed: the state did
    };

    explicit PathSwitch (Host host);

    PathSettings settings() const noexcept;
    // Off the audio thread: factors that are not supported are 4. Prepares the paths again if the
    // plug-in is prepared (the latency may change), and tells the host that the state changed.
    void setSettings (PathSettings next);

    Monitoring monitoring() const noexcept { return listening.load(); }
    // Off the audio thread: a codec or a platform out of its list is none, and without a codec
    // nothing of it is heard; a platform names its own codec. New paths only where they must be
    // (Monitoring::shapesPathsAs).
    void setMonitoring (Monitoring next);

    // The platforms heard through (Monitoring::platform indexes them). Off the audio thread:
    // paths listening to a platform are built again with the new table.
    void setPlatforms (std::vector<vt::platform::Platform> table);
    std::vector<vt::platform::Platform> platforms() const;
    // What the preview plays: a codec's index, CodecPreview::kLossless, or -1 for none.
    int previewChoice() const noexcept { return previewCodec.load(); }
    // The levels the last pass measured, for offline renders: kept while paths come and go.
    const PassLevels& passLevels() const noexcept { return passes; }

    // Builds the paths for this rate and block size (0: the prepared ones) and puts them in
    // place between two blocks; while audio plays, the old ones fade out first.
    void install (double newSampleRate, int maximumBlock, bool whilePlaying = false);

    // The audio thread's, or under the callback lock.
    PlaybackPaths* paths() noexcept { return playing.get(); }
    const PlaybackPaths* paths() const noexcept { return playing.get(); }
    PathHandOver& handOver() noexcept { return fades; }
    MeterHolds& meterHolds() noexcept { return holds; }

private:
    Host host;
    std::atomic<int> live { 4 }, offline { 4 };
    std::atomic<bool> truePeak { false };
    std::atomic<bool> midSide { false }, linkedBands { false };
    std::atomic<float> sideDriveDb { 0.0f };
    std::atomic<Monitoring> listening { Monitoring {} };
    // What the codec preview's worker reads while playing: it switches codecs without new paths.
    std::atomic<int> previewCodec { -1 };
    mutable std::mutex tableLock; // the platforms: never the audio thread's
    std::vector<vt::platform::Platform> table;
    PassLevels passes;
    PathHandOver fades;
    std::unique_ptr<PlaybackPaths> playing;
    int generation = 0;
    MeterHolds holds; // the audio thread's, or under the callback lock

    void installIfPrepared();
    PlaybackPaths::Setup setupFor (double rate, int block, const PathSettings& chosen, const Monitoring& heard);
};

} // namespace vt::engine
