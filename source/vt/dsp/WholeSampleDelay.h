#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <vector>

namespace vt
{

// A delay of whole samples per channel, applied in place; allocation-free once prepared.
class WholeSampleDelay
{
public:
    static constexpr int kMaxChannels = 2;

    // Allocates the lines: call before the audio runs.
    void prepare (int samples)
    {
        jassert (samples >= 0);
        length = std::max (0, samples);
        for (auto& line : lines)
            line.assign ((size_t) length, 0.0f);
        positions.fill (0);
    }

    void reset() noexcept
    {
        for (auto& line : lines)
            std::fill (line.begin(), line.end(), 0.0f);
        positions.fill (0);
    }

    void process (float* samples, int numSamples, int channel) noexcept
    {
        jassert (channel >= 0 && channel < kMaxChannels && numSamples >= 0);
        if (length == 0)
            return;
        float* line = lines[(size_t) channel].data();
        int& pos = positions[(size_t) channel]; // the oldest sample's place
        if (length <= kShortLine && numSamples >= length)
        {
            // A short line and a longer block (the oversampled paths' fraction of a host
            // sample): the line comes out in front, the block moves up behind it, and its
            // newest samples take the line's places, oldest at pos.
            float oldest[kShortLine];
            const int first = length - pos;
            std::copy_n (line + pos, first, oldest);
            std::copy_n (line, pos, oldest + first);
            const float* newest = samples + numSamples - length;
            std::copy_n (newest, first, line + pos);
            std::copy_n (newest + first, pos, line);
            std::copy_backward (samples, samples + numSamples - length, samples + numSamples);
            std::copy_n (oldest, length, samples);
            return;
        }
        // Otherwise each sample trades places with the one the line held for it, in runs up to
        // the line's end.
        for (int i = 0; i < numSamples;)
        {
            const int run = std::min (numSamples - i, length - pos);
            std::swap_ranges (samples + i, samples + i + run, line + pos);
            i += run;
            pos += run;
            if (pos == length)
                pos = 0;
        }
    }

    // The same delay from `input` to `output` (another buffer): what copying the block and then
    // delaying it in place gives, with a short line in one pass instead of two.
    void process (const float* input, float* output, int numSamples, int channel) noexcept
    {
        jassert (channel >= 0 && channel < kMaxChannels && numSamples >= 0);
        if (length == 0 || length > kShortLine || numSamples < length)
        {
            std::copy_n (input, numSamples, output);
            process (output, numSamples, channel);
            return;
        }
        float* line = lines[(size_t) channel].data();
        const int pos = positions[(size_t) channel];
        const int first = length - pos;
        std::copy_n (line + pos, first, output);
        std::copy_n (line, pos, output + first);
        std::copy_n (input, numSamples - length, output + length);
        const float* newest = input + numSamples - length;
        std::copy_n (newest, first, line + pos);
        std::copy_n (newest + first, pos, line);
    }

private:
    static constexpr int kShortLine = 64;
    int length = 0;
    std::array<std::vector<float>, kMaxChannels> lines;
    std::array<int, kMaxChannels> positions {};
};

} // namespace vt
