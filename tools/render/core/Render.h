#pragma once

#include "core/Job.h"
#include "Processor/ClipperProcessor.h"
#include "core/Summary.h"

#include <functional>

namespace vt::render
{

// Streams one file through the processor block by block, latency-compensated, into a
// temporary file beside the output that is moved into place only when complete. Returns an
// error text on failure, in which case nothing was written.
juce::String render (const FileJob& file, const Job& job, ClipperProcessor& processor, Summary& summary,
                     const std::function<void (double)>& progress);

// render, with allocation failures and anything else unexpected turned into an error text
// instead of an abort.
juce::String renderGuarded (const FileJob& file, const Job& job, ClipperProcessor& processor, Summary& summary,
                            const std::function<void (double)>& progress);

// Writes the drum loop (6 s) or the song (8 s) as a 48 kHz 24-bit file.
juce::String writeDemo (const juce::File& file, bool song);

} // namespace vt::render
