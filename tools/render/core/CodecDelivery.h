#pragma once

#include "codecs/CodecCheck.h"
#include "core/Pass.h"

#include <cmath>
#include <functional>

namespace vt::render
{

// What the lossy codecs make of a delivered file, and what keeping them under the limit cost.
struct CodecOutcome
{
    std::vector<CodecFigures> figures; // of the file as written
    // With --write-decodes: the decodes of the file as written, in the codecs' order, complete
    // but yet to be moved into place.
    std::vector<std::shared_ptr<DecodeFile>> decodeFiles;
    int passes = 0; // with --codec-safe: renders, the first one included
    double loudnessCostLu = NAN; // with --codec-safe: against the first render
    float deepestDipDb = 0.0f; // how far the limit came down at most
    int decodes = 0; // with --codec-safe: codec round trips run, over all renders
    bool settled = true; // every decode keeps to the limit
};

// Decodes what a render writes after each codec and measures it: as the first render is
// written, or, where `pass` holds a render already (a search's), by reading its file back. With
// --codec-safe, where a decode goes above the true-peak limit, the limit is lowered around
// those places only and the file is rendered again, until every decode keeps a margin under
// the limit (at most job.render.codecSafeRenders renders in all, four unless asked). Only the codecs
// short of the margin check each render after the first, as it is written, and the others once
// more on a render where all keep to the limit, so that the figures are those of the file that
// is written. The delivery settles where a render's decodes keep to the limit itself: where the
// renders run out short of the margin, the one nearest to it of those every codec checked is kept.
// Where none keeps to the limit: an error, and nothing is written; with --codec-safe-best, the
// render that came nearest, with outcome.settled false.
juce::String deliverForCodecs (const FileJob& file, const Job& job, juce::AudioFormatReader& reader,
                               ClipperProcessor& processor, Pass& pass, CodecOutcome& outcome,
                               const std::function<void (double)>& progress);

} // namespace vt::render
