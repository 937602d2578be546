#pragma once

#include "core/Job.h"

namespace vt::render
{

// --write-decodes DIR: a folder that is there and can be written, for a job that checks codecs
// and writes files (not a pipe), where no decode would replace an input or an output. Sets
// job.render.decodes; empty when all is well, else what is wrong.
juce::String applyDecodeFolder (bool given, const std::string& folder, Job& job);

} // namespace vt::render
