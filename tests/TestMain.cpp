#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

// Processors, parameters and editors expect JUCE's message manager to exist. HOME points
// at a temporary folder for the whole run (the tools started by the tests inherit it), so
// no test reads or writes the real user's files, such as the remembered window size.
int main (int argc, char** argv)
{
    const auto home = juce::File::createTempFile ("vt-tests-home");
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
