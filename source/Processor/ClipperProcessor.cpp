/*
 * Connects the host to the paths that pathSwitch prepares and plays. Parameters are read as
 * targets while audio runs; the settings that are not parameters go through changeSettings to
 * pathSwitch. Saved states, presets and A/B all come back through restoreFromXml, which fills the
 * parameters first and then hands over the settings. Each audio block is repaired, clipped,
 * aligned, passed through the platform and codec stages if they are listened to, then measured.
 * Until prepareToPlay has installed paths, the readouts give zero or null and audio passes
 * untouched.
 */
#include "Processor/ClipperProcessor.h"

#include "Processor/ClipperState.h"
#include "Processor/engine/InputRepair.h"
#include "Processor/engine/ScopeTap.h"
#include "vt/state/StateBlock.h"

#include <algorithm>

ClipperProcessor::ClipperProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "VTClipper", layout()),
      params (apvts),
      pathSwitch (pathSwitchHost()),
      soundMemory ([this] { return soundState(); },
                   [this] (const juce::XmlElement& xml) { return restoreFromXml (xml, true); }),
      platforms (vt::platform::PlatformTable::load (vt::platform::PlatformTable::userTableFile()))
{
    // platforms is declared after pathSwitch, so it does not exist yet when pathSwitch is
    // constructed; its entries can be handed over only here.
    pathSwitch.setPlatforms (platforms.platforms());
}

void ClipperProcessor::setPlatformTable (vt::platform::PlatformTable table)
{
    platforms = std::move (table);
    pathSwitch.setPlatforms (platforms.platforms());
}

vt::engine::PathSwitch::Host ClipperProcessor::pathSwitchHost()
{
    // The lambdas run when pathSwitch calls them, so targets and channel count are those of that
    // moment, not of construction.
    return { getCallbackLock(), sampleRate, maxBlock, options, [this] { return targetsNow(); },
             [this] { return getTotalNumOutputChannels(); },
             [this] (vt::engine::MeterHolds& holds) { return engineOutputs (holds); },
             [this] (int latency) { setLatencySamples (latency); },
             // Listening is not part of the state; the settings are.
             [this] { updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true)); } };
}

bool ClipperProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    // Input and output must match: mono to mono or stereo to stereo, never mono to stereo.
    return in == out && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}

juce::AudioProcessorParameter* ClipperProcessor::getBypassParameter() const
{
    // JUCE's LV2 wrapper would write its "enabled" port into this parameter on every run,
    // undoing the editor's BYPASS button and any automation of "bypass". Without it, the
    // wrapper bypasses through processBlockBypassed, which fades just the same.
    if (wrapperType == wrapperType_LV2)
        return nullptr;
    return &params.bypassParameter();
}

// The settings, each alone: the others as they stand.
void ClipperProcessor::setOfflineOversampling (int factor)
{
    changeSettings ([factor] (auto& s) { s.offline = factor; });
}

void ClipperProcessor::setLiveOversampling (int factor)
{
    changeSettings ([factor] (auto& s) { s.live = factor; });
}

void ClipperProcessor::setOversamplingChoices (int live, int offline)
{
    // Both fields change in one changeSettings call, so pathSwitch never sees the new live choice
    // paired with the old offline one.
    changeSettings (
        [live, offline] (auto& s)
        {
        s.live = live;
        s.offline = offline;
    });
}

void ClipperProcessor::setTruePeakCeiling (bool on)
{
    changeSettings ([on] (auto& s) { s.truePeak = on; });
}

void ClipperProcessor::setStereoChoices (const vt::engine::StereoChoices& stereo)
{
    changeSettings ([&stereo] (auto& s) { s.stereo = stereo; });
}

int ClipperProcessor::oversamplingChoiceFromText (const juce::String& text) noexcept
{
    return ClipperState::oversamplingFromText (text);
}

float ClipperProcessor::ceilingReductionDb() const noexcept
{
    const auto* paths = pathSwitch.paths();
    return paths != nullptr ? paths->playing().ceilingReductionDb() : 0.0f;
}

float ClipperProcessor::truePeakReductionDb() const noexcept
{
    const auto* paths = pathSwitch.paths();
    return paths != nullptr ? paths->playing().truePeakReductionDb() : 0.0f;
}

const vt::codec::CodecPreview* ClipperProcessor::playingPreview() const noexcept
{
    const auto* paths = pathSwitch.paths();
    return paths != nullptr ? paths->codecPreview() : nullptr;
}

const vt::engine::PlatformListening* ClipperProcessor::playingPlatform() const noexcept
{
    const auto* paths = pathSwitch.paths();
    return paths != nullptr ? paths->platformListening() : nullptr;
}

std::optional<float> ClipperProcessor::heldPeakOf (const vt::engine::Targets& targets) noexcept
{
    // Dry signal does not pass the ceiling, so no peak can be promised once any is mixed in.
    // Otherwise the gains after the ceiling move it: a ceiling of 0.5, a match of 1.2 and an
    // output gain of 1.5 hold the peak at 0.9.
    if (targets.bypassed || ! vt::engine::isFullyWet (targets.gains.mixAmount))
        return {};
    return targets.gains.ceilingGain * targets.gains.matchGain * targets.gains.outGain;
}

std::unique_ptr<juce::XmlElement> ClipperProcessor::soundState()
{
    return ClipperState::toXml (apvts, pathSwitch.settings(), false);
}

void ClipperProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = ClipperState::toXml (apvts, pathSwitch.settings(), true))
        copyXmlToBinary (*xml, destData);
}

void ClipperProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes);
}

bool ClipperProcessor::restoreState (const void* data, int sizeInBytes)
{
    // A damaged block (a session file with bytes lost or changed) is refused whole: text that is
    // not well-formed XML would otherwise be read by a lenient parser, half of it applied and its
    // debris written back out by every later save.
    const auto xml = vt::xmlFromStateBlock (data, sizeInBytes);
    // A session brings its own oversampling, hence false: choices missing from the block become 4
    // instead of staying as they are. A preset passes true and leaves them alone.
    return xml != nullptr && restoreFromXml (*xml, false);
}

bool ClipperProcessor::restoreFromXml (const juce::XmlElement& xml, bool keepMachineChoices)
{
    // The parameters are already replaced when this returns a value; when it returns nothing,
    // neither they nor the paths have been touched.
    const auto settings = ClipperState::restore (xml, apvts, pathSwitch.settings(), keepMachineChoices);
    if (! settings.has_value())
        return false;
    setPathSettings (*settings);
    // JUCE's wrappers run the audio callback under this lock, so no block is being processed while
    // the paths jump to the restored settings.
    const juce::ScopedLock lock (getCallbackLock());
    if (auto* paths = pathSwitch.paths())
        paths->takeSettingsAtOnce();
    return true;
}

void ClipperProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    pathSwitch.install (newSampleRate, maximumExpectedSamplesPerBlock);
}

void ClipperProcessor::reset()
{
    if (auto* paths = pathSwitch.paths())
    {
        paths->restart (targetsNow());
        pathSwitch.meterHolds().restart();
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

    auto* paths = pathSwitch.paths();
    if (paths == nullptr)
        return;
    auto& handOver = pathSwitch.handOver();
    const vt::engine::PathHandOver::Block block (handOver); // for a choice changed on another thread: audio plays

    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    // The engine is prepared for blocks up to this size; the loop below cuts longer host blocks to
    // fit.
    const int subBlock = paths->setup().live.maxBlock;
    if (handOver.isFadedOut())
    {
        buffer.clear(); // until the new paths take over
        return;
    }

    // Done before anything stores the samples, because one NaN kept in a recursive filter would
    // spoil all its later output. The counter guards no other data, so relaxed order is enough.
    if (const auto repaired = vt::engine::repairInput (buffer, kInputLimit); repaired > 0)
        repairedInputSamples.fetch_add (repaired, std::memory_order_relaxed);
    paths->fadeIn (buffer);
    // One start position serves the input feed, the engine and the output feed, which keeps their
    // traces lined up in the scope.
    blockStartPos = scope.writePos.load (std::memory_order_relaxed);
    vt::engine::feedScope (scope.input, buffer, blockStartPos);
    paths->keepInput (buffer);

    // Noted before select(), which may change between the live and offline paths. Held meter
    // values belong to the path that made them, so a change starts them again.
    const bool wasOffline = paths->playsOffline();
    auto& engine = paths->select (isNonRealtime(), targetsNow (forceBypass));
    if (paths->playsOffline() != wasOffline)
        pathSwitch.meterHolds().restart();
    // With 1100 samples and a subBlock of 512 the engine gets 512, 512 and 76. Targets are read
    // anew for each piece, so a parameter moved during a long block is followed sooner. An empty
    // block skips the loop.
    for (int offset = 0; offset < n; offset += subBlock)
        engine.process (buffer, offset, std::min (n - offset, subBlock), targetsNow (forceBypass),
                        scope.readers.load() > 0, blockStartPos);
    paths->alignOutput (buffer);
    // Read once, so the platform and codec stages follow the same choice for the whole block.
    const auto heard = monitoring();
    paths->playOnPlatform (buffer, heard.platform, heard.mix ? vt::engine::Heard::mix : vt::engine::Heard::master,
                           isNonRealtime());
    // The codec stage comes after the platform stage and so previews what the platform plays. With
    // bypass or dry signal there is no held peak, and overs are counted against full scale, 1.0.
    if (paths->codecPreview() != nullptr)
        paths->previewOutput (buffer,
                              heard.codecRemoves ? vt::codec::CodecPreview::Listen::codecRemoves
                                                 : vt::codec::CodecPreview::Listen::decode,
                              isNonRealtime(),
                              // A platform's level is its own: only its overs of full scale count.
                              heard.platformOn() ? 1.0f : heldPeakOf (targetsNow (forceBypass)).value_or (1.0f));
    // Faded before the loudness and scope feeds, so both show the output as it is heard.
    handOver.fadeOutIfAsked (buffer);

    outputLoudness.write (buffer);
    vt::engine::feedScope (scope.output, buffer, blockStartPos);
    // Stored last and with release order, so a reader that loads it with acquire also sees the
    // samples written before it. The mask wraps the position and needs a power-of-two size: with
    // 1024, a start of 1000 and 100 samples gives 76.
    scope.writePos.store ((blockStartPos + n) & (vt::kScopeSize - 1), std::memory_order_release);

    // The supported layouts have at most two channels; further ones in the buffer are silenced so
    // that stale data is not played.
    for (int ch = 2; ch < channels; ++ch)
        buffer.clear (ch, 0, n);
}
