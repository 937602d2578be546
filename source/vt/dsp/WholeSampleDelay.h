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
        auto& line = lines[(size_t) channel];
        int pos = positions[(size_t) channel];
        // Each sample trades places with the one the line held for it, in runs up to the
        // line's end.
        for (int i = 0; i < numSamples;)
        {
            const int run = std::min (numSamples - i, length - pos);
            std::swap_ranges (samples + i, samples + i + run, line.begin() + pos);
            i += run;
            pos += run;
            if (pos == length)
                pos = 0;
        }
        positions[(size_t) channel] = pos;
    }

private:
    int length = 0;
    std::array<std::vector<float>, kMaxChannels> lines;
    std::array<int, kMaxChannels> positions {};
};

} // namespace vt
