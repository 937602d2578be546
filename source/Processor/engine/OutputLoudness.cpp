/*
 * Carries the final output from the audio thread to a loudness meter on the message thread through
 * a ring of atomic floats. The writer copies only while a reader is shown, then advances a running
 * frame count; update() measures from its own position up to that count. Positions are never
 * wrapped, only masked when they index the ring. reading() reports what the last update() left in
 * the meter.
 */
#include "Processor/engine/OutputLoudness.h"

namespace vt::engine
{

OutputLoudness::~OutputLoudness() = default;

void OutputLoudness::write (const juce::AudioBuffer<float>& buffer) noexcept
{
    auto* r = active.load (std::memory_order_acquire);
    if (r == nullptr)
        return;
    const int n = buffer.getNumSamples();
    const int numChannels = std::min (2, buffer.getNumChannels());
    if (numChannels == 0)
        return;
    channels.store (numChannels, std::memory_order_relaxed);
    const auto start = written.load (std::memory_order_relaxed);
    // In at most two runs, each a plain loop of stores (relaxed stores of floats are plain ones).
    const int at = (int) (start & (kFrames - 1));
    // With start at 262100 and 512 samples, 44 fill the ring's end and the other 468 go in from
    // index 0.
    const int first = std::min (n, kFrames - at);
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* s = buffer.getReadPointer (ch);
        auto* lane = (*r)[(size_t) ch].data();
        for (int i = 0; i < first; ++i)
            lane[at + i].store (s[i], std::memory_order_relaxed);
        for (int i = first; i < n; ++i)
            lane[i - first].store (s[i], std::memory_order_relaxed);
    }
    // Released after the samples, so a reader that acquires this count also sees every sample
    // below it.
    written.store (start + (juce::uint64) n, std::memory_order_release);
}

void OutputLoudness::setShown (Reader reader, bool shown)
{
    if (shown && ring == nullptr)
        ring = std::make_unique<Ring>();
    if (shown && ! isMeasuring())
    {
        // What played while it was hidden is not measured.
        measured = written.load (std::memory_order_acquire);
    }
    readers[(size_t) reader] = shown;
    const bool any = isShown (Reader::loudness) || isShown (Reader::platforms);
    // Only the pointer is withdrawn; the ring stays allocated, so a write() that has already
    // loaded it can finish.
    active.store (any ? ring.get() : nullptr, std::memory_order_release);
}

void OutputLoudness::startMeter (double sampleRate, int numChannels)
{
    meter = std::make_unique<vt::LoudnessMeter> (numChannels, sampleRate);
    meterRate = sampleRate;
    meterChannels = numChannels;
    missed = 0;
    sinceReset = 0;
}

void OutputLoudness::reset()
{
    // With no meter, reading() gives minus infinity until the next update() makes one and zeroes
    // the counts.
    meter.reset();
}

void OutputLoudness::update (double sampleRate)
{
    if (ring == nullptr)
        return;
    const auto end = written.load (std::memory_order_acquire);
    const int numChannels = channels.load (std::memory_order_relaxed);
    // A new rate or channel count also lands here, so the integrated loudness starts again then.
    if (meter == nullptr || ! juce::exactlyEqual (sampleRate, meterRate) || numChannels != meterChannels)
        startMeter (sampleRate, numChannels);
    // Far behind, the oldest part may be written over as it is read: it is left out.
    if (end - measured > (juce::uint64) kFrames / 2)
    {
        // Half the ring is kept as a margin for the writer: 200000 frames behind, 68928 are
        // counted as missed and 131072 measured.
        const auto from = end - (juce::uint64) kFrames / 2;
        missed += (juce::int64) (from - measured);
        measured = from;
    }
    constexpr int kChunk = 4096;
    chunk.setSize (numChannels, kChunk, false, false, true);
    while (measured < end)
    {
        const int n = (int) std::min<juce::uint64> ((juce::uint64) kChunk, end - measured);
        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* d = chunk.getWritePointer (ch);
            const auto& lane = (*ring)[(size_t) ch];
            for (int i = 0; i < n; ++i)
                d[i] = lane[(size_t) ((measured + (juce::uint64) i) & (kFrames - 1))].load (std::memory_order_relaxed);
        }
        meter->add (chunk, 0, n);
        measured += (juce::uint64) n;
        sinceReset += (juce::uint64) n;
    }
}

OutputLoudness::Reading OutputLoudness::reading() const
{
    Reading r;
    if (meter == nullptr || ! meter->isValid())
        return r;
    const auto figures = meter->figures();
    r.shortTermLufs = meter->shortTermNowLufs();
    r.integratedLufs = figures.integratedLufs;
    r.truePeakDb = figures.truePeakDb;
    return r;
}

} // namespace vt::engine
