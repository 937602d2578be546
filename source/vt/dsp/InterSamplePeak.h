#pragma once

#include "TruePeakMeterKernel.h"

#include <vector>

namespace vt
{

// The peak between the samples as BS.1770 meters read it (TruePeakMeterKernel's upsampling and
// taps): the largest magnitude among the samples and the upsampled signal. The sums run over
// whole blocks, several outputs per instruction.
class InterSamplePeak
{
public:
    // Also starts the filter afresh.
    void prepare (int channels, double sampleRate);

    // The largest magnitude among these n samples of each channel and the points between them
    // (linear); the filter's state carries on into the next call.
    float process (const float* const* samples, int numChannels, int n) noexcept;

    int upsampling() const noexcept { return factor; }

    // The plain per-sample loops instead of vector instructions.
    bool vectorised = true;

private:
    static constexpr int kTaps = TruePeakMeterKernel::kTaps;
    static constexpr int kPiece = 1024; // samples filtered at a time
    int factor = 4;
    int span = 1; // input samples each phase reaches back over
    std::vector<std::vector<float>> taps; // per phase: the tap on the newest sample first
    std::vector<std::vector<float>> history; // per channel: span - 1 older samples, then the piece

    float filterPiece (std::vector<float>& h, int n) const noexcept;
};

} // namespace vt
