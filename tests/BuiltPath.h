#pragma once

#include <juce_core/juce_core.h>

namespace vt::test
{

// A path in the build or source tree, given relative to the folder of the running test
// program. The build writes the relative paths (BuildPaths.h), so that they are the same in
// every clone of the checkout and the compiler cache serves one clone's objects to another.
inline juce::String builtPath (const char* relativeToTheProgram)
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getParentDirectory()
        .getChildFile (relativeToTheProgram)
        .getFullPathName();
}

} // namespace vt::test
