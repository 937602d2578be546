#pragma once

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

// Runs every test with JUCE's message manager alive and HOME pointing at a temporary folder
// (child processes inherit it), so no test reads or writes the real user's files: the
// remembered window size, installed plug-ins in ~/.vst3 and ~/.lv2.
inline int runTestsWithTemporaryHome (int argc, char** argv, const char* name)
{
    const auto home = juce::File::createTempFile (name);
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    ::testing::InitGoogleTest (&argc, argv);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    home.deleteRecursively();
    return result;
}
