#pragma once

#include "core/ProgressText.h"
#include "core/Render.h"

namespace vt::render
{

// The result of one file of a batch.
struct FileResult
{
    FileJob file;
    juce::String error; // empty: rendered (or skipped)
    bool skipped = false; // --skip-existing, and the output was there
    Summary summary;
    juce::String mode;
};

// Renders every file of the job, up to job.run.jobs at once, each through a processor of its
// own. Calls `finished` on the calling thread as each file completes, and `status` with the
// batch's progress in one line (see batchStatus) about five times a second. A file that fails
// does not stop the others.
std::vector<FileResult> renderAll (const Job& job, const std::function<void (const FileResult&)>& finished,
                                   const std::function<void (const juce::String&)>& status);

} // namespace vt::render
