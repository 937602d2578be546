#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "OutputLoudness.h"
#include "PathHandOver.h"
#include "PlaybackPaths.h"
#include "vt/scope/ScopeFeed.h"

#include <atomic>
#include <optional>

class ClipperProcessor : public juce::AudioProcessor
{
public:
    ClipperProcessor();
    ~ClipperProcessor() override = default;

    static juce::AudioProcessorValueTreeState::ParameterLayout layout();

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
    OutputLoudness outputLoudness;
    // Input samples that were not finite (made 0) or beyond +-kInputLimit (limited), since
    // construction. Counted, not logged: the audio thread only increments it.
    std::atomic<juce::uint64> repairedInputSamples { 0 };
    static constexpr float kInputLimit = 32768.0f;

    // How an offline render prepares the engine; the plug-in keeps the defaults. Above 4x, and
    // at 4x when asked, a look-ahead gain holds the ceiling in place of the host-rate clamp.
    struct EngineOptions
    {
        int oversampling = 4; // 4, 8, 16 or 32
        bool cleanCeiling = false;
    };
    // Takes effect at the next prepareToPlay.
    void setEngineOptions (const EngineOptions& newOptions) noexcept { options = newOptions; }
    const EngineOptions& engineOptions() const noexcept { return options; }
    bool holdsCeilingWithGain() const noexcept { return options.cleanCeiling || options.oversampling > 4; }
    static bool isSupportedOversampling (int factor) noexcept { return vt::Oversampler::isSupportedFactor (factor); }
    // The look-ahead ceiling's largest reduction since preparation or reset, in dB.
    float ceilingReductionDb() const noexcept
    {
        return paths != nullptr ? paths->playing().ceilingReductionDb() : 0.0f;
    }
    // The sample peak the output is held to with the settings as they stand (the ceiling, with
    // match and out), linear; nothing where dry signal is mixed in or bypass is on.
    std::optional<float> heldOutputPeak() const noexcept;

    // The oversampling the plug-in renders with while the host renders offline (a bounce or an
    // export): 8, 16 or 32, or kAsHeard, the live 4x path. A setting saved with the state, not
    // a parameter. Above 4x the plug-in reports that path's latency at all times and delays
    // its live sound to match, so the host never sees the latency change.
    static constexpr int kAsHeard = 4;
    int offlineOversampling() const noexcept { return offlineChoice.load(); }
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
    int liveOversampling() const noexcept { return liveChoice.load(); }
    // Off the audio thread, as setOfflineOversampling. While audio plays, the old path fades out
    // over one block before the new one takes over, and the new one fades in.
    void setLiveOversampling (int factor);
    // Both at once (a restored state): one new set of paths.
    void setOversamplingChoices (int live, int offline);

    // Whether the output's true peak is held where its sample peak is (the ceiling, moved by
    // match and out), live and offline, by the render tool's true-peak limiter after the
    // clipper. Saved with the state. While it is on, the plug-in reports that limiter's latency
    // as well; switching it while audio plays fades as an oversampling change does.
    bool truePeakCeiling() const noexcept { return truePeakChoice.load(); }
    // Off the audio thread, as setLiveOversampling.
    void setTruePeakCeiling (bool on);
    // Listening to what is removed: the output becomes what the clip (and the ceiling stages
    // after it) take away, at the input's level, so that it and the output with match on add up
    // to the input. Monitoring, not a setting: not saved, off in a new instance, and turned off
    // when the editor closes. Off the audio thread; the switch fades as an oversampling change.
    bool listensToRemoved() const noexcept { return listenChoice.load(); }
    void setListenToRemoved (bool on);
    // The true-peak ceiling's largest reduction since preparation or reset, in dB.
    float truePeakReductionDb() const noexcept
    {
        return paths != nullptr ? paths->playing().truePeakReductionDb() : 0.0f;
    }

    // Listening after a codec: the output encoded and decoded by one of vt::codec::previewCodecs()
    // (its index), or -1 for none. While one is on, the plug-in reports the preview's latency on
    // top of its own, the same for every codec; switching between codecs keeps it. Monitoring,
    // not a setting: not saved, off in a new instance. Off the audio thread; turning it on or off
    // fades as an oversampling change does.
    int codecPreview() const noexcept { return previewChoice.load(); }
    void setCodecPreview (int codec);
    // While a preview is on: the decode less the output it was made from (the codec's error).
    bool listensToCodecRemoves() const noexcept { return codecRemovesChoice.load(); }
    void setListenToCodecRemoves (bool on) { codecRemovesChoice = on; }
    // The preview playing, for its figures; null while none is on. Message thread.
    const vt::codec::CodecPreview* playingPreview() const noexcept
    {
        return paths != nullptr ? paths->codecPreview() : nullptr;
    }

