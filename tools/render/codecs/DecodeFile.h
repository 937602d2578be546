#pragma once

#include "files/Interrupt.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace vt::render
{

// One codec's decode, written as a 32-bit float WAV as it comes out of the decoder, into a
// temporary file beside where it goes; moved there only once the render it belongs to is kept,
// deleted otherwise (or if the tool is interrupted).
class DecodeFile
{
public:
    DecodeFile() = default;

    // Empty on success, else why not.
    juce::String open (const juce::File& destination, int channels, double rate);
    // n samples of each channel, as they are. False where the disk refuses them.
    bool write (const float* const* samples, int n);
    // After the last sample: the file completed. Empty on success.
    juce::String close();
    // Moves the completed file into place. Empty on success.
    juce::String keep();

    const juce::File& destination() const noexcept { return target; }
    juce::String writeFailed() const;

private:
    juce::File target;
    std::unique_ptr<juce::TemporaryFile> temp;
    std::unique_ptr<InterruptCleanup> cleanup; // goes before the file it guards
    std::unique_ptr<juce::AudioFormatWriter> writer;
    bool closed = false;

    JUCE_DECLARE_NON_COPYABLE (DecodeFile)
};

} // namespace vt::render
