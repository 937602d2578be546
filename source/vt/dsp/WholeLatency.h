#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

namespace vt
{

// The half-band stages delay the signal by a multiple of one oversampled sample, which is
// rarely a whole host sample. Rounding it up with a pure delay at the oversampled rate keeps
// every frequency aligned (an allpass would only be a delay at low frequencies).
struct WholeLatency
{
    int hostSamples = 0; // reported to the host
    int oversampledDelay = 0; // added inside the oversampled domain, in oversampled samples
};

inline WholeLatency makeWholeLatency (double rawHostSamples, int factor) noexcept
{
    // Count in oversampled samples first, so that float noise in the raw figure cannot add a sample.
    const auto steps = (int) std::lround (rawHostSamples * factor);
    const int host = (steps + factor - 1) / factor;
    return { host, host * factor - steps };
}

} // namespace vt