    // The sound as a preset holds it: the state without the machine's settings (the oversampling
    // choices). Off the audio thread.
    std::unique_ptr<juce::XmlElement> soundState();
    // Loads a preset's state: every parameter and the sound's settings, the oversampling choices
    // as they are; false, and nothing changed, where it is not the plug-in's state. The name is
    // shown while the sound stays as loaded.
    bool applySound (const juce::XmlElement& state, const juce::String& presetName = {});
    // The preset loaded last while nothing has changed since; empty otherwise.
    juce::String unchangedPresetName();

    // A/B: two sounds to switch between, A to start with; the one not heard is kept here. Message
    // thread; not saved.
    int comparedSlot() const noexcept { return shownSlot; }
    void compareWith (int slot);
    void copyAToB();

    // The prepared rate and block size. The editor reads sampleRate.
    std::atomic<double> sampleRate { 48000.0 };
    std::atomic<int> maxBlock { 512 };

private:
    // The tests look at which path played the last block (tests/ProcessorInspector.h).
    friend struct ProcessorInspector;

    std::atomic<float>* pBypass;
    std::atomic<float>* pMode;
    std::atomic<float>* pDrive;
    std::atomic<float>* pCeiling;
    std::atomic<float>* pSoft;
    std::atomic<float>* pLow;
    std::atomic<float>* pMid;
    std::atomic<float>* pHigh;
    std::atomic<float>* pMix;
    std::atomic<float>* pOut;
    std::atomic<float>* pMatch;
    std::atomic<float>* pShape;
    // Asked for by wrappers on the audio thread too, so looked up once.
    juce::AudioProcessorParameter* bypassParameter;

    EngineOptions options;
    juce::String loadedPresetName, loadedPresetSound;
    juce::String otherSlotSound; // the A/B slot not heard
    int shownSlot = 0;
    std::atomic<int> offlineChoice { kAsHeard }, liveChoice { 4 };
    std::atomic<bool> truePeakChoice { false }, listenChoice { false };
    std::atomic<int> previewChoice { -1 };
    std::atomic<bool> codecRemovesChoice { false };
    // A choice changed while audio plays: the old paths fade out, the new ones in.
    PathHandOver handOver;
    // Read and swapped only under the callback lock, which the plug-in wrappers hold while
    // they process; built outside it.
    std::unique_ptr<PlaybackPaths> paths;
    int pathsGeneration = 0;
    MeterHolds meterHolds; // the audio thread's, or under the callback lock
    int blockStartPos = 0;

    EngineOutputs engineOutputs() noexcept { return { meterHolds, grDb, groupGrDb, bandGrDb, scope }; }
    // Builds the paths for this rate and block size (0: the prepared ones) and the current
    // offline choice, and puts them in place between two blocks.
    void installPaths (double newSampleRate, int maximumBlock, bool whilePlaying = false);
    void installPathsIfPrepared();

    // The state as saved, or without the machine's choices (the sound a preset holds).
    std::unique_ptr<juce::XmlElement> stateXml (bool withMachineChoices);
    // A state's XML applied; the oversampling choices as they are where asked. False, and
    // nothing changed, where it is not the plug-in's state.
    bool restoreFromXml (const juce::XmlElement& xml, bool keepMachineChoices);

    // The choices that shape the paths, taken in at once: new paths where any changed.
    struct PathChoices
    {
        int live, offline;
        bool truePeak, removed, preview;

        bool operator!= (const PathChoices& o) const noexcept
        {
            return live != o.live || offline != o.offline || truePeak != o.truePeak || removed != o.removed
                   || preview != o.preview;
        }

        PathChoices withLive (int factor) const noexcept
        {
            auto c = *this;
            c.live = factor;
            return c;
        }
        PathChoices withOffline (int factor) const noexcept
        {
            auto c = *this;
            c.offline = factor;
            return c;
        }
    };
    PathChoices pathChoices() const noexcept
    {
        return { liveChoice.load(), offlineChoice.load(), truePeakChoice.load(), listenChoice.load(),
                 previewChoice.load() >= 0 };
    }
    void setPathChoices (PathChoices choices);

    vt::RawParams readParams (bool forceBypass) const noexcept;
    // The sample peak the output is held to under these targets, linear; full scale where dry
    // signal is mixed in or bypass is on.
    static std::optional<float> heldPeakOf (const vt::Targets& targets) noexcept;
    vt::Targets targetsNow (bool forceBypass = false) const noexcept
    {
        return vt::makeTargets (readParams (forceBypass));
    }
    void repairInput (juce::AudioBuffer<float>& buffer) noexcept;
    void process (juce::AudioBuffer<float>& buffer, bool forceBypass) noexcept;
    void feedScope (vt::ScopeFeed::Ring& ring, const juce::AudioBuffer<float>& buffer) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClipperProcessor)
};
