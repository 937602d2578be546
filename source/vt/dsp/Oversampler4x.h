#pragma once

#include "HalfBandStage.h"

namespace vt
{

// Four times the host rate through two half-band stages, with the filters JUCE's
// maximum-quality equiripple oversampler designs (and so its response, ripple and latency).
class Oversampler4x
{
public:
    static constexpr int kFactor = 4;

    // Allocates for up to maxBlock host samples per call; starts from silence.
    void prepare (int channels, int maxBlock);
    void reset() noexcept;

    // The filters' delay in host samples (59.5): a multiple of a quarter sample.
    double latencyInSamples() const noexcept;

    // Up-samples channels 0 ... C-1 of the block (C at most the prepared count) into the
    // oversampler's own buffer and returns it: C channels of 4 x the block's length.
    juce::dsp::AudioBlock<float> processSamplesUp (const juce::dsp::AudioBlock<const float>& block) noexcept;

    // Down-samples what processSamplesUp returned (changed in place) into the block.
    void processSamplesDown (juce::dsp::AudioBlock<float>& block) noexcept;

    // Down-samples 4 x n oversampled samples of one channel into n host samples.
    void down (const float* oversampled, float* out, int n, int channel) noexcept;

    void setVectorised (bool shouldBeVectorised) noexcept;

private:
    HalfBandStage first, second; // host <-> 2x, 2x <-> 4x
    juce::AudioBuffer<float> twice, fourTimes;
};

} // namespace vt
