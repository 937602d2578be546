/*
 * Paints buttons, combo boxes and knobs in the editor's style. The constructor sets default
 * colours, which apply where a component has none of its own; buttons and boxes look colours up
 * through the component, so both sources take effect. Marks in a button's properties choose
 * between its variants. A knob takes its sizes from knobGeometry and is built up in layers, from
 * the shadow to the pointer.
 */
#include "Look.h"

namespace vt
{

KnobGeometry knobGeometry (juce::Rectangle<float> rotaryArea)
{
    // An area of 80 by 80 gives side 68 and track radius 31; the arc's 5-pixel stroke then ends at
    // 33.5, just inside 34.
    const auto b = rotaryArea.reduced (6.0f);
    const float side = std::min (b.getWidth(), b.getHeight());
    return { b.getCentre(), side, side / 2.0f - 3.0f };
}

Look::Look()
{
    setColour (juce::Slider::textBoxTextColourId, kCream);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    setColour (juce::Label::textColourId, kCream);
    setColour (juce::ComboBox::backgroundColourId, kPanel);
    setColour (juce::ComboBox::textColourId, kCream);
    // Raised buttons use this colour for their outline too, through findColour on the button.
    setColour (juce::ComboBox::outlineColourId, kCyan.withAlpha ((juce::uint8) 0x80));
    setColour (juce::ComboBox::arrowColourId, kCyan);
    setColour (juce::PopupMenu::backgroundColourId, kPanel);
    setColour (juce::PopupMenu::textColourId, kCream);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, kCyan.withAlpha ((juce::uint8) 0x4c));
    setColour (juce::TextButton::buttonColourId, kPanel);
    setColour (juce::TextButton::buttonOnColourId, kCyan);
    setColour (juce::TextButton::textColourOffId, kCream);
    // Dark text, because the lit button is bright cyan.
    setColour (juce::TextButton::textColourOnId, kBg);
    setColour (juce::ComboBox::buttonColourId, kPanel);
}

Look::~Look() = default;

namespace
{
void drawFlatBackground (juce::Graphics& g, juce::Button& button, juce::Colour background, bool highlighted, bool down)
{
    const auto r = button.getLocalBounds().toFloat().reduced (0.75f);
    // Disabled buttons keep half their opacity. Pressed wins over highlighted, so the two do not
    // add up.
    auto c = background.withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f);
    if (down)
        c = c.brighter (0.12f);
    else if (highlighted)
        c = c.brighter (0.06f);

    g.setColour (c);
    g.fillRoundedRectangle (r, 6.0f);
    g.setColour (button.getToggleState() ? juce::Colour (0x59ffffff) : juce::Colour (0x52f7ecd2));
    g.drawRoundedRectangle (r, 6.0f, 0.7f);
}

void drawRaisedBackground (juce::Graphics& g, juce::Button& button, juce::Colour background, bool highlighted,
                           bool down)
{
    const bool on = button.getToggleState();
    const auto bounds = button.getLocalBounds().toFloat();
    // The bottom pixel is left for the shadow: at height 24, r spans 0.5 to 22.5 and the shadow
    // 1.5 to 23.5.
    auto r = bounds.withTrimmedBottom (1.0f).reduced (0.5f);
    // Half the height at most: a 10-pixel button leaves 8 for r and gets a corner of 4.
    const float corner = std::min (r.getHeight() / 2.0f, 6.0f);

    auto base = background.withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f);
    if (highlighted && ! down)
        base = base.brighter (0.08f);

    if (down)
    {
        r = r.translated (0.0f, 0.5f); // pressed in, so no shadow
    }
    else
    {
        g.setColour (juce::Colour (0x61000000));
        g.fillRoundedRectangle (r.translated (0.0f, 1.0f), corner);
    }

    const auto light = base.brighter (on ? 0.14f : 0.13f);
    const auto dark = base.darker (on ? 0.14f : 0.2f);
    // Pressing swaps light and dark, so the light seems to come from below.
    g.setGradientFill (
        juce::ColourGradient (down ? dark : light, 0.0f, r.getY(), down ? light : dark, 0.0f, r.getBottom(), false));
    g.fillRoundedRectangle (r, corner);

    if (! down)
    {
        juce::Graphics::ScopedSaveState state (g);
        // Clips to the top band, so the outline drawn next shows as a lit upper edge. The saved
        // state ends with the block; otherwise the final outline would be clipped as well.
        g.reduceClipRegion (r.withHeight (std::max (corner, 2.0f)).toNearestInt());
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (on ? 0x38 : 0x12)));
        g.drawRoundedRectangle (r.reduced (0.6f), corner, 1.0f);
    }

    // A lit button gets a fully transparent outline.
    g.setColour (button.findColour (juce::ComboBox::outlineColourId).withMultipliedAlpha (on ? 0.0f : 1.0f));
    g.drawRoundedRectangle (r, corner, 1.0f);
}
} // namespace

