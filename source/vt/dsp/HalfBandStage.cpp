#include "HalfBandStage.h"

#include "HalfBandWide.h"
#include "WideSums.h"

#include <xsimd/xsimd.hpp>

#include <algorithm>

namespace vt
{

// Keeps the even-indexed taps below the centre: the other side taps of a half-band filter are
// zero, and symmetry gives the upper half. With 11 taps the order is 10 and half is 5, so h[0],
// h[2] and h[4] are kept and h[5] is the centre.
HalfBandStage::Filter HalfBandStage::halfBand (const juce::dsp::FIR::Coefficients<float>& c, int& half)
{
    const auto* h = c.getRawCoefficients();
    half = (int) c.getFilterOrder() / 2;
    Filter f;
    for (int k = 0; k < half; k += 2)
        f.taps.push_back (h[k]);
    f.centre = h[half];
    return f;
}

void HalfBandStage::prepare (const juce::dsp::FIR::Coefficients<float>& up,
                             const juce::dsp::FIR::Coefficients<float>& down, int numChannels, int maxInput)
{
    upFilter = halfBand (up, upHalf);
    downFilter = halfBand (down, downHalf);
    // The centre of a half-band filter sits on an odd index, so half is odd.
    jassert (upHalf % 2 == 1 && downHalf % 2 == 1);
    // The odd input samples meet only the centre tap. With downHalf 5 the delay is 3, so odd[i] in
    // down holds in[2i - 5], five input samples behind in[2i].
    centreDelay = (downHalf + 1) / 2;
    maxInputLength = maxInput;

    channels.assign ((size_t) numChannels, {});
    for (auto& ch : channels)
    {
        ch.upHistory.assign ((size_t) (upHalf + maxInput), 0.0f);
        ch.evenHistory.assign ((size_t) (downHalf + maxInput), 0.0f);
        ch.oddHistory.assign ((size_t) (centreDelay + maxInput), 0.0f);
    }
    sums.assign ((size_t) maxInput + 16, 0.0f);
}

void HalfBandStage::reset() noexcept
{
    for (auto& ch : channels)
    {
        std::fill (ch.upHistory.begin(), ch.upHistory.end(), 0.0f);
        std::fill (ch.evenHistory.begin(), ch.evenHistory.end(), 0.0f);
        std::fill (ch.oddHistory.begin(), ch.oddHistory.end(), 0.0f);
    }
}

// sums[i] = (x[i] + x[i + half]) t0 + (x[i + 1] + x[i + half - 1]) t1 + ..., where x is the
// history from `history` on and t0 the outermost tap; the taps are added in that order, as
// JUCE does.
void HalfBandStage::symmetricSums (const float* history, int half, const Filter& f, int n) noexcept
{
    const float* taps = f.taps.data();
    const int numTaps = (int) f.taps.size();
    int i = 0;
    // Eight at a time where the processor can, at run time; the rest four at a time, then one.
    static const bool wide = wideSumsAvailable();
    if (vectorised && wideRegisters && wide)
        i = halfBandSumsWide (history, half, taps, numTaps, sums.data(), n);
#if ! XSIMD_NO_SUPPORTED_ARCHITECTURE
    using Batch = xsimd::batch<float>;
    constexpr int width = (int) Batch::size;
    if (vectorised)
        for (; i + width <= n; i += width)
        {
            Batch sum = (Batch::load_unaligned (history + i) + Batch::load_unaligned (history + half + i))
                        * Batch (taps[0]);
            for (int j = 1; j < numTaps; ++j)
                sum = sum
                      + (Batch::load_unaligned (history + i + j) + Batch::load_unaligned (history + half + i - j))
                            * Batch (taps[j]);
            sum.store_unaligned (sums.data() + i);
        }
#endif
    for (; i < n; ++i)
    {
        float sum = (history[i] + history[half + i]) * taps[0];
        for (int j = 1; j < numTaps; ++j)
            sum = sum + (history[i + j] + history[half + i - j]) * taps[j];
        sums[(size_t) i] = sum;
    }
}

void HalfBandStage::up (const float* in, float* out, int n, int channel) noexcept
{
    jassert (n > 0 && n <= maxInputLength);
    jassert (channel >= 0 && channel < (int) channels.size());
    float* history = channels[(size_t) channel].upHistory.data();
    // JUCE's stage doubles the input (the zero-stuffing halves the level); so does this one.
    for (int i = 0; i < n; ++i)
        history[upHalf + i] = 2.0f * in[i];

    symmetricSums (history, upHalf, upFilter, n);
    // With upHalf 5, delayed[i] is the doubled in[i - 2], which puts out[2i + 1] five output
    // samples after that input, as the centre tap requires.
    const float* delayed = history + upHalf - (upHalf - 1) / 2;
    for (int i = 0; i < n; ++i)
    {
        out[2 * i] = sums[(size_t) i];
        out[2 * i + 1] = delayed[i] * upFilter.centre;
    }
    // Keeps the last upHalf samples for the next block. When n is below upHalf the ranges overlap,
    // which a forward copy allows because it moves towards the front; this needs n above 0.
    std::copy (history + n, history + n + upHalf, history);
}

void HalfBandStage::down (const float* in, float* out, int n, int channel) noexcept
{
    jassert (n > 0 && n <= maxInputLength);
    jassert (channel >= 0 && channel < (int) channels.size());
    auto& ch = channels[(size_t) channel];
    float* even = ch.evenHistory.data();
    float* odd = ch.oddHistory.data();
    // Takes 2n input samples for n outputs and splits them by phase, since the even ones meet the
    // side taps and the odd ones the centre.
    for (int i = 0; i < n; ++i)
    {
        even[downHalf + i] = in[2 * i];
        odd[centreDelay + i] = in[2 * i + 1];
    }

    symmetricSums (even, downHalf, downFilter, n);
    for (int i = 0; i < n; ++i)
        out[i] = sums[(size_t) i] + odd[i] * downFilter.centre;
    std::copy (even + n, even + n + downHalf, even);
    std::copy (odd + n, odd + n + centreDelay, odd);
}

} // namespace vt
