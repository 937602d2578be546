#pragma once

#include "vt/codec/Codecs.h"
#include "vt/codec/DecodeFigures.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

namespace vt::render
{

// The codec library's names, as the tool's own.
using vt::codec::Codec;
using vt::codec::CodecFigures;

struct CodecCheckSettings : vt::codec::DecodeLimits
{
    int threads = 1; // threads the codecs share; 1: one codec after another on the caller's thread
    // Set: each codec's decode is also written, to the file this names for it (--write-decodes).
    std::function<juce::File (const Codec&)> decodeFileFor;
};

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
