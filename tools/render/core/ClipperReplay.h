#pragma once

#include "files/Interrupt.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace vt::render
{

// The clipper's output over a whole render, kept on disk by one render and played back by the
// renders after it that differ only after the clipper (codec-safe delivery's, whose dips move
// the true-peak limit alone): the same input through the same settings in the same blocks
// gives the same samples, so they need not be clipped again. Each block keeps the processor's
// reduction beside it. A recording that cannot be written is dropped, and the renders after it
// clip again.
class ClipperReplay
{
public:
    // What the processor reported after a block.
    struct Reduction
    {
        float total = 0.0f;
        float groups[3] {};
    };

    // The recording goes beside the output, as a temporary file that an interruption removes.
    explicit ClipperReplay (const juce::File& outputFile);

    // Whether a render of `total` samples in blocks of `block` can be played back: one was
    // recorded in full in the same blocks.
    bool canReplay (juce::int64 total, int block) const noexcept;

    // Recording: each block the clipper gave, in order, then the figures of the whole render.
    void startRecording (juce::int64 total, int block);
    void record (const juce::AudioBuffer<float>& audio, const Reduction& reduction);
    void finishRecording (float ceilingReductionDb, juce::uint64 repairedSamples);

    // Playing back: the blocks in the order recorded. False where the recording cannot be read.
    bool startReplay();
    bool replay (juce::AudioBuffer<float>& audio, Reduction& reduction);
    float ceilingReductionDb() const noexcept { return ceilingDb; }
    juce::uint64 repairedSamples() const noexcept { return repaired; }

private:
    juce::File output;
    std::unique_ptr<InterruptCleanup> cleanup; // goes before the file it guards
    std::unique_ptr<juce::TemporaryFile> temp;
    std::unique_ptr<juce::FileOutputStream> out;
    std::unique_ptr<juce::FileInputStream> in;
    juce::int64 recordedTotal = -1;
    int recordedBlock = 0;
    bool complete = false, writing = false;
    float ceilingDb = 0.0f;
    juce::uint64 repaired = 0;

    JUCE_DECLARE_NON_COPYABLE (ClipperReplay)
};

} // namespace vt::render
