#pragma once

#include "core/Job.h"
#include "core/Summary.h"

namespace vt::render
{

// --platforms: the written file (`written`, its loudness and true peak in the summary) as each
// platform plays it, and the input at the same platform's level (its own loudness measured the
// same way), into the summary. With --write-platforms, each playback is written too, waiting in
// `playbacks` until the render is kept. Empty on success, else why not.
juce::String playOnPlatforms (const FileJob& file, const Job& job, const juce::File& written, Summary& summary,
                              std::vector<std::shared_ptr<DecodeFile>>& playbacks);

} // namespace vt::render
