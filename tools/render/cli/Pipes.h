#pragma once

#include "files/Interrupt.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace vt::render
{

// "-" as the input: standard input is copied into a temporary file in the folder first (a
// render reads its input more than once), named for what it holds (.wav, .flac or .aiff). A
// WAV stream's header cannot give its length, as the writer could not go back to fill it in:
// the lengths are set to what arrived.
juce::String bufferStandardInput (const juce::File& folder, std::unique_ptr<juce::TemporaryFile>& buffered,
                                  std::unique_ptr<InterruptCleanup>& cleanup);

enum class Streamed
{
    whole, // every byte went out
    readerClosed, // the reader at the other end of the pipe went away
    failed
};

// "-" as the output: the finished file, sent to standard output.
Streamed streamToStandardOutput (const juce::File& from);

} // namespace vt::render
