#pragma once

#include "core/Batch.h"
#include "core/Summary.h"

// What the tool prints about its renders: a file's summary as text or JSON, a batch's table.
namespace vt::render
{

// One file's summary; `mode` is the mode parameter's text ("Full" or "Multiband").
juce::String summaryText (const Summary& s, const juce::String& mode);
juce::var summaryObject (const Summary& s, const juce::String& mode);
juce::String summaryJson (const Summary& s, const juce::String& mode);

// The final table: one row per file, in the order given.
juce::String resultTable (const std::vector<FileResult>& results);

} // namespace vt::render
