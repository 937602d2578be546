#pragma once

#include "core/Pass.h"

namespace vt::render
{

// The drive that brings the output to the job's target loudness. The best pass's file is
// left in `best`, its drive in `chosen`; `passes` counts the runs through the clipper.
juce::String searchDrive (const FileJob& file, const Job& job, juce::AudioFormatReader& reader,
                          ClipperProcessor& processor, Pass& best, double& chosen, int& passes,
                          const std::function<void (double)>& progress);

} // namespace vt::render
