#pragma once

#include <juce_core/juce_core.h>

namespace vt::render
{

// JUCE's AIFF reader trusts the counts in the marker (MARK) and comment (COMT) chunks and the
// size of an instrument (INST) chunk: a damaged count makes it walk (and allocate) far past
// the file. Checks each of them against its chunk and the file first; returns why the file
// is damaged, or nothing for a file that is not an AIFF or is sound.
juce::String checkAiffChunks (const juce::File& file);

} // namespace vt::render
