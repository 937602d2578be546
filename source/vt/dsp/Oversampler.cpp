#include "Oversampler.h"

namespace vt
{

namespace
{
auto halfBand (float width, float attenuationDb)
{
    return juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (width, attenuationDb);
}

// Asked for 126 dB, these designs stop at least 120 dB deep: what folds back stays below the
// clip curve's own floor at 32x.
constexpr double kDeepStopDb = 126.0;

// A half-band lowpass as a Kaiser-windowed sinc (JUCE's window design at a quarter of the
// rate): its depth follows the attenuation asked for at any transition width, where the
// equiripple design's fitted order falls 10 to 40 dB short above a width of 0.1. The order is
// Kaiser's estimate rounded up to 4m + 2, so that the centre tap sits on an odd index.
auto deepHalfBand (double width)
{
    const double beta = 0.1102 * (kDeepStopDb - 8.7);
    const int estimate = (int) std::ceil ((kDeepStopDb - 7.95) / (2.285 * juce::MathConstants<double>::twoPi * width));
    const int order = (estimate + 1) / 4 * 4 + 2;
    return juce::dsp::FilterDesign<float>::designFIRLowpassWindowMethod (0.25f, 1.0, (size_t) order,
                                                                         juce::dsp::WindowingFunction<float>::kaiser,
                                                                         (float) beta);
}
} // namespace

void Oversampler::prepare (int channels, int maxBlock, int factor)
{
    jassert (isSupportedFactor (factor));
    const int numStages = factor >= 32 ? 5 : factor >= 16 ? 4 : factor >= 8 ? 3 : 2;
    stages.assign ((size_t) numStages, {});
    rates.assign ((size_t) numStages, {});

    if (numStages == 2)
    {
        // JUCE's maximum-quality equiripple stages: stage n has transition widths 0.10 (up) and
        // 0.12 (down), halved for the first stage, and stop bands of -90 and -75 dB, 10 dB
        // less for each further stage.
        stages[0].prepare (*halfBand (0.05f, -90.0f), *halfBand (0.06f, -75.0f), channels, maxBlock);
        stages[1].prepare (*halfBand (0.10f, -80.0f), *halfBand (0.12f, -65.0f), channels, 2 * maxBlock);
    }
    else
    {
        // The same transition bands as at 4x, stopping deeper.
        stages[0].prepare (*deepHalfBand (0.05), *deepHalfBand (0.06), channels, maxBlock);
        stages[1].prepare (*deepHalfBand (0.10), *deepHalfBand (0.12), channels, 2 * maxBlock);
        // Stage k runs at 2^(k+1) times the host rate, where the host's band (up to half the
        // host rate) is a fraction 1 / 2^(k+2) of it: the rest up to its images is transition.
        for (int k = 2; k < numStages; ++k)
        {
            const auto filter = deepHalfBand (0.5 - 1.0 / (double) (2 << k));
            stages[(size_t) k].prepare (*filter, *filter, channels, (1 << k) * maxBlock);
        }
    }
    for (int k = 0; k < numStages; ++k)
        rates[(size_t) k].setSize (channels, (2 << k) * maxBlock);
    reset();
}

void Oversampler::reset() noexcept
{
    for (auto& s : stages)
        s.reset();
    for (auto& r : rates)
        r.clear();
}

double Oversampler::latencyInSamples() const noexcept
{
    double latency = 0.0;
    for (size_t k = 0; k < stages.size(); ++k)
        latency += stages[k].latency() / (double) (2 << k);
    return latency;
}

void Oversampler::setVectorised (bool shouldBeVectorised) noexcept
{
    for (auto& s : stages)
        s.vectorised = shouldBeVectorised;
}

void Oversampler::setWideRegisters (bool shouldUseThem) noexcept
{
    for (auto& s : stages)
        s.wideRegisters = shouldUseThem;
}

juce::dsp::AudioBlock<float> Oversampler::processSamplesUp (const juce::dsp::AudioBlock<const float>& block) noexcept
{
    const int n = (int) block.getNumSamples();
    const int channels = (int) block.getNumChannels();
    auto& top = rates.back();
    jassert (channels <= top.getNumChannels() && n > 0 && factor() * n <= top.getNumSamples());
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* in = block.getChannelPointer ((size_t) ch);
        for (size_t k = 0; k < stages.size(); ++k)
        {
            float* out = rates[k].getWritePointer (ch);
            stages[k].up (in, out, n << k, ch);
            in = out;
        }
    }
    return juce::dsp::AudioBlock<float> (top)
        .getSubsetChannelBlock (0, (size_t) channels)
        .getSubBlock (0, (size_t) (factor() * n));
}

void Oversampler::processSamplesDown (juce::dsp::AudioBlock<float>& block) noexcept
{
    const int n = (int) block.getNumSamples();
    for (int ch = 0; ch < (int) block.getNumChannels(); ++ch)
        down (rates.back().getReadPointer (ch), block.getChannelPointer ((size_t) ch), n, ch);
}

void Oversampler::down (const float* oversampled, float* out, int n, int channel) noexcept
{
    jassert (channel >= 0 && channel < rates.front().getNumChannels() && n > 0
             && 2 * n <= rates.front().getNumSamples());
    // Each stage below the top writes into the buffer of the rate it brings the signal to.
    const float* in = oversampled;
    for (size_t k = stages.size() - 1; k > 0; --k)
    {
        float* lower = rates[k - 1].getWritePointer (channel);
        stages[k].down (in, lower, n << k, channel);
        in = lower;
    }
    stages[0].down (in, out, n, channel);
}

} // namespace vt
