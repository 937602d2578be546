/*
 * Chains two half-band stages to take audio to four times the host rate and back. Going up, each
 * channel passes from the block through twice into fourTimes, which the caller edits in place;
 * going down, it returns through twice to the host block. The stages keep filter history per
 * channel, so blocks must arrive in order, and prepare() has to run before any audio.
 */
#include "Oversampler4x.h"

namespace vt
{

void Oversampler4x::prepare (int channels, int maxBlock)
{
    // JUCE's maximum-quality equiripple stages: stage n has transition widths 0.10 (up) and
    // 0.12 (down), halved for the first stage, and stop bands of -90 and -75 dB, 10 dB
    // less for each further stage.
    auto design = [] (float width, float attenuationDb)
    { return juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (width, attenuationDb); };
    first.prepare (*design (0.05f, -90.0f), *design (0.06f, -75.0f), channels, maxBlock);
    // This stage's lower rate is already twice the host's, so its calls are up to 2 * maxBlock
    // samples long.
    second.prepare (*design (0.10f, -80.0f), *design (0.12f, -65.0f), channels, 2 * maxBlock);
    twice.setSize (channels, 2 * maxBlock);
    fourTimes.setSize (channels, 4 * maxBlock);
    reset();
}

void Oversampler4x::reset() noexcept
{
    first.reset();
    second.reset();
    twice.clear();
    fourTimes.clear();
}

double Oversampler4x::latencyInSamples() const noexcept
{
    // Each stage counts its delay at its own higher rate, hence the division by 2 for the first
    // and by 4 for the second.
    return first.latency() / 2.0 + second.latency() / 4.0;
}

void Oversampler4x::setVectorised (bool shouldBeVectorised) noexcept
{
    first.vectorised = second.vectorised = shouldBeVectorised;
}

juce::dsp::AudioBlock<float> Oversampler4x::processSamplesUp (const juce::dsp::AudioBlock<const float>& block) noexcept
{
    const int n = (int) block.getNumSamples();
    const int channels = (int) block.getNumChannels();
    jassert (channels <= fourTimes.getNumChannels() && n > 0 && 4 * n <= fourTimes.getNumSamples());
    for (int ch = 0; ch < channels; ++ch)
    {
        first.up (block.getChannelPointer ((size_t) ch), twice.getWritePointer (ch), n, ch);
        second.up (twice.getReadPointer (ch), fourTimes.getWritePointer (ch), 2 * n, ch);
    }
    // The result is a view into fourTimes, not a copy: the next call overwrites it.
    return juce::dsp::AudioBlock<float> (fourTimes).getSubsetChannelBlock (0, (size_t) channels).getSubBlock (0, (size_t) (4 * n));
}

void Oversampler4x::processSamplesDown (juce::dsp::AudioBlock<float>& block) noexcept
{
    const int n = (int) block.getNumSamples();
    // Takes the first 4 * n samples of fourTimes, so the block should be as long as the one last
    // sent up.
    for (int ch = 0; ch < (int) block.getNumChannels(); ++ch)
        down (fourTimes.getReadPointer (ch), block.getChannelPointer ((size_t) ch), n, ch);
}

void Oversampler4x::down (const float* oversampled, float* out, int n, int channel) noexcept
{
    jassert (channel >= 0 && channel < twice.getNumChannels() && n > 0 && 2 * n <= twice.getNumSamples());
    // Reuses twice as scratch, overwriting what the way up left there; by then fourTimes holds all
    // that is still needed.
    float* mid = twice.getWritePointer (channel);
    second.down (oversampled, mid, 2 * n, channel);
    first.down (mid, out, n, channel);
}

} // namespace vt
