#pragma once

#include "CodecCheck.h"
#include "Pass.h"

#include <cmath>
#include <functional>

namespace vt::render
{

// What the lossy codecs make of a delivered file, and what keeping them under the limit cost.
struct CodecOutcome
{
    std::vector<CodecFigures> figures; // of the file as written
    int passes = 0;                    // with --codec-safe: renders, the first one included
    double loudnessCostLu = NAN;       // with --codec-safe: against the first render
    float deepestDipDb = 0.0f;         // how far the limit came down at most
};

// After a render: decodes what was written after each codec and measures it. With
// --codec-safe, where a decode goes above the true-peak limit, the limit is lowered around
// those places only and the file is rendered again, until every decode keeps to the limit
// (at most four renders in all; otherwise an error, and nothing is written).
juce::String deliverForCodecs (const FileJob& file, const Job& job, juce::AudioFormatReader& reader,
                               ClipperProcessor& processor, Pass& pass, CodecOutcome& outcome,
                               const std::function<void (double)>& progress);

} // namespace vt::render
