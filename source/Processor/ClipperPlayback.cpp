#include "ClipperProcessor.h"

#include "vt/codec/PreviewCodecs.h"

#include <algorithm>

vt::RawParams ClipperProcessor::readParams (bool forceBypass) const noexcept
{
    return { forceBypass ? 1.0f : pBypass->load(),
             pMode->load(),
             pDrive->load(),
             pCeiling->load(),
             pSoft->load(),
             pLow->load(),
             pMid->load(),
             pHigh->load(),
             pMix->load(),
             pOut->load(),
             pMatch->load(),
             pShape->load() };
}

std::optional<float> ClipperProcessor::heldPeakOf (const vt::Targets& targets) noexcept
{
    if (targets.bypassed || ! vt::isFullyWet (targets.gains.mixAmount))
        return {};
    return targets.gains.ceilingGain * targets.gains.matchGain * targets.gains.outGain;
}

std::optional<float> ClipperProcessor::heldOutputPeak() const noexcept
{
    return heldPeakOf (targetsNow());
}

int ClipperProcessor::oversamplingChoiceFromText (const juce::String& text) noexcept
{
    for (int factor : { 8, 16, 32 })
        if (text == juce::String (factor))
            return factor;
    return 4;
}

void ClipperProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    installPaths (newSampleRate, maximumExpectedSamplesPerBlock);
}

// Each choice alone: the others as they stand.
void ClipperProcessor::setOfflineOversampling (int factor)
{
    setPathChoices (pathChoices().withOffline (factor));
}

void ClipperProcessor::setLiveOversampling (int factor)
{
    setPathChoices (pathChoices().withLive (factor));
}

void ClipperProcessor::setOversamplingChoices (int live, int offline)
{
    setPathChoices (pathChoices().withLive (live).withOffline (offline));
}

void ClipperProcessor::setTruePeakCeiling (bool on)
{
    auto choices = pathChoices();
    choices.truePeak = on;
    setPathChoices (choices);
}

void ClipperProcessor::setListenToRemoved (bool on)
{
    auto choices = pathChoices();
    choices.removed = on;
    setPathChoices (choices);
}

// New paths for a changed choice, where the plug-in plays; otherwise the next preparation builds them.
void ClipperProcessor::installPathsIfPrepared()
{
    bool prepared;
    {
        const juce::ScopedLock lock (getCallbackLock());
        prepared = paths != nullptr;
    }
    if (prepared)
        installPaths (0.0, 0, true);
}

void ClipperProcessor::setCodecPreview (int codec)
{
    const int chosen = codec >= 0 && codec < (int) vt::codec::previewCodecs().size() ? codec : -1;
    const bool wasOn = previewChoice.exchange (chosen) >= 0;
    if (chosen < 0)
        codecRemovesChoice = false;
    // Between two codecs the preview's worker takes the new one over; on or off, new paths.
    if (wasOn == (chosen >= 0))
        return;
    installPathsIfPrepared();
}

void ClipperProcessor::setPathChoices (PathChoices choices)
{
    auto supported = [] (int factor) { return isSupportedOversampling (factor) ? factor : 4; };
    choices.live = supported (choices.live);
    choices.offline = supported (choices.offline);
    const auto before = pathChoices();
    liveChoice = choices.live;
    offlineChoice = choices.offline;
    truePeakChoice = choices.truePeak;
    listenChoice = choices.removed;
    const bool saved = before.live != choices.live || before.offline != choices.offline
                       || before.truePeak != choices.truePeak;
    if (! saved && before.removed == choices.removed)
        return;
    installPathsIfPrepared();
    // Listening is not part of the state.
    if (saved)
        updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
}

