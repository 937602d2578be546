#pragma once

// An independent true-peak reading for the tests: the band-limited waveform through the
// samples, rebuilt at 16 points per sample with a long Kaiser-windowed sinc (128 taps). It
// shares nothing with the limiter's detector or libebur128.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

namespace reference
{

inline double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 50; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// The largest magnitude between and at the samples of every channel; `margin` samples at each
// end take part in the reconstruction but are not searched (where a file starts or stops
// abruptly, the waveform through its samples rings there).
inline double truePeak16x (const juce::AudioBuffer<float>& audio, int margin = 0)
{
    constexpr int factor = 16, half = 64;
    constexpr double beta = 12.0;
    static const std::vector<std::vector<double>> table = []
    {
        std::vector<std::vector<double>> t (factor, std::vector<double> (2 * half));
        for (int p = 1; p < factor; ++p)
            for (int k = 0; k < 2 * half; ++k)
            {
                // Sample n - half + 1 + k, seen from the point n + p / 16.
                const double x = (double) (half - 1 - k) + (double) p / factor;
                const double r = x / (double) half;
                const double window = std::fabs (r) < 1.0 ? besselI0 (beta * std::sqrt (1.0 - r * r)) / besselI0 (beta)
                                                          : 0.0;
                t[(size_t) p][(size_t) k] = std::sin (M_PI * x) / (M_PI * x) * window;
            }
        return t;
    }();

    double peak = 0.0;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        const float* s = audio.getReadPointer (ch);
        const int n = audio.getNumSamples();
        for (int i = margin; i < n - margin; ++i)
            peak = std::max (peak, (double) std::fabs (s[i]));
        for (int i = margin; i + 1 < n - margin; ++i)
            for (int p = 1; p < factor; ++p)
            {
                double v = 0.0;
                const auto& h = table[(size_t) p];
                const int first = i - half + 1;
                for (int k = std::max (0, -first); k < 2 * half && first + k < n; ++k)
                    v += h[(size_t) k] * s[first + k];
                peak = std::max (peak, std::fabs (v));
            }
    }
    return peak;
}

inline double truePeak16xDb (const juce::AudioBuffer<float>& audio, int margin = 0)
{
    return 20.0 * std::log10 (std::max (truePeak16x (audio, margin), 1e-12));
}

} // namespace reference
