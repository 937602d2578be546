#include "BuildPaths.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
int runSnapshot (const juce::StringArray& args, juce::String* output = nullptr)
{
    juce::ChildProcess process;
    auto command = VT_SNAPSHOT_COMMAND;
    command.addArray (args);
    if (! process.start (command))
        return -1;
    const auto text = process.readAllProcessOutput();
    if (output != nullptr)
        *output = text;
    process.waitForProcessToFinish (120000);
    return (int) process.getExitCode();
}
} // namespace

TEST (SnapshotTool, PaintsTheWindowAtEachScale)
{
    juce::TemporaryFile folder;
    folder.getFile().createDirectory();
    struct Case
    {
        juce::StringArray args;
        int width, height;
    };
    const Case cases[] = {
        { {}, 1112, 564 },
        { { "--scale", "85", "--mode", "Full" }, 945, 483 },
        { { "--scale", "75", "--neon" }, 834, 430 },
        { { "--codec", "opus-160", "--loudness" }, 1112, 564 },
    };
    int n = 0;
    for (const auto& c : cases)
    {
        const auto png = folder.getFile().getChildFile ("shot" + juce::String (n++) + ".png");
        juce::StringArray args { png.getFullPathName() };
        args.addArray (c.args);
        juce::String output;
        ASSERT_EQ (runSnapshot (args, &output), 0) << output;
        const auto image = juce::ImageFileFormat::loadFrom (png);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);
        // Not a blank picture: the title's cyan is somewhere in the header.
        bool cyan = false;
        for (int x = 0; x < image.getWidth() && ! cyan; ++x)
            for (int y = 26; y < 26 + 40 && ! cyan; ++y)
                cyan = image.getPixelAt (x, y) == juce::Colour (0xff19f0d8);
        EXPECT_TRUE (cyan);
    }

    for (const auto& bad :
         { juce::StringArray {}, juce::StringArray { "x.jpg" }, juce::StringArray { "x.png", "--scale", "50" },
           juce::StringArray { "x.png", "--scale", "175" }, juce::StringArray { "x.png", "--mode", "Loud" },
           juce::StringArray { "x.png", "--codec", "aac-999" } })
    {
        EXPECT_NE (runSnapshot (bad), 0) << bad.joinIntoString (" ");
    }
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("x.png").exists());
    folder.getFile().deleteRecursively();
}

// The assembled window, as the snapshot tool paints it in Multiband mode after the demo, at
// 100 %, 150 % and 200 %, against reference pictures: a moved control, a wrong colour, a changed
// readout or a larger size painted from a smaller picture fails here. To change a picture on
// purpose, build and run
//   build/test/tools/vt-clipper-snapshot tests/golden/clipper-multiband-100.png
//   build/test/tools/vt-clipper-snapshot tests/golden/clipper-multiband-150.png --scale 150
//   build/test/tools/vt-clipper-snapshot tests/golden/clipper-multiband-200.png --scale 200
// then look at the new pictures and commit them with the change that explains them.
TEST (SnapshotTool, MatchesTheReferencePictures)
{
    for (const char* percent : { "100", "150", "200" })
    {
        SCOPED_TRACE (juce::String (percent) + " %");
        juce::TemporaryFile shot (".png");
        juce::String output;
        ASSERT_EQ (runSnapshot ({ shot.getFile().getFullPathName(), "--scale", percent }, &output), 0) << output;
        const auto image = juce::ImageFileFormat::loadFrom (shot.getFile());
        const auto reference = juce::ImageFileFormat::loadFrom (
            juce::File (VT_GOLDEN_DIR).getChildFile ("clipper-multiband-" + juce::String (percent) + ".png"));
        ASSERT_TRUE (reference.isValid());
        ASSERT_TRUE (image.isValid());
        ASSERT_EQ (image.getBounds(), reference.getBounds());

        // Rendering is exact on one machine; a few pixels of text smoothing may differ elsewhere.
        int differing = 0, worst = 0;
        juce::Point<int> first { -1, -1 };
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto a = image.getPixelAt (x, y), b = reference.getPixelAt (x, y);
                const int d = std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                          std::abs (a.getBlue() - b.getBlue()),
                                          std::abs (a.getAlpha() - b.getAlpha()) });
                worst = std::max (worst, d);
                if (d > 3)
                {
                    if (differing++ == 0)
                        first = { x, y };
                }
            }
        EXPECT_LE (differing, image.getWidth() * image.getHeight() / 2000)
            << "first at " << first.toString() << ", largest difference " << worst;
    }
}
