/*
 * Paints an editor with a single knob and probes pixels on its track, or just outside it, to check
 * the threshold zone, level arc and meter ring. Each test adds an entry whose lambda supplies the
 * value, paints, and compares both the colours and the entry's shown field. That field moves
 * during painting, one step per paint, so every paintToImage call counts, even where its image is
 * dropped.
 */
#include "EditorRig.h"

namespace
{
// The limits are wide enough for blended edges: 0xffff9f43 (255, 159, 67) passes, while cream
// fails on its blue.
bool isOrange (juce::Colour c)
{
    return c.getRed() > 200 && c.getGreen() > 110 && c.getGreen() < 200 && c.getBlue() < 120;
}
// Cyan fails here because its red is far below 120.
bool isCreamy (juce::Colour c)
{
    return c.getRed() > 120 && c.getBlue() > 110 && c.getGreen() > 110 && ! isOrange (c);
}

struct Overlays : ::testing::Test
{
    TestProcessor p;
    // Declared after p, which its initialiser uses and which has to outlive it.
    std::unique_ptr<vt::Editor> e = makeEditor (p, { "amount" });
    juce::Slider& knob() { return *e->controls[0]->slider; }

    void SetUp() override { e->resized(); }

    // The pixel at a fraction of the knob's travel, on a given radius offset from the track.
    juce::Colour at (const juce::Image& image, float fraction, float radiusOffset)
    {
        auto& s = knob();
        // Repeats the look's knob geometry, so a change there must be made here too. A slider area
        // 104 square leaves a side of 92 and a track radius of 92 / 2 - 3 = 43.
        const auto area = s.getLookAndFeel()
                              .getSliderLayout (s)
                              .sliderBounds.translated (s.getX(), s.getY())
                              .toFloat()
                              .reduced (6.0f);
        const float side = std::min (area.getWidth(), area.getHeight());
        const float r = side / 2.0f - 3.0f + radiusOffset;
        const auto rotary = s.getRotaryParameters();
        // Rotary angles run clockwise from the top, hence sine for x and minus cosine for y: angle
        // 0 is straight above the centre.
        const float angle = rotary.startAngleRadians + fraction * (rotary.endAngleRadians - rotary.startAngleRadians);
        return image.getPixelAt (juce::roundToInt (area.getCentreX() + r * std::sin (angle)),
                                 juce::roundToInt (area.getCentreY() - r * std::cos (angle)));
    }
};
} // namespace

TEST_F (Overlays, ThresholdZone)
{
    // The zone covers the last fifth of the travel, from 0.8 on. At 50 the knob has not reached
    // it, so it stays cream. At 90 the part from 0.8 to 0.9 is orange and the rest is still cream.
    float fraction = 0.2f;
    e->knobThresholds.push_back ({ "amount", [&] { return fraction; } });
    knob().setValue (50.0); // halfway
    auto image = paintToImage (*e);
    EXPECT_FLOAT_EQ (e->knobThresholds[0].shown, 0.2f);
    EXPECT_TRUE (isCreamy (at (image, 0.9f, 0)));
    EXPECT_FALSE (isOrange (at (image, 0.85f, 0)));

    knob().setValue (90.0);
    image = paintToImage (*e);
    EXPECT_TRUE (isOrange (at (image, 0.85f, 0)));
    EXPECT_TRUE (isCreamy (at (image, 0.96f, 0)));

    fraction = 0.0f; // falls smoothly
    paintToImage (*e);
    EXPECT_FLOAT_EQ (e->knobThresholds[0].shown, 0.17f);
}

TEST_F (Overlays, LevelArc)
{
    float level = 80.0f; // in the knob's units: 0.8 of the travel
    e->knobLevels.push_back ({ "amount", [&] { return level; } });
    knob().setValue (50.0);
    auto image = paintToImage (*e);
    EXPECT_FLOAT_EQ (e->knobLevels[0].shown, 0.8f);
    // The arc is cream up to the knob's own position, 0.5, and orange from there to the level at
    // 0.8.
    EXPECT_TRUE (isCreamy (at (image, 0.3f, 6.5f)));
    EXPECT_TRUE (isOrange (at (image, 0.7f, 6.5f)));

    level = 0.0f; // falls 0.02 of the travel per paint
    paintToImage (*e);
    // Compared with a tolerance because repeated subtraction gathers rounding error.
    EXPECT_NEAR (e->knobLevels[0].shown, 0.78f, 1e-6f);
    paintToImage (*e);
    EXPECT_NEAR (e->knobLevels[0].shown, 0.76f, 1e-6f);
    level = 500.0f; // limited to the range, taken at once
    paintToImage (*e);
    EXPECT_FLOAT_EQ (e->knobLevels[0].shown, 1.0f);
}

TEST_F (Overlays, MeterRing)
{
    float value = 0.0f;
    e->knobMeters.push_back ({ "amount", [&] { return value; }, 10.0f });
    auto image = paintToImage (*e);
    const auto dark = at (image, 0.5f, 6.5f);
    EXPECT_EQ (dark, vt::kPanel.brighter (0.12f)); // the full-travel ring alone
    EXPECT_FALSE (isOrange (at (image, 0.99f, 6.5f)));

    value = 5.0f;
    image = paintToImage (*e);
    EXPECT_FLOAT_EQ (e->knobMeters[0].shown, 0.5f);
    // The ring fills backwards from the end of the travel: 5 of 10 lights 0.5 to 1.0, so 0.8 is
    // orange and 0.3 is not.
    EXPECT_TRUE (isOrange (at (image, 0.8f, 6.5f)));
    EXPECT_FALSE (isOrange (at (image, 0.3f, 6.5f)));
    value = 0.0f;
    paintToImage (*e);
    EXPECT_FLOAT_EQ (e->knobMeters[0].shown, 0.4f);
}

TEST_F (Overlays, NothingOverAnOverlayOrAHiddenKnob)
{
    e->knobMeters.push_back ({ "amount", [] { return 10.0f; }, 10.0f });
    e->overlayActive = true;
    paintToImage (*e);
    // The meter's value is at full scale, so a shown value still at 0 proves that the paint
    // skipped this entry.
    EXPECT_EQ (e->knobMeters[0].shown, 0.0f);
    e->overlayActive = false;
    knob().setVisible (false);
    paintToImage (*e);
    EXPECT_EQ (e->knobMeters[0].shown, 0.0f);
}
