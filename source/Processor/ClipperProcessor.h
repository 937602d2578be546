#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "Processor/ClipperParameters.h"
#include "Processor/engine/Monitoring.h"
#include "Processor/engine/OutputLoudness.h"
#include "Processor/engine/PathSwitch.h"
#include "Processor/presets/SoundMemory.h"
#include "vt/platform/PlatformTable.h"
#include "vt/scope/ScopeFeed.h"

#include <atomic>
#include <optional>

// The plug-in as hosts see it: its buses, parameters and state, over the paths it plays
// through (PathSwitch), what is listened to (Monitoring) and what the window remembers of the
// sound (SoundMemory).
class ClipperProcessor : public juce::AudioProcessor
{
public:
    ClipperProcessor();
    ~ClipperProcessor() override = default;

    static juce::AudioProcessorValueTreeState::ParameterLayout layout() { return ClipperParameters::layout(); }

    const juce::String getName() const override { return "VT Clipper"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    // The same editor with its readouts' peak-hold clock supplied (milliseconds).
    juce::AudioProcessorEditor* createEditorWithClock (std::function<juce::uint32()> clock);

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override { }
    // Hosts list the one program as a preset; an empty name shows as a blank entry.
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override { }

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override { }
    // A stopped transport: every filter, delay and ramp starts again from silence, as after
    // preparation, without allocating.
    void reset() override;
    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    // The host's bypass button is "bypass" itself, so it fades to the latency-aligned input.
    juce::AudioProcessorParameter* getBypassParameter() const override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    // The same restore, saying whether the block was the plug-in's state and was applied; a
    // block that is not changes nothing.
    bool restoreState (const void* data, int sizeInBytes);

    juce::AudioProcessorValueTreeState apvts;
    vt::ScopeFeed scope;
    std::atomic<float> grDb { 0.0f };
    std::atomic<float> groupGrDb[3] {};
    std::atomic<float> bandGrDb[6] {};
    // The window's loudness readout of the output: measured while it shows, not saved.
    vt::engine::OutputLoudness outputLoudness;
    // Input samples that were not finite (made 0) or beyond +-kInputLimit (limited), since
    // construction. Counted, not logged: the audio thread only increments it.
    std::atomic<juce::uint64> repairedInputSamples { 0 };
    static constexpr float kInputLimit = 32768.0f;

    // How an offline render prepares the engine; takes effect at the next prepareToPlay.
    using EngineOptions = vt::engine::EngineOptions;
    void setEngineOptions (const EngineOptions& newOptions) noexcept { options = newOptions; }
    const EngineOptions& engineOptions() const noexcept { return options; }
    bool holdsCeilingWithGain() const noexcept { return options.cleanCeiling || options.oversampling > 4; }
    static bool isSupportedOversampling (int factor) noexcept { return vt::Oversampler::isSupportedFactor (factor); }
    // The look-ahead ceiling's largest reduction since preparation or reset, in dB.
    float ceilingReductionDb() const noexcept;
    // The sample peak the output is held to with the settings as they stand (the ceiling, with
    // match and out), linear; nothing where dry signal is mixed in or bypass is on.
    std::optional<float> heldOutputPeak() const noexcept { return heldPeakOf (targetsNow()); }

    // The oversampling the plug-in renders with while the host renders offline (a bounce or an
    // export): 8, 16 or 32, or kAsHeard, the live 4x path. A setting saved with the state, not
    // a parameter. Above 4x the plug-in reports that path's latency at all times and delays
    // its live sound to match, so the host never sees the latency change.
    static constexpr int kAsHeard = 4;
    int offlineOversampling() const noexcept { return pathSwitch.settings().offline; }
    // Off the audio thread: prepares the paths again if the plug-in is prepared (the latency
    // changes), and tells the host that the state changed.
    void setOfflineOversampling (int factor);
    // The choice a saved attribute names: "8", "16" or "32"; anything else is 4 (as heard, or
    // the live 4x path).
    static int oversamplingChoiceFromText (const juce::String& text) noexcept;

    // The oversampling the plug-in plays with live: 4 (the clamp at 4x) or 8, 16 or 32 with the
    // look-ahead ceiling, the path a bounce at that factor takes, so that what is heard is what
    // is bounced. Saved with the state like the offline choice. When both choices are the same,
    // one engine serves live and offline.
    int liveOversampling() const noexcept { return pathSwitch.settings().live; }
    // Off the audio thread, as setOfflineOversampling. While audio plays, the old path fades out
    // over one block before the new one takes over, and the new one fades in.
    void setLiveOversampling (int factor);
    // Both at once (a restored state): one new set of paths.
    void setOversamplingChoices (int live, int offline);

    // Whether the output's true peak is held where its sample peak is (the ceiling, moved by
    // match and out), live and offline, by the render tool's true-peak limiter after the
    // clipper. Saved with the state. While it is on, the plug-in reports that limiter's latency
    // as well; switching it while audio plays fades as an oversampling change does.
    bool truePeakCeiling() const noexcept { return pathSwitch.settings().truePeak; }
    // Off the audio thread, as setLiveOversampling.
    void setTruePeakCeiling (bool on);
    // The true-peak ceiling's largest reduction since preparation or reset, in dB.
    float truePeakReductionDb() const noexcept;

    // How the two channels are clipped: left and right each alone (the default) or mid and side,
    // the side with a drive of its own, and Multiband's band gains linked across the two. The
    // sound's settings, saved with the state and with presets; none changes the latency. Off the
    // audio thread, as setLiveOversampling; a side drive out of range is limited.
    vt::engine::StereoChoices stereoChoices() const noexcept { return pathSwitch.settings().stereo; }
    void setStereoChoices (const vt::engine::StereoChoices& stereo);

    // What is listened to in place of the output (vt::engine::Monitoring): monitoring, not a
    // setting, so not saved and off in a new instance. Off the audio thread; a change that needs
    // new paths fades as an oversampling change does. Listening to what is removed is turned off
    // when the editor closes; a codec preview reports its latency on top of the plug-in's own,
    // the same for every codec.
    vt::engine::Monitoring monitoring() const noexcept { return pathSwitch.monitoring(); }
    void setMonitoring (const vt::engine::Monitoring& next) { pathSwitch.setMonitoring (next); }
    template <typename Change>
    void changeMonitoring (Change&& change)
    {
        auto next = monitoring();
        change (next);
        setMonitoring (next);
    }
    // The preview playing, for its figures; null while none is on. Message thread.
    const vt::codec::CodecPreview* playingPreview() const noexcept;
    // What it plays: the codec chosen or the platform's (an index into vt::codec::previewCodecs()),
    // CodecPreview::kLossless for a platform that plays lossless, or -1 for none.
    int previewChoice() const noexcept { return pathSwitch.previewChoice(); }

    // The sound as a preset holds it: the state without the machine's settings (the oversampling
    // choices). Off the audio thread.
    std::unique_ptr<juce::XmlElement> soundState();
    // Loads a preset's state: every parameter and the sound's settings, the oversampling choices
    // as they are; false, and nothing changed, where it is not the plug-in's state. The name is
    // shown while the sound stays as loaded.
    bool applySound (const juce::XmlElement& state, const juce::String& presetName = {})
    {
        return soundMemory.applySound (state, presetName);
    }
    // A/B and the preset loaded last. Message thread.
    vt::presets::SoundMemory& sounds() noexcept { return soundMemory; }

    // How the streaming platforms play a master: the built-in table with the user's own over it,
    // read when the plug-in is made.
    const vt::platform::PlatformTable& platformTable() const noexcept { return platforms; }
    // Another table in its place (a user's edited one, or a test's). Message thread: a platform
    // being listened to is heard with the new entry.
    void setPlatformTable (vt::platform::PlatformTable table);
    // The platform stage playing, for the gain it applies and its measure; null while no
    // platform is listened to. Message thread.
    const vt::engine::PlatformListening* playingPlatform() const noexcept;

    // The prepared rate and block size. The editor reads sampleRate.
    std::atomic<double> sampleRate { 48000.0 };
    std::atomic<int> maxBlock { 512 };

private:
    // The tests look at which path played the last block (tests/ProcessorInspector.h).
    friend struct ProcessorInspector;

    ClipperParameters params;
    EngineOptions options;
    vt::engine::PathSwitch pathSwitch;
    vt::presets::SoundMemory soundMemory;
    vt::platform::PlatformTable platforms;
    int blockStartPos = 0;

    vt::engine::EngineOutputs engineOutputs (vt::engine::MeterHolds& holds) noexcept
    {
        return { holds, grDb, groupGrDb, bandGrDb, scope };
    }
    vt::engine::PathSwitch::Host pathSwitchHost();
    void setPathSettings (const vt::engine::PathSettings& next) { pathSwitch.setSettings (next); }
    template <typename Change>
    void changeSettings (Change&& change)
    {
        auto next = pathSwitch.settings();
        change (next);
        setPathSettings (next);
    }

    // A state's XML applied; the oversampling choices as they are where asked. False, and
    // nothing changed, where it is not the plug-in's state.
    bool restoreFromXml (const juce::XmlElement& xml, bool keepMachineChoices);

    // The sample peak the output is held to under these targets, linear; full scale where dry
    // signal is mixed in or bypass is on.
    static std::optional<float> heldPeakOf (const vt::engine::Targets& targets) noexcept;
    vt::engine::Targets targetsNow (bool forceBypass = false) const noexcept
    {
        return vt::engine::makeTargets (params.read (forceBypass));
    }
    void process (juce::AudioBuffer<float>& buffer, bool forceBypass) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClipperProcessor)
};
