#pragma once

#include "codecs/Codecs.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <optional>
#include <vector>

namespace vt::render
{

// What a listener's decoder makes of a delivered file after one lossy codec.
struct CodecFigures
{
    juce::String codec;
    double codecRate = 0; // the rate the codec ran at
    bool converted = false; // converted to that rate and back for the codec
    double samplePeakDb = -HUGE_VAL, truePeakDb = -HUGE_VAL;
    juce::int64 clippedSamples = 0; // beyond full scale: a fixed-point decoder clips them
    juce::int64 overCeilingSamples = 0; // above the level the file's own samples are held to
    double worstAtSeconds = 0; // where the highest true peak is
    // Where the decode's true peak goes above the limit, in samples of the file.
    struct Over
    {
        juce::int64 start, end;
        double truePeakDb;
    };
    std::vector<Over> overs;
};

struct CodecCheckSettings
{
    float ceiling = 1.0f; // the sample peak the file is held to, linear (or the file's own, where lower)
    std::optional<double> limitDb; // the true peak a decode should keep to, dBTP; none: the ceiling's level
    int threads = 1; // threads the codecs share; 1: one codec after another on the caller's thread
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
