// The render tool's picture (--plot), read back pixel by pixel: what it draws, where on the
// time axis, and the paths it refuses before anything renders.
#include "RenderToolRig.h"
#include "tools/render/picture/Picture.h"
#include "vt/look/Colours.h"

#include <juce_graphics/juce_graphics.h>

namespace
{
using vt::render::PictureLayout;

constexpr double kRate = 48000.0;

bool near (juce::Colour a, juce::Colour b, int tolerance = 40)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
               + std::abs (a.getBlue() - b.getBlue())
           <= tolerance;
}

// How many pixels of this colour the panel shows between two times (as fractions of the file).
int pixelsOf (const juce::Image& image, juce::Rectangle<int> panel, double from, double to, juce::Colour colour)
{
    int count = 0;
    const int x0 = panel.getX() + (int) (from * panel.getWidth()), x1 = panel.getX() + (int) (to * panel.getWidth());
    for (int x = std::max (panel.getX() + 1, x0); x < std::min (panel.getRight() - 1, x1); ++x)
        for (int y = panel.getY() + 18; y < panel.getBottom() - 1; ++y) // under the panel's title
            if (near (image.getPixelAt (x, y), colour))
                ++count;
    return count;
}

// A tone at `level` (linear), `loud` instead between two times.
juce::AudioBuffer<float> toneWithBurst (double seconds, float level, float loud, double burstFrom, double burstTo,
                                        double burstFrequency = 220.0)
{
    juce::AudioBuffer<float> audio (2, (int) (seconds * kRate));
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const double t = i / kRate;
        const bool burst = t >= burstFrom && t < burstTo;
        const float v = (burst ? loud : level) * (float) std::sin (2.0 * M_PI * (burst ? burstFrequency : 220.0) * t);
        audio.setSample (0, i, v);
        audio.setSample (1, i, v);
    }
    return audio;
}

struct RenderPicture : RenderTool
{
    juce::Image picture;
    PictureLayout layout = PictureLayout::forSize (1600, 900);

    ::Run renderWithPicture (const juce::AudioBuffer<float>& audio, juce::StringArray args)
    {
        const auto in = dir.getChildFile ("in.wav"), png = dir.getChildFile ("in.png");
        writeAudio (in, audio, kRate, juce::WavAudioFormat());
        juce::StringArray command { in.getFullPathName(), dir.getChildFile ("out.wav").getFullPathName(), "--plot",
                                    png.getFullPathName(), "--json" };
        command.addArray (args);
        const auto r = runTool (command);
        picture = juce::ImageFileFormat::loadFrom (png);
        return r;
    }
};
} // namespace

