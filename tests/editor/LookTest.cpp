#include "EditorRig.h"

namespace
{
juce::Colour pixel (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y);
}

// A widget drawn by the look on its own, into an image.
template <typename Widget>
juce::Image draw (vt::Look& look, Widget& w, int width, int height)
{
    w.setLookAndFeel (&look);
    w.setBounds (0, 0, width, height);
    auto image = paintToImage (w);
    w.setLookAndFeel (nullptr);
    return image;
}
} // namespace

TEST (Look, ColourTable)
{
    vt::Look look;
    const std::pair<int, juce::uint32> table[] = {
        { juce::Slider::textBoxTextColourId, 0xfff7ecd2 },
        { juce::Slider::textBoxOutlineColourId, 0x00000000 },
        { juce::Label::textColourId, 0xfff7ecd2 },
        { juce::ComboBox::backgroundColourId, 0xff181d2a },
        { juce::ComboBox::textColourId, 0xfff7ecd2 },
        { juce::ComboBox::outlineColourId, 0x8019f0d8 },
        { juce::ComboBox::arrowColourId, 0xff19f0d8 },
        { juce::PopupMenu::backgroundColourId, 0xff181d2a },
        { juce::PopupMenu::textColourId, 0xfff7ecd2 },
        { juce::PopupMenu::highlightedBackgroundColourId, 0x4c19f0d8 },
        { juce::TextButton::buttonColourId, 0xff181d2a },
        { juce::TextButton::buttonOnColourId, 0xff19f0d8 },
        { juce::TextButton::textColourOffId, 0xfff7ecd2 },
        { juce::TextButton::textColourOnId, 0xff10131c },
        { juce::ComboBox::buttonColourId, 0xff181d2a },
    };
    for (auto [id, argb] : table)
        EXPECT_EQ (look.findColour (id).getARGB(), argb) << std::hex << id;

    // The colour arithmetic the drawing relies on.
    EXPECT_EQ (vt::kPanel.brighter (0.25f).getARGB(), 0xff464a54u);
    EXPECT_EQ (juce::Colour (0xff808080).darker (0.2f).getARGB(), 0xff6a6a6au);
    EXPECT_EQ (juce::Colour (0x81000000).withMultipliedAlpha (0.5f).getAlpha(), 0x40); // 64.5 -> 64
}

TEST (Look, RaisedButtons)
{
    vt::Look look;
    juce::TextButton off, on;
    on.setToggleState (true, juce::dontSendNotification);
    const auto offImage = draw (look, off, 100, 30);
    const auto onImage = draw (look, on, 100, 30);

    // Off: the cyan outline at half alpha runs along the left edge.
    const auto offEdge = pixel (offImage, 0, 15);
    EXPECT_GT (offEdge.getGreen(), offEdge.getRed() + 40);
    // On: no outline; the edge is the face's own cyan gradient, half covered.
    const auto onEdge = pixel (onImage, 0, 15);
    const auto onFace = pixel (onImage, 50, 15);
    EXPECT_GT (onFace.getGreen(), 200);
    EXPECT_LT (onEdge.getAlpha(), onFace.getAlpha());

    // The face runs from light at the top to dark at the bottom.
    EXPECT_GT (pixel (onImage, 50, 6).getGreen(), pixel (onImage, 50, 24).getGreen());

    // Disabled: the face at half alpha, over the 0x61 shadow: 1 - 0.5 x (1 - 0x61 / 255).
    juce::TextButton disabled;
    disabled.setEnabled (false);
    const auto disabledImage = draw (look, disabled, 100, 30);
    EXPECT_EQ (pixel (offImage, 50, 15).getAlpha(), 0xff);
    EXPECT_NEAR (pixel (disabledImage, 50, 15).getAlpha(), 176, 1);

    // A flat disabled button has no shadow: exactly half.
    disabled.getProperties().set ("vtFlat", true);
    const auto flat = pixel (draw (look, disabled, 100, 30), 50, 15);
    EXPECT_EQ (flat.getAlpha(), 0x80);
    EXPECT_NEAR (flat.getRed(), vt::kPanel.getRed(), 2); // premultiplied storage rounds
    EXPECT_NEAR (flat.getBlue(), vt::kPanel.getBlue(), 2);
}

TEST (Look, BypassButtonOnAndOff)
{
    vt::Look look;
    juce::TextButton bypass ("BYPASS");
    bypass.getProperties().set ("vtFlat", true);
    bypass.getProperties().set ("vtPower", true);
    bypass.setColour (juce::TextButton::buttonOnColourId, vt::kBlue);
    bypass.setColour (juce::TextButton::textColourOnId, juce::Colours::white);

    const auto offImage = draw (look, bypass, 98, 24);
    EXPECT_EQ (pixel (offImage, 50, 2), vt::kPanel); // flat face, no gradient
    EXPECT_EQ (pixel (offImage, 50, 21), vt::kPanel);

    bypass.setToggleState (true, juce::dontSendNotification);
    const auto onImage = draw (look, bypass, 98, 24);
    EXPECT_EQ (pixel (onImage, 80, 3), vt::kBlue);
    EXPECT_EQ (pixel (onImage, 80, 20), vt::kBlue);

    // The power symbol's ring: s = 13, centre (15.5, 12.5), radius 6.5; its left side.
    const auto symbolOff = pixel (offImage, 9, 12);
    const auto symbolOn = pixel (onImage, 9, 12);
    EXPECT_GT (symbolOff.getGreen(), 180);
    EXPECT_GT (symbolOff.getGreen(), symbolOff.getRed() + 80); // cyan
    EXPECT_GT (symbolOn.getRed(), 180); // white
    EXPECT_GT (symbolOn.getGreen(), 180);
}

TEST (Look, ComboChevronDimsWhenDisabled)
{
    vt::Look look;
    juce::ComboBox box;
    box.addItem ("One", 1);
    auto chevronAlpha = [&] (bool enabled)
    {
        box.setEnabled (enabled);
        const auto image = draw (look, box, 100, 26);
        // The chevron's tip sits at (width - 15, height / 2 + 2); compare its cyan with the background.
        const auto c = pixel (image, 85, 14);
        return c.getGreen() - vt::kPanel.getGreen();
    };
    const int enabled = chevronAlpha (true);
    const int disabled = chevronAlpha (false);
    EXPECT_GT (enabled, 150);
    EXPECT_GT (disabled, 5);
    EXPECT_LT (disabled, enabled / 3);
}

TEST (Look, KnobArcIsCyanUnlessTheSliderSaysOtherwise)
{
    vt::Look look;
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    knob.setRange (0.0, 1.0);
    knob.setValue (1.0);

    // With the default rotary angles the value arc passes through the top of the track
    // (radius side / 2 - 3 from the centre).
    auto arcTop = [&]
    {
        const auto image = draw (look, knob, 104, 104);
        return pixel (image, 52, 52 - (92 / 2 - 3));
    };
    EXPECT_EQ (arcTop(), vt::kCyan);

    look.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::red); // on the look: ignored
    EXPECT_EQ (arcTop(), vt::kCyan);

    knob.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::red);
    EXPECT_EQ (arcTop(), juce::Colours::red);

    knob.setValue (0.0); // zero length: the track shows
    knob.removeColour (juce::Slider::rotarySliderFillColourId);
    EXPECT_EQ (arcTop(), juce::Colour (0xff464a54));
}
