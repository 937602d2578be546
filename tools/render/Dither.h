#pragma once

#include <cstdint>

namespace vt::render
{

// Triangular (TPDF) dither of one step either way, the sum of two uniform values, which makes
// the error of the rounding after it independent of the signal (no distortion of quiet
// passages, a steady noise floor). The generator starts from a fixed seed at every render, so
// the same input and settings write the same bytes.
class TpdfDither
{
public:
    // In steps of the format: -1 ... 1, most often near 0.
    double next() noexcept { return uniform() - uniform(); }

private:
    std::uint64_t state = 0x5654436c69707072ull; // fixed: reproducible files

    // xorshift64*: 0 ... 1, 53 bits.
    double uniform() noexcept
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return (double) ((state * 0x2545F4914F6CDD1Dull) >> 11) * (1.0 / 9007199254740992.0);
    }
};

} // namespace vt::render