// Music for three seconds, then silence: after it no reduction and, once the 3-s window has
// passed, no loudness; the waveform of the output stops where the music does.
TEST_F (RenderPicture, DrawsNothingWhereTheFileIsSilent)
{
    const auto r = renderWithPicture (toneWithBurst (9.0, 0.0f, 0.5f, 0.0, 3.0), { "drive=12", "match=On" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    ASSERT_TRUE (picture.isValid());
    EXPECT_EQ (picture.getWidth(), 1600);
    EXPECT_EQ (picture.getHeight(), 900);
    EXPECT_EQ (jsonOf (r.output)["plot"].toString(), dir.getChildFile ("in.png").getFullPathName());

    EXPECT_GT (pixelsOf (picture, layout.reduction, 0.02, 0.3, vt::kWarn), 100);
    EXPECT_EQ (pixelsOf (picture, layout.reduction, 0.4, 1.0, vt::kWarn), 0);
    EXPECT_GT (pixelsOf (picture, layout.loudness, 0.1, 0.33, vt::kCyan), 20);
    EXPECT_EQ (pixelsOf (picture, layout.loudness, 0.72, 1.0, vt::kCyan), 0);
    EXPECT_GT (pixelsOf (picture, layout.wave, 0.0, 0.33, vt::kCyan), 1000);
    EXPECT_EQ (pixelsOf (picture, layout.wave, 0.35, 1.0, vt::kCyan), 0);
}

// Clipped only between 2 and 3 s of 5: the reduction shows over that span (and the meter's
// fall after it, 30 dB a second), nowhere before it.
TEST_F (RenderPicture, ShowsReductionWhereTheFileIsClipped)
{
    const auto r = renderWithPicture (toneWithBurst (5.0, 0.03f, 0.9f, 2.0, 3.0), { "drive=12", "match=Off" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    ASSERT_TRUE (picture.isValid());
    EXPECT_EQ (pixelsOf (picture, layout.reduction, 0.0, 0.39, vt::kWarn), 0);
    EXPECT_GT (pixelsOf (picture, layout.reduction, 0.41, 0.59, vt::kWarn), 500);
    EXPECT_EQ (pixelsOf (picture, layout.reduction, 0.7, 1.0, vt::kWarn), 0);
}

// In Multiband mode a line per band group, each in its colour.
TEST_F (RenderPicture, DrawsABandGroupLineEachInMultiband)
{
    auto audio = toneWithBurst (4.0, 0.0f, 0.0f, 0.0, 0.0);
    juce::Random random (3);
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const double t = i / kRate;
        const float v = 0.3f
                        * (float) (std::sin (2.0 * M_PI * 60.0 * t) + std::sin (2.0 * M_PI * 700.0 * t)
                                   + std::sin (2.0 * M_PI * 6000.0 * t));
        audio.setSample (0, i, v);
        audio.setSample (1, i, v);
    }
    const auto r = renderWithPicture (audio, { "mode=Multiband", "drive=12", "match=Off" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    ASSERT_TRUE (picture.isValid());
    for (int group = 0; group < 3; ++group)
        EXPECT_GT (pixelsOf (picture, layout.reduction, 0.0, 1.0, vt::render::bandColour (group)), 50) << group;
}

// A codec check with a decode over the limit marks where the worst over is.
TEST_F (RenderPicture, MarksWhereADecodeGoesOver)
{
    const auto r = renderWithPicture (toneWithBurst (4.0, 0.1f, 0.99f, 2.5, 3.0, 9000.0),
                                      { "match=Off", "ceiling=-0.1", "--true-peak", "-1", "--codec-check", "mp3-320" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    ASSERT_TRUE (picture.isValid());
    const double worst = (double) jsonOf (r.output)["codecs"]["mp3-320"]["worst_at_s"];
    ASSERT_GT ((double) jsonOf (r.output)["codecs"]["mp3-320"]["true_peak_dbtp"], -1.0);
    const juce::Colour mark (0xffff5c8a); // the first codec's
    EXPECT_GT (pixelsOf (picture, layout.wave, worst / 4.0 - 0.005, worst / 4.0 + 0.005, mark), 0);
    EXPECT_EQ (pixelsOf (picture, layout.wave, 0.0, 0.6, mark)
                   - pixelsOf (picture, layout.wave.withHeight (40), 0.0, 0.6, mark),
               0)
        << "no mark before the loud part (the legend aside)";
}

// Codec-safe delivery that settles marks no over: its decodes keep the limit, although they are
// measured against an aim a little under it.
TEST_F (RenderPicture, MarksNoOverWhereCodecSafeKeepsTheLimit)
{
    const auto r = renderWithPicture (toneWithBurst (4.0, 0.1f, 0.99f, 2.5, 3.0, 9000.0),
                                      { "match=Off", "ceiling=-0.1", "--true-peak", "-1", "--codec-safe", "mp3-320" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    ASSERT_TRUE (picture.isValid());
    const auto decode = jsonOf (r.output)["codecs"]["mp3-320"];
    ASSERT_LE ((double) decode["true_peak_dbtp"], -1.0);
    const juce::Colour mark (0xffff5c8a); // the first codec's
    EXPECT_EQ (pixelsOf (picture, layout.wave, 0.0, 1.0, mark)
                   - pixelsOf (picture, layout.wave.withHeight (40), 0.0, 1.0, mark),
               0)
        << "no over marked outside the legend";
}

// The picture's path is checked before anything renders: nothing is written where it cannot be.
TEST_F (RenderPicture, RefusesPathsItCannotWriteBeforeRendering)
{
    const auto out = dir.getChildFile ("out.wav");
    struct Case
    {
        juce::StringArray args;
        const char* says;
    };
    const Case cases[] {
        { { "--plot", "-" }, "standard output" },
        { { "--plot", dir.getChildFile ("no/such/folder/x.png").getFullPathName() }, "no such folder" },
        { { "--plot", dir.getFullPathName() }, "folder" },
        { { "--plot", demo.getFullPathName() }, "audio file" },
        { { "--plot-dir", dir.getFullPathName() }, "--out-dir" },
        { { "--plot-size", "1600x900" }, "--plot-size goes with" },
        { { "--plot", dir.getChildFile ("x.png").getFullPathName(), "--plot-size", "100x20" }, "--plot-size must be" },
    };
    for (const auto& c : cases)
    {
        juce::StringArray command { demo.getFullPathName(), out.getFullPathName() };
        command.addArray (c.args);
        const auto r = runTool (command);
        EXPECT_NE (r.exitCode, 0) << c.args.joinIntoString (" ");
        EXPECT_TRUE (r.output.contains (c.says)) << r.output;
        EXPECT_FALSE (out.exists()) << c.args.joinIntoString (" ");
    }
    const auto batch = runTool ({ demo.getFullPathName(), "--out-dir", dir.getChildFile ("o").getFullPathName(),
                                  "--plot", dir.getChildFile ("x.png").getFullPathName() });
    EXPECT_NE (batch.exitCode, 0);
    EXPECT_TRUE (batch.output.contains ("--plot-dir")) << batch.output;
}

// A batch draws one picture per output, named after it, at the asked size.
TEST_F (RenderPicture, ABatchDrawsAPicturePerOutput)
{
    const auto second = dir.getChildFile ("second.wav");
    ASSERT_TRUE (demo.copyFileTo (second));
    const auto pictures = dir.getChildFile ("pictures");
    const auto r = runTool ({ demo.getFullPathName(), second.getFullPathName(), "--out-dir",
                              dir.getChildFile ("o").getFullPathName(), "--plot-dir", pictures.getFullPathName(),
                              "--plot-size", "800x450", "drive=6" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    for (const auto* name : { "demo.png", "second.png" })
    {
        const auto image = juce::ImageFileFormat::loadFrom (pictures.getChildFile (name));
        ASSERT_TRUE (image.isValid()) << name;
        EXPECT_EQ (image.getWidth(), 800);
        EXPECT_EQ (image.getHeight(), 450);
    }
}