void ClipperProcessor::installPaths (double newSampleRate, int maximumBlock, bool whilePlaying)
{
    // Built outside the lock, so that the audio thread never waits for an allocation. A
    // preparation and a new choice on two threads at once: the one that finds the other's
    // paths in place when it comes to swap builds again with what it now finds.
    for (;;)
    {
        int generation;
        {
            const juce::ScopedLock lock (getCallbackLock());
            generation = pathsGeneration;
        }
        // Read again on every round: a preparation may have come in between.
        const double rate = newSampleRate > 0.0 ? newSampleRate : sampleRate.load();
        const int block = maximumBlock > 0 ? maximumBlock : maxBlock.load();
        PlaybackPaths::Setup setup;
        // The render tool's options, or the live choice above 4x: the clean path at that factor.
        const auto choices = pathChoices();
        const int live = choices.live;
        setup.live = { rate,
                       std::max (16, block),
                       live > 4 ? live : options.oversampling,
                       live > 4 || options.cleanCeiling,
                       choices.truePeak,
                       choices.removed };
        setup.offlineOversampling = choices.offline;
        if (choices.preview)
        {
            setup.previewCodec = &previewChoice;
            setup.previewChannels = juce::jlimit (1, 2, getTotalNumOutputChannels());
        }
        auto next = std::make_unique<PlaybackPaths> (engineOutputs(), setup, targetsNow());
        const int latency = next->latencySamples();
        // Only now, with the new paths ready: the old ones fade out for as short a time as can be.
        if (whilePlaying)
            handOver.fadeOutPlayingAudio (1000.0 * maxBlock.load() / std::max (1.0, sampleRate.load()));
        {
            const juce::ScopedLock lock (getCallbackLock());
            // Built for what has changed since? Again (a faded output stays silent meanwhile).
            if (generation != pathsGeneration || pathChoices() != choices)
                continue;
            // Where the old sound faded out, the new one fades in.
            next->fadeInFirstBlock (handOver.takeOver());
            ++pathsGeneration;
            std::swap (paths, next);
            meterHolds.restart();
            sampleRate = rate;
            maxBlock = setup.live.maxBlock;
        }
        // Listeners hear of it outside the lock; the paths replaced are freed here too.
        setLatencySamples (latency);
        return;
    }
}

void ClipperProcessor::reset()
{
    if (paths != nullptr)
    {
        paths->restart (targetsNow());
        meterHolds.restart();
    }
}

void ClipperProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, false);
}

// A host that bypasses through this call gets the same latency-aligned fade as "bypass".
void ClipperProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process (buffer, true);
}

void ClipperProcessor::process (juce::AudioBuffer<float>& buffer, bool forceBypass) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    if (paths == nullptr)
        return;
    const PathHandOver::Block block (handOver); // for a choice changed on another thread: audio plays

    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    const int subBlock = paths->setup().live.maxBlock;
    if (handOver.isFadedOut())
    {
        buffer.clear(); // until the new paths take over
        return;
    }

    repairInput (buffer);
    paths->fadeIn (buffer);
    blockStartPos = scope.writePos.load (std::memory_order_relaxed);
    feedScope (scope.input, buffer);

    const bool wasOffline = paths->playsOffline();
    auto& engine = paths->select (isNonRealtime(), targetsNow (forceBypass));
    if (paths->playsOffline() != wasOffline)
        meterHolds.restart();
    for (int offset = 0; offset < n; offset += subBlock)
        engine.process (buffer, offset, std::min (n - offset, subBlock), targetsNow (forceBypass),
                        scope.readers.load() > 0, blockStartPos);
    paths->alignOutput (buffer);
    if (paths->codecPreview() != nullptr)
        paths->previewOutput (buffer,
                              codecRemovesChoice.load() ? vt::codec::CodecPreview::Listen::codecRemoves
                                                        : vt::codec::CodecPreview::Listen::decode,
                              isNonRealtime(), heldPeakOf (targetsNow (forceBypass)).value_or (1.0f));
    handOver.fadeOutIfAsked (buffer);

    outputLoudness.write (buffer);
    feedScope (scope.output, buffer);
    scope.writePos.store ((blockStartPos + n) & (vt::kScopeSize - 1), std::memory_order_release);

    for (int ch = 2; ch < channels; ++ch)
        buffer.clear (ch, 0, n);
}

// Upstream plug-ins do send NaN, Inf and absurd levels. Caught here, before any filter,
// none of it can linger in the oversamplers' or the band filters' state.
void ClipperProcessor::repairInput (juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    for (int ch = 0; ch < std::min (buffer.getNumChannels(), 2); ++ch)
    {
        float* s = buffer.getWritePointer (ch);
        // One comparison is false for NaN, both infinities and anything too large; the
        // loop has no branch, so it stays cheap on clean audio.
        bool clean = true;
        for (int i = 0; i < n; ++i)
            clean &= std::fabs (s[i]) <= kInputLimit;
        if (clean)
            continue;

        juce::uint64 repaired = 0;
        for (int i = 0; i < n; ++i)
        {
            if (std::fabs (s[i]) <= kInputLimit)
                continue;
            s[i] = std::isfinite (s[i]) ? std::copysign (kInputLimit, s[i]) : 0.0f;
            ++repaired;
        }
        repairedInputSamples.fetch_add (repaired, std::memory_order_relaxed);
    }
}
