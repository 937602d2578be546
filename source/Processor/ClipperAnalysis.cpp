#include "ClipperProcessor.h"

#include <algorithm>

void ClipperProcessor::feedScope (vt::ScopeFeed::Ring& ring, const juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    const float* left = channels > 0 ? buffer.getReadPointer (0) : nullptr;
    const float* right = channels > 1 ? buffer.getReadPointer (1) : nullptr;

    // Only the newest kScopeSize samples of a long block survive in the ring.
    for (int i = std::max (0, n - vt::kScopeSize); i < n; ++i)
    {
        const float mono = right != nullptr ? (left[i] + right[i]) / 2.0f : left != nullptr ? left[i] : 0.0f;
        vt::ScopeFeed::put (ring, blockStartPos + i, mono);
    }
}
