#pragma once

#include <array>
#include <cstdint>

namespace vt::render
{

// Triangular (TPDF) dither of one step either way, the sum of two uniform values, which makes
// the error of the rounding after it independent of the signal (no distortion of quiet
// passages, a steady noise floor). Each channel has a generator of its own, started from a
// fixed seed at every render: a sample's dither depends only on its place in the file, so the
// same input and settings write the same bytes, however the audio was cut into blocks.
class TpdfDither
{
public:
    static constexpr int kMaxChannels = 2;

    // For the channel's next sample, in steps of the format: -1 ... 1, most often near 0.
    double next (int channel) noexcept
    {
        auto& state = states[(std::size_t) channel];
        return uniform (state) - uniform (state);
    }

private:
    std::array<std::uint64_t, kMaxChannels> states { 0x5654436c69707072ull, 0x9e3779b97f4a7c15ull };

    // xorshift64*: 0 ... 1, 53 bits.
    static double uniform (std::uint64_t& state) noexcept
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return (double) ((state * 0x2545F4914F6CDD1Dull) >> 11) * (1.0 / 9007199254740992.0);
    }
};

} // namespace vt::render
