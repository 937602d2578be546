#pragma once

#include "HalfBandStage.h"

#include <vector>

namespace vt
{

// 4, 8, 16 or 32 times the host rate through a chain of half-band stages.
//
// At 4x the two stages are the filters JUCE's maximum-quality equiripple oversampler designs
// (and so its response, ripple and latency). Above 4x the two stages nearest the host rate
// keep those transition bands but stop 120 dB deep (Kaiser-windowed sincs), so that a clipped
// tone's harmonics above the host's Nyquist rate do not fold back into the audible band; each
// further stage only has to keep the host's band apart from its own images, a transition band
// so wide that a handful of taps reach the same depth.
class Oversampler
{
public:
    static constexpr int kMaxFactor = 32;
    static bool isSupportedFactor (int factor) noexcept
    {
        return factor == 4 || factor == 8 || factor == 16 || factor == 32;
    }

    // Allocates for up to maxBlock host samples per call; starts from silence.
    void prepare (int channels, int maxBlock, int factor = 4);
    void reset() noexcept;

    int factor() const noexcept { return 1 << (int) stages.size(); }

    // The filters' delay in host samples (59.5 at 4x): a multiple of 1 / factor.
    double latencyInSamples() const noexcept;

    // Up-samples channels 0 ... C-1 of the block (C at most the prepared count) into the
    // oversampler's own buffer and returns it: C channels of factor x the block's length.
    juce::dsp::AudioBlock<float> processSamplesUp (const juce::dsp::AudioBlock<const float>& block) noexcept;

    // Down-samples what processSamplesUp returned (changed in place) into the block.
    void processSamplesDown (juce::dsp::AudioBlock<float>& block) noexcept;

    // Down-samples factor x n oversampled samples of one channel into n host samples.
    void down (const float* oversampled, float* out, int n, int channel) noexcept;

    void setVectorised (bool shouldBeVectorised) noexcept;
    // Off: four-wide vectors even where eight-wide ones are there (the same results).
    void setWideRegisters (bool shouldUseThem) noexcept;

private:
    std::vector<HalfBandStage> stages; // the first one meets the host rate
    std::vector<juce::AudioBuffer<float>> rates; // rates[k]: what stage k puts out going up
};

} // namespace vt
