#pragma once

#include "vt/scope/ScopeFeed.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

namespace vt::engine
{

// A block's mono mix into a scope ring, its first sample at `startPos`. Only the newest
// kScopeSize samples of a long block survive in the ring.
inline void feedScope (vt::ScopeFeed::Ring& ring, const juce::AudioBuffer<float>& buffer, int startPos) noexcept
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    const float* left = channels > 0 ? buffer.getReadPointer (0) : nullptr;
    const float* right = channels > 1 ? buffer.getReadPointer (1) : nullptr;

    for (int i = std::max (0, n - vt::kScopeSize); i < n; ++i)
    {
        const float mono = right != nullptr ? (left[i] + right[i]) / 2.0f : left != nullptr ? left[i] : 0.0f;
        vt::ScopeFeed::put (ring, startPos + i, mono);
    }
}

} // namespace vt::engine
