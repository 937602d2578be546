#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "BandShaper.h"
#include "ParamRamp.h"
#include "vt/dsp/CeilingLimiter.h"
#include "vt/dsp/Oversampler.h"
#include "vt/dsp/WholeLatency.h"
#include "vt/dsp/WholeSampleDelay.h"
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
    void setCurrentProgram (int) override {}
    // Hosts list the one program as a preset; an empty name shows as a blank entry.
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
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

    juce::AudioProcessorValueTreeState apvts;
    vt::ScopeFeed scope;
    std::atomic<float> grDb { 0.0f };
    std::atomic<float> groupGrDb[3] {};
    std::atomic<float> bandGrDb[6] {};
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
    float ceilingReductionDb() const noexcept { return cleanCeiling ? ceilingStage.largestReductionDb() : 0.0f; }
    // The sample peak the output is held to with the settings as they stand (the ceiling, with
    // match and out), linear; nothing where dry signal is mixed in or bypass is on.
    std::optional<float> heldOutputPeak() const noexcept;

private:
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

public:
    static constexpr const double (&kCross)[5] = vt::kCross;

    // Engine. The editor reads sampleRate; everything else belongs to the audio path.
    double sampleRate = 48000.0;
    int maxBlock = 512;

private:
    EngineOptions options;
    int factor = 4; // the oversampling prepared
    bool cleanCeiling = false;
    vt::BandShaper bands;
    std::unique_ptr<vt::Oversampler> oversampler;
    std::unique_ptr<vt::Oversampler> deltaOversampler;
    vt::CeilingLimiter ceilingStage;
    std::vector<float> ceilings; // the host-rate ceiling of each sample of a sub-block
    vt::WholeSampleDelay latencyDelay; // the wet path's fraction of a host sample, at 4x
    vt::WholeSampleDelay dryDelay;     // the whole latency, at the host rate
    juce::AudioBuffer<float> dryScratch;
    juce::AudioBuffer<float> deltaScratch;
    std::vector<float> deltaAccumulator;
    vt::ParamRamp ramp;
    float grHeld = 0.0f;
    float groupHeld[vt::kNumGroups] {};
    float bandHeld[vt::kNumBands] {};
    bool multiband = false;
    vt::SubBlockMaxima maxima;
    int blockStartPos = 0;

    vt::RawParams readParams (bool forceBypass) const noexcept;
    void restart() noexcept;
    void repairInput (juce::AudioBuffer<float>& buffer) noexcept;
    void process (juce::AudioBuffer<float>& buffer, bool forceBypass) noexcept;
    void processSubBlock (juce::AudioBuffer<float>& buffer, int offset, int length, bool forceBypass) noexcept;
    void holdCeilingWithGain (juce::AudioBuffer<float>& buffer, int offset, int length, int channels,
                              const vt::Targets& targets) noexcept;
    void feedScope (vt::ScopeFeed::Ring& ring, const juce::AudioBuffer<float>& buffer) noexcept;
    void feedDelta (int offset, int length) noexcept;
    void publishMeters (int length, const vt::Targets& targets) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClipperProcessor)
};
