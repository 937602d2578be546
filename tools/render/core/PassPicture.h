#pragma once

#include "core/Job.h"
#include "core/Pass.h"
#include "core/Summary.h"

namespace vt::render
{

// Draws the render that `pass` made, with the summary's figures, into the job's picture for
// this file: empty on success, else why not.
juce::String writeRenderPicture (const FileJob& file, const Job& job, const Summary& summary, const Pass& pass,
                                 ClipperProcessor& processor);

} // namespace vt::render
