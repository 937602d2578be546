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

// The words that start a program of this build: the emulator's first where the build is for
// another processor than this machine's (the build's VT_EMULATOR), or the program alone.
inline juce::StringArray startedBy (juce::StringArray emulator, const juce::String& program)
{
    emulator.add (program);
    return emulator;
}

// Words for a shell command line, each in double quotes (so that they can stand inside a
// single-quoted command, as GNU parallel takes its jobs).
inline juce::String shellWords (const juce::StringArray& words)
{
    juce::StringArray quoted;
    for (const auto& w : words)
        quoted.add ("\"" + w.replace ("\\", "\\\\").replace ("\"", "\\\"").replace ("$", "\\$").replace ("`", "\\`")
                    + "\"");
    return quoted.joinIntoString (" ");
}

} // namespace vt::test
