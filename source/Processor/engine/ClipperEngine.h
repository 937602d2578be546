#pragma once

#include "Processor/engine/BandShaper.h"
#include "Processor/engine/ClipLoop.h"
#include "Processor/engine/ParamRamp.h"
#include "Processor/engine/StereoChoices.h"
#include "vt/dsp/CeilingLimiter.h"
#include "vt/dsp/Oversampler.h"
#include "vt/dsp/TruePeakLimiter.h"
#include "vt/dsp/WholeSampleDelay.h"
#include "vt/scope/ScopeFeed.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace vt::engine
{

// The falling peaks behind the published meters. Held by the processor, so that they outlive
// its engines: a new preparation zeroes the overall and group peaks, and the band peaks fall
// on from where they were.
struct MeterHolds
{
    float overall = 0.0f;
    float groups[vt::engine::kNumGroups] {};
    float bands[vt::engine::kNumBands] {};

    void restart() noexcept
    {
        overall = 0.0f;
        std::fill (std::begin (groups), std::end (groups), 0.0f);
    }
};

// Where an engine publishes what the editor shows: the gain-reduction meters and the removed
// signal's ring. Several engines of one processor share them; only the one playing writes.
struct EngineOutputs
{
    MeterHolds& held;
    std::atomic<float>& overall;
    std::atomic<float> (&groups)[vt::engine::kNumGroups];
    std::atomic<float> (&bands)[vt::engine::kNumBands];
    vt::ScopeFeed& scope;
};

// One oversampled clipping path: up-sampling, the clip curve or the band shaper and the clip
// curve, the dry mix, down-sampling, the ceiling (a clamp at the host rate, or a look-ahead
// gain) and the output gain. Prepared for one rate, block size and oversampling; after that
// it allocates nothing.
class ClipperEngine
{
public:
    struct Setup
    {
        double sampleRate = 48000.0;
        int maxBlock = 512;
        int oversampling = 4; // 4, 8, 16 or 32
        bool cleanCeiling = false; // a look-ahead gain holds the ceiling in place of the clamp
        // A true-peak limiter after the output gain holds the peaks between the samples at the
        // level the sample peak is held to.
        bool truePeakCeiling = false;
        // Listening to what is removed: the output is what the clip and the stages after it
        // take away, at the input's level, through the same filters (monitoring, not a sound).
        bool removedOnly = false;
        // The oversampled stages run over at most this many oversampled samples at a time, so
        // that their buffers are the same size at any block size; runs give what the whole
        // sub-block would.
        int oversampledRun = 4096;
        // Mid and side clipped in place of left and right (encoded before the up-sampling,
        // decoded after the down-sampling, so the ceiling stages hold left and right), and
        // Multiband's band gains linked across the two.
        StereoChoices stereo;
    };

    explicit ClipperEngine (EngineOutputs outputs) noexcept : out (outputs) { }

    // Allocates; then starts from silence with the ramps at `now`.
    void prepare (const Setup& setup, const vt::engine::Targets& now);
    bool isPrepared() const noexcept { return oversampler != nullptr; }
    const Setup& setup() const noexcept { return prepared; }
    // How far the output lags the input, in host samples.
    int latencySamples() const noexcept { return latency; }

    // Every filter, delay and band gain from silence, the ramps from `now`: a fresh engine.
    void restart (const vt::engine::Targets& now) noexcept;
    // The ramps from `now`, before the first block: settings restored after preparation (as an
    // LV2 host does after a new rate) take effect at once, not over a ramp from the old ones.
    void startRampsAt (const vt::engine::Targets& now) noexcept
    {
        ramp = now.gains;
        multiband = now.multiband;
        std::fill (outGainDelay.begin(), outGainDelay.end(), now.gains.outGain);
    }

    // One sub-block of at most maxBlock samples, in place. scopeStart is the scope position of
    // the host block's first sample; the removed signal goes to the scope when withDelta.
    void process (juce::AudioBuffer<float>& buffer, int offset, int length, const vt::engine::Targets& targets,
                  bool withDelta, int scopeStart) noexcept;

    // The look-ahead ceiling's largest reduction since preparation or restart, in dB.
    float ceilingReductionDb() const noexcept
    {
        return prepared.cleanCeiling ? ceilingStage.largestReductionDb() : 0.0f;
    }
    // The true-peak ceiling's largest reduction since preparation or restart, in dB.
    float truePeakReductionDb() const noexcept
    {
        return prepared.truePeakCeiling ? truePeakStage.largestReductionDb() : 0.0f;
    }

private:
    EngineOutputs out;
    Setup prepared;
    int latency = 0;
    vt::engine::BandShaper bands;
    std::unique_ptr<vt::Oversampler> oversampler;
    std::unique_ptr<vt::Oversampler> deltaOversampler;
    vt::CeilingLimiter ceilingStage;
    std::vector<float> ceilings; // the host-rate ceiling of each sample of a sub-block
    // The output gain of each sample as it leaves the ceiling stage, its look-ahead after it went
    // in: the gain it had then, so that a ceiling and an output gain that move meet as they were.
    std::vector<float> outGains, outGainDelay;
    size_t outGainAt = 0;
    vt::TruePeakLimiter truePeakStage;
    std::vector<float> truePeakLimits; // the level each sample's true peak is held to
    vt::WholeSampleDelay latencyDelay; // the wet path's fraction of a host sample, oversampled
    vt::WholeSampleDelay dryDelay; // the whole latency, at the host rate
    juce::AudioBuffer<float> dryScratch;
    juce::AudioBuffer<float> deltaScratch;
    // What is removed: the oversampled input kept before the clip, brought down through filters
    // of its own, mixed as the output is, and delayed as the stages after the mix delay it.
    std::unique_ptr<vt::Oversampler> referenceOversampler;
    juce::AudioBuffer<float> oversampledInput, reference;
    vt::WholeSampleDelay referenceDelay;
    std::vector<float> deltaAccumulator;
    int runLength = 512; // host samples
    float sideGain = 1.0f; // Mid/Side: the side's drive over the mid's

    vt::engine::ParamRamp ramp;
    bool multiband = false;
    vt::engine::SubBlockMaxima maxima;

    void clipRun (juce::AudioBuffer<float>& buffer, int offset, int start, int count, int length, int channels,
                  const vt::engine::Ramps& ramps, const vt::engine::Targets& targets, bool withDelta) noexcept;
    void clampAndMix (juce::AudioBuffer<float>& buffer, int offset, int length, int channels,
                      const vt::engine::Targets& targets) noexcept;
    void clampAndMixMidFirst (juce::AudioBuffer<float>& buffer, int offset, int length,
                              const vt::engine::Targets& targets) noexcept;
    void holdCeilingWithGain (juce::AudioBuffer<float>& buffer, int offset, int length, int channels,
                              const vt::engine::Targets& targets) noexcept;
    vt::engine::Targets asListened (const vt::engine::Targets& targets) const noexcept;
    void mixReference (int length, int channels, const vt::engine::Targets& targets) noexcept;
    void leaveWhatWasRemoved (juce::AudioBuffer<float>& buffer, int offset, int length, int channels) noexcept;
    void holdTruePeaks (juce::AudioBuffer<float>& buffer, int offset, int length, int channels,
                        const vt::engine::Targets& targets) noexcept;
    bool clipsMidSide (int channels) const noexcept { return prepared.stereo.midSide && channels == 2; }
    void encodeMidSide (juce::AudioBuffer<float>& buffer, int offset, int length) const noexcept;
    void decodeMidSide (float* first, float* second, int length) const noexcept;
    vt::engine::ChannelShares deltaShares (int channels) const noexcept;
    void feedDelta (int start, int length) noexcept;
    void publishMeters (int length, const vt::engine::Targets& targets) noexcept;
};

} // namespace vt::engine