void Look::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                 bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // The mark counts by its presence; its value is not read.
    if (button.getProperties().contains ("vtFlat"))
        drawFlatBackground (g, button, backgroundColour, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
    else
        drawRaisedBackground (g, button, backgroundColour, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
}

void Look::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown)
{
    if (! button.getProperties().contains ("vtPower"))
    {
        LookAndFeel_V4::drawButtonText (g, button, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
        return;
    }

    const bool on = button.getToggleState();
    const int h = button.getHeight();
    const int w = button.getWidth();
    // At h = 30, s is 13, the ring's centre is at 15.5 and the text starts at 25. s is positive
    // above a height of 10 and stays 13 from 23 up.
    const float s = (float) std::min (h - 10, 13);
    const float radius = s / 2.0f;
    const float cx = 9.0f + s / 2.0f;
    const float cy = (float) h / 2.0f + 0.5f;

    // A ring open at the top with a stem through the gap.
    g.setColour (on ? juce::Colours::white : kCyan);
    juce::Path ring;
    // Angles run clockwise from the top, so 0.62 radians on either side leave the gap.
    ring.addCentredArc (cx, cy, radius, radius, 0.0f, 0.62f, juce::MathConstants<float>::twoPi - 0.62f, true);
    const juce::PathStrokeType stroke (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    g.strokePath (ring, stroke);
    juce::Path stem;
    stem.startNewSubPath (cx, cy - radius - 1.5f);
    stem.lineTo (cx, cy - 0.5f);
    g.strokePath (stem, stroke);

    g.setColour (button.findColour (on ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId));
    g.setFont (getTextButtonFont (button, h));
    const int left = (int) s + 12;
    // The limits keep the width from going negative on narrow buttons; with left = 25, a width of
    // 90 leaves 60.
    g.drawFittedText (button.getButtonText(), left, 0, std::max (0, std::max (0, w - left) - 5), h,
                      juce::Justification::centred, 1, 1.0f);
}

// The arrow button's rectangle and pressed state are ignored: the chevron keeps a fixed distance
// from the right edge.
void Look::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto r = juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height).reduced (0.75f);
    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (r, 5.0f);
    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle (r, 5.0f, 0.7f);

    const float mid = (float) height / 2.0f;
    juce::Path chevron;
    chevron.startNewSubPath ((float) width - 19.0f, mid - 2.0f);
    chevron.lineTo ((float) width - 15.0f, mid + 2.0f);
    chevron.lineTo ((float) width - 11.0f, mid - 2.0f);
    // withAlpha replaces the colour's own alpha: about 90 % when enabled, 20 % when not.
    g.setColour (
        box.findColour (juce::ComboBox::arrowColourId).withAlpha ((juce::uint8) (box.isEnabled() ? 0xe6 : 0x33)));
    g.strokePath (chevron, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void Look::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                             float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const auto k = knobGeometry ({ (float) x, (float) y, (float) width, (float) height });
    const float side = k.side;
    const float cx = k.centre.x, cy = k.centre.y;
    // Leaves room for the track: side 68 gives a body radius of 23, while the arc's inner edge is
    // at 28.5. side must exceed 22 for a positive radius.
    const float R = (side - 22.0f) / 2.0f;

    // Shadow under the body.
    {
        // Centred 3.5 lower than the body and reaching 8 further, so a soft rim shows below it.
        juce::ColourGradient shadow (juce::Colour (0x99000000), cx, cy + 3.5f, juce::Colour (0x00000000), cx + R + 8.0f,
                                     cy + 3.5f, true);
        // With R = 23 this stop lies at 0.68, near the body's edge; the shade fades out over the
        // rest.
        shadow.addColour (0.92 * R / (R + 8.0f), juce::Colour (0x73000000));
        g.setGradientFill (shadow);
        g.fillEllipse (cx - (R + 8.0f), cy + 3.5f - (R + 8.0f), 2.0f * (R + 8.0f), 2.0f * (R + 8.0f));
    }

    // Track and value arc.
    const float t = k.trackRadius;
    // The slider's position mapped onto the angle range. The value arc ends at this angle and the
    // pointer turns to it, so the two agree.
    const float to = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    const juce::PathStrokeType arcStroke (5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    juce::Path track;
    track.addCentredArc (cx, cy, t, t, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (kPanel.brighter (0.25f));
    g.strokePath (track, arcStroke);

    juce::Path value;
    value.addCentredArc (cx, cy, t, t, 0.0f, rotaryStartAngle, to, true);
    // A fill colour set on the slider itself wins; one set on the look is not consulted.
    g.setColour (slider.isColourSpecified (juce::Slider::rotarySliderFillColourId)
                     ? slider.findColour (juce::Slider::rotarySliderFillColourId)
                     : kCyan);
    g.strokePath (value, arcStroke);

    // Body.
    g.setGradientFill (
        juce::ColourGradient (juce::Colour (0xff4a546c), cx, cy - R, juce::Colour (0xff07090d), cx, cy + R, false));
    g.fillEllipse (cx - R, cy - R, 2.0f * R, 2.0f * R);

    // Cap, lit from the upper left.
    const float ring = std::max (0.11f * R, 2.0f);
    // R = 23 gives a rim of 2.53, d = 40.94 and c = 20.47.
    const float d = std::max (2.0f * R - 2.0f * ring, 0.0f);
    const float c = d / 2.0f;
    {
        juce::ColourGradient cap (juce::Colour (0xff353d52), cx - 0.4f * c, cy - 0.55f * c, juce::Colour (0xff10131c),
                                  cx + 0.5f * c, cy + 1.05f * c, true);
        cap.addColour (0.55, juce::Colour (0xff1c2130));
        g.setGradientFill (cap);
        g.fillEllipse (cx - R + ring, cy - R + ring, d, d);
    }

    const juce::PathStrokeType rimStroke (1.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    juce::Path light, shade;
    // At radius c - 0.8 the 1.2-pixel stroke ends 0.2 inside the cap's edge. The light arc is
    // centred on the top, the shade on the bottom.
    light.addCentredArc (cx, cy, c - 0.8f, c - 0.8f, 0.0f, -1.25f, 1.25f, true);
    shade.addCentredArc (cx, cy, c - 0.8f, c - 0.8f, 0.0f, juce::MathConstants<float>::pi - 1.1f,
                         juce::MathConstants<float>::pi + 1.1f, true);
    g.setColour (juce::Colour (0x29ffffff));
    g.strokePath (light, rimStroke);
    g.setColour (juce::Colour (0x59000000));
    g.strokePath (shade, rimStroke);

    // Pointer: a cream needle in a dark rim, from just inside the cap's edge.
    const auto turn = juce::AffineTransform::rotation (to).translated (cx, cy);
    juce::Path outline, needle;
    outline.addRoundedRectangle (-2.6f, -(c - 3.0f) - 1.0f, 5.2f, c / 2.0f + 2.0f, 2.6f);
    // Spans the radii from c - 3 down to c / 2 - 3. The dark rim is 1 longer at either end and 1.1
    // wider at each side.
    needle.addRoundedRectangle (-1.5f, -(c - 3.0f), 3.0f, c / 2.0f, 1.5f);
    g.setColour (juce::Colour (0x73000000));
    // Both shapes are built pointing up from the origin, so turn rotates first and moves second;
    // the other way round they would swing about the component's corner.
    g.fillPath (outline, turn);
    g.setColour (kCream);
    g.fillPath (needle, turn);
}

} // namespace vt
