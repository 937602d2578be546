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

void ClipperProcessor::feedDelta (int offset, int length) noexcept
{
    // The removed signal was summed at 4x; bring it to the host rate through the same
    // kind of filters as the audio, so it lines up with the output ring.
    deltaOversampler->down (deltaAccumulator.data(), deltaScratch.getWritePointer (0), length, 0);

    const float* d = deltaScratch.getReadPointer (0);
    for (int j = 0; j < length; ++j)
        vt::ScopeFeed::put (scope.delta, blockStartPos + offset + j, d[j]);
}

void ClipperProcessor::publishMeters (int length, const vt::Targets& targets) noexcept
{
    // Meters jump up at once and fall at 30 dB per second.
    const float fall = (float) length * 30.0f / (float) sampleRate;
    auto db = [] (float ratio) { return 20.0f * log10f (ratio); };
    auto hold = [fall] (float& held, float now, std::atomic<float>& meter)
    {
        // A reading that is not finite says nothing about the audio: the meter falls on.
        held = std::max (held - fall, std::isfinite (now) ? now : 0.0f);
        meter.store (held);
    };

    hold (grHeld, targets.bypassed ? 0.0f : db (maxima.grMax), grDb);

    const bool showBands = targets.multiband && ! targets.bypassed;
    for (int g = 0; g < vt::kNumGroups; ++g)
        hold (groupHeld[g], showBands ? db (maxima.groupMax[g]) : 0.0f, groupGrDb[g]);
    for (int k = 0; k < vt::kNumBands; ++k)
        hold (bandHeld[k], showBands ? db (maxima.bandMax[k]) : 0.0f, bandGrDb[k]);
}
