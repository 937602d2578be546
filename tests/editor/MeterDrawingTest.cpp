/*
 * Paints an editor into an image and reads single pixels to check how level meters are drawn: the
 * main bar, its tick marks and hold marker, and the columns added beside it. A test sets fields of
 * the editor or of a column, paints, and classifies pixels by colour, so a change shows only in
 * the next image. Sample points lie well inside a filled or empty part of a bar, or a few pixels
 * to its left, where the side marks go. The test of readouts compares text pairs without painting.
 */
#include "EditorRig.h"

namespace
{
// A range and not one value, so a blended shade still passes. Red above 200 here and below 80 for
// cyan means that no pixel can count as both.
bool isOrange (juce::Colour c)
{
    return c.getRed() > 200 && c.getGreen() > 120 && c.getGreen() < 190 && c.getBlue() < 110;
}
bool isCyan (juce::Colour c)
{
    return c.getRed() < 80 && c.getGreen() > 200 && c.getBlue() > 180;
}
// Exact, unlike the other three: the faintest tint over the trough already counts as not panel,
// which the threshold zone's check needs.
bool isPanel (juce::Colour c)
{
    return c == vt::kPanel;
}
// The fill colours are left out so that a bar or an orange hold marker can't pass for a tick mark.
bool isLight (juce::Colour c)
{
    return c.getBrightness() > 0.22f && ! isCyan (c) && ! isOrange (c);
}

// One column, so the main meter's bar is (318, 66, 22, 128).
struct Meters : ::testing::Test
{
    TestProcessor p;
    float level = 0.0f;
    // Declared last and so destroyed first, while the processor it was made from and the level its
    // callback reads still exist.
    std::unique_ptr<vt::Editor> e = makeEditor (p, { "gain" }, [this] { return level; });

    juce::Image paint() { return paintToImage (*e); }

    // The reference points into the editor's vector and holds only until the next column is added.
    // The wider editor is laid out again before returning, so the column's bar can be read at
    // once.
    vt::Editor::Meter& addMeter()
    {
        vt::Editor::Meter m;
        m.source = [] { return 0.0f; };
        m.minValue = 0.0f;
        m.maxValue = 18.0f;
        e->meters.push_back (m);
        e->setSize (e->getWidth() + 76, e->getHeight());
        e->resized();
        return e->meters.back();
    }
};
} // namespace

TEST_F (Meters, MainBarHangsFromTheTopOrRisesFromTheBottom)
{
    ASSERT_EQ (e->levelBar, juce::Rectangle<int> (318, 66, 22, 128));
    // 9 of 18 fills half the bar: the edge is at 66 + 64 = 130, with the two sample points 50
    // pixels either side of it.
    e->levelShown = 9.0f;
    e->levelRange = 18.0f;
    auto image = paint();
    EXPECT_TRUE (isCyan (image.getPixelAt (329, 80)));
    EXPECT_TRUE (isPanel (image.getPixelAt (329, 180)));

    e->levelFromBottom = true;
    image = paint();
    EXPECT_TRUE (isPanel (image.getPixelAt (329, 80)));
    EXPECT_TRUE (isCyan (image.getPixelAt (329, 180)));
}

TEST_F (Meters, MainScaleAndHold)
{
    e->levelRange = 18.0f;
    float held = 6.0f;
    e->levelHold = [&] { return held; };

    auto image = paint(); // no step: no scale, no hold marker
    // The same points are marked later: 6 dB is 66 + 6 / 18 * 128 = 108.7, cut to 108, and 3 dB is
    // 87.3, cut to 87.
    EXPECT_FALSE (isOrange (image.getPixelAt (316, 108)));
    EXPECT_FALSE (isLight (image.getPixelAt (315, 87)));

    e->levelTickStep = 3.0f;
    // A hold of 6 would paint orange over the tick at 6 dB, which then would not count as light.
    held = 0.0f;
    image = paint();
    // Marks left of the bar at 3, 6 ... 15 dB from the top; none at 18 (the bar's end).
    for (int t = 3; t <= 15; t += 3)
        EXPECT_TRUE (isLight (image.getPixelAt (315, (int) (66 + t / 18.0f * 128.0f)))) << t;
    EXPECT_FALSE (isLight (image.getPixelAt (315, 66 + 128)));

    held = 6.0f;
    image = paint();
    EXPECT_TRUE (isOrange (image.getPixelAt (316, 108))); // the hold at 6 dB: 66 + 42.7

    held = 0.05f; // too small to mark
    image = paint();
    EXPECT_FALSE (isOrange (image.getPixelAt (316, 66)));
}

TEST_F (Meters, CentredMainMeter)
{
    e->levelScale = [] { return 6.0f; };
    // 3 of 6 fills half of the 64 pixels on one side, so 10 pixels from the centre is well within
    // the fill.
    e->levelShown = -3.0f; // half scale, negative: orange below the centre (y 130)
    auto image = paint();
    EXPECT_TRUE (isOrange (image.getPixelAt (329, 140)));
    EXPECT_TRUE (isPanel (image.getPixelAt (329, 120)));
    EXPECT_EQ (image.getPixelAt (314, 130), vt::kCream); // the centre line overhangs by 5
    e->levelShown = 3.0f;
    image = paint();
    EXPECT_TRUE (isCyan (image.getPixelAt (329, 120)));
    EXPECT_TRUE (isPanel (image.getPixelAt (329, 140)));
}

