#pragma once

#include "codecs/CodecCheckSettings.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <optional>
#include <vector>

namespace vt::render
{

class CodecFeed;

// Encodes the file as written with each codec, decodes it again and measures the decode;
// codecs run in parallel, up to `threads` at once. Empty on success, else why not. A render
// checks its file as it writes it, through a CodecFeed; this reads a file back.
juce::String checkCodecs (const juce::File& file, const std::vector<Codec>& codecs, const CodecCheckSettings& settings,
                          std::vector<CodecFigures>& figures);

// Reads a written file back through the feed's codecs; heldCeiling: the sample peak its render
// held it to, linear. Empty on success (the feed's finish() then gives the figures).
juce::String readBackInto (const juce::File& file, CodecFeed& feed, float heldCeiling);

// Where a decode holds what the limit asks: its true peak at or under it, nothing beyond full scale.
bool keepsToLimit (const CodecFigures& f, double limitDb);

} // namespace vt::render
