#include "Processor/engine/PathSwitch.h"

#include "vt/codec/PreviewCodecs.h"
#include "vt/dsp/Oversampler.h"

#include <algorithm>

namespace vt::engine
{

PathSwitch::PathSwitch (Host h) : host (std::move (h))
{
}

PathSettings PathSwitch::settings() const noexcept
{
    return { live.load(), offline.load(), truePeak.load(), { midSide.load(), sideDriveDb.load(), linkedBands.load() } };
}

void PathSwitch::setSettings (PathSettings next)
{
    auto supported = [] (int factor) { return vt::Oversampler::isSupportedFactor (factor) ? factor : 4; };
    next.live = supported (next.live);
    next.offline = supported (next.offline);
    next.stereo.sideDriveDb = StereoChoices::limitedSideDrive (next.stereo.sideDriveDb);
    const auto before = settings();
    live = next.live;
    offline = next.offline;
    truePeak = next.truePeak;
    midSide = next.stereo.midSide;
    sideDriveDb = next.stereo.sideDriveDb;
    linkedBands = next.stereo.linkedBands;
    if (next == before)
        return;
    installIfPrepared();
    host.settingsChanged();
}

namespace
{
// The preview's choice for a platform: its codec, or the output passed through where it plays
// lossless (or names a codec the preview does not have).
int previewChoiceFor (const vt::platform::Platform& platform)
{
    const int codec = platform.codec.isEmpty() ? -1 : vt::codec::previewCodecIndex (platform.codec);
    return codec >= 0 ? codec : vt::codec::CodecPreview::kLossless;
}
} // namespace

void PathSwitch::setMonitoring (Monitoring next)
{
    const auto platformTable = platforms();
    if (next.platform >= (int) platformTable.size())
        next.platform = -1;
    if (next.platformOn())
        next.codec = -1; // the platform's own
    else
        next.mix = false;
    if (next.codec >= (int) vt::codec::previewCodecs().size())
        next.codec = -1;
    if (! next.previewOn())
    {
        next.codec = -1;
        next.codecRemoves = false;
    }
    previewCodec = next.platformOn() ? previewChoiceFor (platformTable[(size_t) next.platform]) : next.codec;
    const auto before = listening.exchange (next);
    // Between two codecs the preview's worker takes the new one over; on or off, new paths.
    if (! next.shapesPathsAs (before))
        installIfPrepared();
}

void PathSwitch::setPlatforms (std::vector<vt::platform::Platform> next)
{
    {
        const std::lock_guard<std::mutex> guard (tableLock);
        table = std::move (next);
    }
    auto heard = monitoring();
    const bool wasOn = heard.platformOn();
    setMonitoring (heard); // a platform no longer in the table is none
    if (wasOn && monitoring().platformOn())
        installIfPrepared();
}

std::vector<vt::platform::Platform> PathSwitch::platforms() const
{
    const std::lock_guard<std::mutex> guard (tableLock);
    return table;
}

// New paths for a changed choice, where the plug-in plays; otherwise the next preparation builds them.
void PathSwitch::installIfPrepared()
{
    bool prepared;
    {
        const juce::ScopedLock lock (host.callbackLock);
        prepared = playing != nullptr;
    }
    if (prepared)
        install (0.0, 0, true);
}

PlaybackPaths::Setup PathSwitch::setupFor (double rate, int block, const PathSettings& chosen, const Monitoring& heard)
{
    PlaybackPaths::Setup setup;
    // The render tool's options, or the live choice above 4x: the clean path at that factor.
    setup.live.sampleRate = rate;
    setup.live.maxBlock = std::max (16, block);
    setup.live.oversampling = chosen.live > 4 ? chosen.live : host.options.oversampling;
    setup.live.cleanCeiling = chosen.live > 4 || host.options.cleanCeiling;
    setup.live.truePeakCeiling = chosen.truePeak;
    setup.live.removedOnly = heard.removed;
    setup.live.stereo = chosen.stereo;
    setup.offlineOversampling = chosen.offline;
    if (heard.previewOn())
    {
        setup.previewCodec = &previewCodec;
        setup.previewChannels = juce::jlimit (1, 2, host.outputChannels());
    }
    if (heard.platformOn())
    {
        setup.platforms = platforms();
        setup.passLevels = &passes;
    }
    return setup;
}

void PathSwitch::install (double newSampleRate, int maximumBlock, bool whilePlaying)
{
    // Built outside the lock, so that the audio thread never waits for an allocation. A
    // preparation and a new choice on two threads at once: the one that finds the other's
    // paths in place when it comes to swap builds again with what it now finds.
    for (;;)
    {
        int built;
        {
            const juce::ScopedLock lock (host.callbackLock);
            built = generation;
        }
        // Read again on every round: a preparation may have come in between.
        const double rate = newSampleRate > 0.0 ? newSampleRate : host.sampleRate.load();
        const int block = maximumBlock > 0 ? maximumBlock : host.maxBlock.load();
        const auto chosen = settings();
        const auto heard = monitoring();
        const auto setup = setupFor (rate, block, chosen, heard);
        auto next = std::make_unique<PlaybackPaths> (host.outputs (holds), setup, host.targetsNow());
        const int latency = next->latencySamples();
        // Only now, with the new paths ready: the old ones fade out for as short a time as can be.
        if (whilePlaying)
            fades.fadeOutPlayingAudio (1000.0 * host.maxBlock.load() / std::max (1.0, host.sampleRate.load()));
        {
            const juce::ScopedLock lock (host.callbackLock);
            // Built for what has changed since? Again (a faded output stays silent meanwhile).
            if (built != generation || settings() != chosen || ! monitoring().shapesPathsAs (heard))
                continue;
            // Where the old sound faded out, the new one fades in.
            next->fadeInFirstBlock (fades.takeOver());
            ++generation;
            std::swap (playing, next);
            holds.restart();
            host.sampleRate = rate;
            host.maxBlock = setup.live.maxBlock;
        }
        // Listeners hear of it outside the lock; the paths replaced are freed here too.
        host.latencyChanged (latency);
        return;
    }
}

} // namespace vt::engine
