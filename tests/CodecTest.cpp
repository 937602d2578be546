// The lossy codecs' round trips: what a listener's decoder gives back, lined up with the file.

#include "tools/render/CodecRoundTrip.h"

#include <fftw3.h>
#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <complex>

using namespace vt::render;

namespace
{
// Broadband noise under a few tones, a different mix per channel: a cross-correlation of
// anything codec-shaped with it has one sharp peak.
juce::AudioBuffer<float> programLike (int channels, int n, double rate)
{
    juce::AudioBuffer<float> b (channels, n);
    juce::Random random (11);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < n; ++i)
        {
            const double t = i / rate;
            const double tones = 0.2 * std::sin (2.0 * M_PI * (220.0 + 110.0 * ch) * t) + 0.1 * std::sin (2.0 * M_PI * 3100.0 * t);
            b.setSample (ch, i, (float) (tones + 0.2 * (random.nextFloat() - 0.5f)));
        }
    return b;
}

// The lag (in samples, decoded after source) at which the two correlate best, within +-reach.
int bestLag (const float* source, const float* decoded, int n, int reach)
{
    int size = 1;
    while (size < 2 * n)
        size *= 2;
    std::vector<double> a ((size_t) size), b ((size_t) size);
    for (int i = 0; i < n; ++i)
        a[(size_t) i] = source[i], b[(size_t) i] = decoded[i];
    const int bins = size / 2 + 1;
    std::vector<fftw_complex> fa ((size_t) bins), fb ((size_t) bins);
    auto forward = [&] (std::vector<double>& x, std::vector<fftw_complex>& f)
    {
        auto plan = fftw_plan_dft_r2c_1d (size, x.data(), f.data(), FFTW_ESTIMATE);
        fftw_execute (plan);
        fftw_destroy_plan (plan);
    };
    forward (a, fa);
    forward (b, fb);
    for (int k = 0; k < bins; ++k) // conj(A) B: the correlation at lag l is at l (mod size)
    {
        const std::complex<double> p = std::conj (std::complex<double> (fa[(size_t) k][0], fa[(size_t) k][1]))
                                     * std::complex<double> (fb[(size_t) k][0], fb[(size_t) k][1]);
        fa[(size_t) k][0] = p.real(), fa[(size_t) k][1] = p.imag();
    }
    std::vector<double> corr ((size_t) size);
    auto back = fftw_plan_dft_c2r_1d (size, fa.data(), corr.data(), FFTW_ESTIMATE);
    fftw_execute (back);
    fftw_destroy_plan (back);
    int best = 0;
    for (int lag = -reach; lag <= reach; ++lag)
        if (corr[(size_t) ((lag + size) % size)] > corr[(size_t) ((best + size) % size)])
            best = lag;
    return best;
}

juce::AudioBuffer<float> roundTrip (const Codec& codec, const juce::AudioBuffer<float>& source, double rate)
{
    CodecRoundTrip trip;
    const int channels = source.getNumChannels(), n = source.getNumSamples();
    EXPECT_EQ (trip.prepare (codec, channels, rate, n), "");
    juce::AudioBuffer<float> decoded (channels, n + 1);
    int got = 0;
    auto sink = [&] (const float* const* s, int k)
    {
        for (int ch = 0; ch < channels; ++ch)
            if (got + k <= decoded.getNumSamples())
                decoded.copyFrom (ch, got, s[ch], k);
        got += k;
        return true;
    };
    for (int pos = 0; pos < n; pos += 1000) // blocks that match no codec's frame
    {
        const int k = std::min (1000, n - pos);
        const float* from[2] { source.getReadPointer (0, pos), source.getReadPointer (channels - 1, pos) };
        EXPECT_TRUE (trip.push (from, k, sink));
    }
    EXPECT_TRUE (trip.finish (sink));
    EXPECT_EQ (got, n) << codec.name;
    decoded.setSize (channels, std::min (got, n), true);
    return decoded;
}
} // namespace

// Each codec's decode lines up with its source to the sample, at the source's length, at the
// rates masters are delivered at (Opus by way of 48 kHz and back).
TEST (Codecs, EveryDecodeLinesUpWithTheSourceToTheSample)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        const int n = (int) rate * 2;
        const auto source = programLike (2, n, rate);
        for (const auto& codec : knownCodecs())
        {
            SCOPED_TRACE (juce::String (codec.name) + " at " + juce::String (rate, 0) + " Hz");
            const auto decoded = roundTrip (codec, source, rate);
            ASSERT_EQ (decoded.getNumSamples(), n);
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_EQ (bestLag (source.getReadPointer (ch), decoded.getReadPointer (ch), n, 4096), 0);
            // And it is the source, give or take the codec's noise.
            double error = 0.0, power = 0.0;
            for (int i = n / 4; i < n * 3 / 4; ++i)
            {
                const double d = decoded.getSample (0, i) - source.getSample (0, i);
                error += d * d;
                power += (double) source.getSample (0, i) * source.getSample (0, i);
            }
            EXPECT_LT (10.0 * std::log10 (error / power), -6.0);
        }
    }
}
