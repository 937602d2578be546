#include "Processor/engine/InputRepair.h"

#include <algorithm>
#include <cmath>

namespace vt::engine
{

juce::uint64 repairInput (juce::AudioBuffer<float>& buffer, float limit) noexcept
{
    const int n = buffer.getNumSamples();
    juce::uint64 repaired = 0;
    for (int ch = 0; ch < std::min (buffer.getNumChannels(), 2); ++ch)
    {
        float* s = buffer.getWritePointer (ch);
        // One comparison is false for NaN, both infinities and anything too large; the
        // loop has no branch, so it stays cheap on clean audio.
        bool clean = true;
        for (int i = 0; i < n; ++i)
            clean &= std::fabs (s[i]) <= limit;
        if (clean)
            continue;

        for (int i = 0; i < n; ++i)
        {
            if (std::fabs (s[i]) <= limit)
                continue;
            s[i] = std::isfinite (s[i]) ? std::copysign (limit, s[i]) : 0.0f;
            ++repaired;
        }
    }
    return repaired;
}

} // namespace vt::engine
