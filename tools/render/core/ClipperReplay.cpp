/*
 * Writes each block to a temporary file as raw floats, one channel after another, followed by its
 * Reduction, and reads it back the same way. Nothing in the file marks sizes, so replay must pass
 * buffers shaped like the recorded ones, in the same order. The calls run startRecording, record
 * per block, finishRecording, then startReplay and replay.
 */
#include "core/ClipperReplay.h"

namespace vt::render
{

ClipperReplay::ClipperReplay (const juce::File& outputFile) : output (outputFile)
{
}

bool ClipperReplay::canReplay (juce::int64 total, int block) const noexcept
{
    return complete && total == recordedTotal && block == recordedBlock;
}

void ClipperReplay::startRecording (juce::int64 total, int block)
{
    // Both streams close before the temporary file they use is deleted, since some systems refuse
    // to delete an open file.
    in.reset();
    out.reset();
    temp.reset();
    cleanup.reset();
    complete = false;
    recordedTotal = total;
    recordedBlock = block;
    temp = std::make_unique<juce::TemporaryFile> (output.withFileExtension ("clipped"));
    cleanup = std::make_unique<InterruptCleanup> (temp->getFile());
    out = std::make_unique<juce::FileOutputStream> (temp->getFile());
    writing = out->openedOk();
}

void ClipperReplay::record (const juce::AudioBuffer<float>& audio, const Reduction& reduction)
{
    // One failed write clears this for good, so later blocks are skipped and the recording never
    // becomes complete.
    if (! writing)
        return;
    const auto bytes = (size_t) audio.getNumSamples() * sizeof (float);
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        writing = writing && out->write (audio.getReadPointer (ch), bytes);
    writing = writing && out->write (&reduction, sizeof (reduction));
}

void ClipperReplay::finishRecording (float ceilingReductionDb, juce::uint64 repairedSamples)
{
    if (out != nullptr)
    {
        // Buffered bytes may fail only here, so the status is read after the flush.
        out->flush();
        writing = writing && out->getStatus().wasOk();
        out.reset();
    }
    complete = writing;
    writing = false;
    ceilingDb = ceilingReductionDb;
    repaired = repairedSamples;
}

bool ClipperReplay::startReplay()
{
    in = std::make_unique<juce::FileInputStream> (temp->getFile());
    return in->openedOk();
}

bool ClipperReplay::replay (juce::AudioBuffer<float>& audio, Reduction& reduction)
{
    const auto bytes = (int) (audio.getNumSamples() * (int) sizeof (float));
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        if (in->read (audio.getWritePointer (ch), bytes) != bytes)
            return false;
    return in->read (&reduction, (int) sizeof (reduction)) == (int) sizeof (reduction);
}

} // namespace vt::render