TEST_F (Meters, ReadoutsAndCaptions)
{
    e->levelText = nullptr;
    e->levelShown = 3.0f;
    // Without a text callback the main level is shown with its sign turned, while a column's value
    // below keeps its sign and takes the column's name as caption.
    EXPECT_EQ (e->levelTexts(), std::make_pair (juce::String ("-3.0 dB"), juce::String ("LEVEL")));

    vt::Editor::Meter m;
    m.name = "Low";
    m.source = [] { return 4.26f; };
    EXPECT_EQ (vt::Editor::meterTexts (m), std::make_pair (juce::String ("4.3 dB"), juce::String ("Low")));
    // The callback replaces both parts: what precedes the line break is the readout, what follows
    // it the caption.
    m.text = [] { return juce::String ("6.0\nHELD"); };
    EXPECT_EQ (vt::Editor::meterTexts (m), std::make_pair (juce::String ("6.0"), juce::String ("HELD")));
    e->levelText = [] { return juce::String ("1.5 dB\nCLIP"); };
    EXPECT_EQ (e->levelTexts(), std::make_pair (juce::String ("1.5 dB"), juce::String ("CLIP")));
}

TEST_F (Meters, ColumnsFromTheBottomWithScaleHoldAndWarning)
{
    auto& m = addMeter();
    // Captured by reference, as is the warning flag, so the test can change what the column shows
    // without setting new callbacks.
    float value = 9.0f;
    bool warn = false;
    m.source = [&] { return value; };
    m.warn = [&] { return warn; };
    m.tickStep = 3.0f;
    m.hold = [] { return 12.0f; };
    const auto bar = m.bar;
    const int x = bar.getCentreX();

    auto image = paint();
    EXPECT_TRUE (isCyan (image.getPixelAt (x, bar.getBottom() - 10)));
    EXPECT_TRUE (isPanel (image.getPixelAt (x, bar.getY() + 10)));
    // Ticks counted from the bottom: 3 dB is h / 6 above the bottom.
    EXPECT_TRUE (isLight (image.getPixelAt (bar.getX() - 3, (int) (bar.getBottom() - bar.getHeight() / 6.0f))));
    // The hold at 12 dB, orange because the column has a scale.
    const int holdY = (int) (bar.getBottom() - 12.0f / 18.0f * bar.getHeight());
    EXPECT_TRUE (isOrange (image.getPixelAt (bar.getX() - 3, holdY)));

    warn = true;
    image = paint();
    EXPECT_TRUE (isOrange (image.getPixelAt (x, bar.getBottom() - 10)));

    m.fromTop = true;
    image = paint();
    EXPECT_TRUE (isOrange (image.getPixelAt (x, bar.getY() + 10)));
    EXPECT_TRUE (isPanel (image.getPixelAt (x, bar.getBottom() - 10)));
}

TEST_F (Meters, ThresholdZoneAndBipolarColumns)
{
    addMeter();
    addMeter(); // the vector may move: take references only now
    auto& zoned = e->meters[0];
    zoned.threshold = [] { return std::make_pair (6.0f, 12.0f); };
    zoned.thresholdLabel = "THR";
    auto& centred = e->meters[1];
    centred.bipolar = true;
    centred.source = [] { return -9.0f; }; // half of maxValue, downwards
    centred.threshold = zoned.threshold; // ignored when centred
    centred.hold = [] { return 0.0f; };

    const auto image = paint();
    const auto zb = e->meters[0].bar;
    // The source still gives 0, so a lighter pixel at 9 dB comes from the zone of 6 to 12 and not
    // from the fill; 15 dB lies above the zone.
    const int inZone = (int) (zb.getBottom() - 9.0f / 18.0f * zb.getHeight());
    const int outside = (int) (zb.getBottom() - 15.0f / 18.0f * zb.getHeight());
    EXPECT_FALSE (isPanel (image.getPixelAt (zb.getCentreX(), inZone))); // the zone lightens the trough
    EXPECT_TRUE (isPanel (image.getPixelAt (zb.getCentreX(), outside)));
    EXPECT_TRUE (isLight (image.getPixelAt (zb.getX() - 3, inZone))); // side mark

    const auto cb = e->meters[1].bar;
    const int centre = cb.getY() + cb.getHeight() / 2;
    EXPECT_TRUE (isOrange (image.getPixelAt (cb.getCentreX(), centre + 10)));
    EXPECT_TRUE (isPanel (image.getPixelAt (cb.getCentreX(), centre - 10)));
    // 9 dB would lie inside the zone, so a side mark here would mean that the centred column had
    // not ignored its threshold.
    EXPECT_FALSE (
        isLight (image.getPixelAt (cb.getX() - 3, (int) (cb.getBottom() - 9.0f / 18.0f * cb.getHeight()) + 4)));
    // Its hold marker (at minValue, the bottom) is cream: no scale.
    EXPECT_TRUE (isLight (image.getPixelAt (cb.getX() - 3, cb.getBottom())));
}
