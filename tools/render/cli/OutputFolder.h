#pragma once

#include "core/Job.h"

#include <string>
#include <vector>

namespace vt::render
{

// The folder an option writes files beside the output into (--write-decodes: "the decodes"): given,
// not standard output, for an output that has a name, there and writable. Empty on success,
// with `dir` set; else why not.
juce::String checkOutputFolder (const juce::String& option, const juce::String& what, const std::string& folder,
                                const Job& job, juce::File& dir);

// Where a file written beside an output would replace an audio file the job reads or writes
// (by path or by identity on disk): why, naming it; empty where none would.
juce::String replacesAudioOfTheJob (const Job& job, const std::vector<juce::File>& written, const juce::String& what,
                                    const juce::String& option);

} // namespace vt::render
