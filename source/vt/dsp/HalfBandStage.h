#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace vt
{

// One 2x stage of the oversampler: a half-band FIR up (zero-stuffed, so only every other
// tap works) and one down (decimating, so only every other output is computed). Every
// other coefficient of a half-band filter is zero and the centre tap is a plain delay,
// so each output is one symmetric sum over the nonzero taps plus, on the other phase, a
// delayed sample. The sums run over whole blocks, several outputs per instruction, and
// add their taps in the same order as JUCE's stage, so the results are JUCE's to the bit.
class HalfBandStage
{
public:
    // Taps from JUCE's equiripple half-band design; buffers for maxInput samples per call.
    void prepare (const juce::dsp::FIR::Coefficients<float>& up, const juce::dsp::FIR::Coefficients<float>& down,
                  int channels, int maxInput);
    void reset() noexcept;

    // n samples in, 2n out.
    void up (const float* in, float* out, int n, int channel) noexcept;
    // 2n samples in, n out.
    void down (const float* in, float* out, int n, int channel) noexcept;

    // (up order + down order) / 2, at this stage's higher rate.
    double latency() const noexcept { return (double) (upHalf + downHalf); }

    // The plain per-sample loops instead of vector instructions: the same results.
    bool vectorised = true;
    // Off: four-wide vectors even where the processor has eight-wide ones (the same sums, bit for
    // bit).
    bool wideRegisters = true;

private:
    struct Filter
    {
        std::vector<float> taps; // the nonzero taps left of the centre, outermost first
        float centre = 0.0f;
    };

    struct Channel
    {
        std::vector<float> upHistory; // 2x the input: the last upHalf samples, then this call's
        std::vector<float> evenHistory; // even input samples of down: the last downHalf, then this call's
        std::vector<float> oddHistory; // odd input samples of down, delayed through the centre tap
    };

    Filter upFilter, downFilter;
    int upHalf = 0, downHalf = 0; // half the filters' orders
    int centreDelay = 0; // odd samples wait this long before the centre tap
    int maxInputLength = 0;
    std::vector<Channel> channels;
    std::vector<float> sums; // one call's symmetric sums

    static Filter halfBand (const juce::dsp::FIR::Coefficients<float>& c, int& half);
    void symmetricSums (const float* history, int half, const Filter& f, int n) noexcept;
};

} // namespace vt
