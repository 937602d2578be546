#pragma once

#include "core/Job.h"

#include <string>

namespace vt::render
{

// --platforms LIST: "all", or the platforms' names (or their file names: spotify-loud), comma
// separated, from the built-in table and the user's own. Empty on success, else why not.
juce::String applyPlatforms (bool given, const std::string& list, Job& job);

// --write-platforms DIR: a folder that is there and can be written, for a job that plays on
// platforms and renders files, where no playback would replace an audio file the job reads or
// writes. Empty on success, else why not.
juce::String applyPlatformFolder (bool given, const std::string& folder, Job& job);

} // namespace vt::render
