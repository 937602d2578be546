#include "EditorRig.h"

namespace
{
bool isBackground (juce::Colour c)
{
    return std::abs (c.getRed() - vt::kBg.getRed()) < 6 && std::abs (c.getGreen() - vt::kBg.getGreen()) < 6
           && std::abs (c.getBlue() - vt::kBg.getBlue()) < 6;
}

// The leftmost column in rows [top, bottom) from x = from on that is not background.
int firstInk (const juce::Image& image, int from, int top, int bottom)
{
    for (int x = from; x < image.getWidth(); ++x)
        for (int y = top; y < bottom; ++y)
            if (! isBackground (image.getPixelAt (x, y)))
                return x;
    return -1;
}
} // namespace

TEST (EditorPaint, LatencyTexts)
{
    struct Case
    {
        int samples;
        double rate;
        const char* text;
    };
    const Case cases[] = {
        { 0, 44100, "ZERO LATENCY" },     { -5, 44100, "ZERO LATENCY" },     { 441, 44100, "LATENCY 10 ms" },
        { 220, 44100, "LATENCY 5.0 ms" }, { 440, 44100, "LATENCY 10.0 ms" }, { 60, 48000, "LATENCY 1.2 ms" },
        { 2205, 44100, "LATENCY 50 ms" }, { 100, 0, "LATENCY 0.0 ms" },      { 60, 44100, "LATENCY 1.4 ms" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (vt::Editor::latencyText (c.samples, c.rate), c.text) << c.samples << " at " << c.rate;
}

TEST (EditorPaint, ReadoutFollowsTheTitle)
{
    auto readoutStart = [] (const char* title)
    {
        TestProcessor p;
        p.setLatencySamples (256);
        vt::Editor e (p, p.apvts, { "gain", "amount", "width" }, title, "L", [] { return 0.0f; }, 24.0f, {});
        const auto image = paintToImage (e);
        EXPECT_EQ (e.shownLatency, 256);
        const auto font = juce::Font (juce::FontOptions (22.0f, juce::Font::bold));
        const int titleWidth = juce::roundToInt (juce::GlyphArrangement::getStringWidth (font, title));
        // Rows 16-28 hold the readout; the title's own glyphs end before 190 + 8 + width.
        return firstInk (image, 190 + 8 + titleWidth + 2, 16, 28) - (190 + titleWidth + 22);
    };
    // The readout starts where the layout puts it (a glyph's left bearing at most) for any title.
    const int shortOffset = readoutStart ("A");
    const int longOffset = readoutStart ("A Much Longer Title");
    EXPECT_GE (shortOffset, 0);
    EXPECT_LE (shortOffset, 3);
    EXPECT_EQ (longOffset, shortOffset);
}

TEST (EditorPaint, HeadingsFramesAndOverlay)
{
    TestProcessor p;
    auto e = makeEditor (p, { "#Tone", "[gain", "pair", "offOn]", "[amount", "width]" });
    e->resized();
    const auto normal = paintToImage (*e);

    // The heading rule under "TONE", at y 0 + 71, across the grid.
    EXPECT_FALSE (isBackground (normal.getPixelAt (300, 71)));
    // A knob followed by buttons: the tab frame narrows to a band, so the bottom left of
    // the second button cell is outside it; a knob and a knob get the rounded rectangle.
    const auto& pair = *e->controls[1];
    const int frameBottom = 30 + 47 + 122 + 10;
    EXPECT_TRUE (isBackground (normal.getPixelAt (190 + pair.x + 60, frameBottom - 1)));
    EXPECT_FALSE (isBackground (normal.getPixelAt (190 + 3 * 104 + 3, frameBottom - 20))); // rounded frame's left edge

    int overlayCalls = 0;
    e->overlayActive = true;
    e->overlayPainter = [&] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        ++overlayCalls;
        EXPECT_EQ (area, e->overlayArea);
        g.setColour (juce::Colours::red);
        g.fillRect (area.withHeight (10)); // over the heading's place; nothing is drawn on top of it
    };
    const auto overlaid = paintToImage (*e);
    EXPECT_EQ (overlayCalls, 1);
    EXPECT_EQ (overlaid.getPixelAt (300, 50), juce::Colours::red);
    EXPECT_TRUE (isBackground (overlaid.getPixelAt (300, 71))); // no heading rule
    EXPECT_TRUE (isBackground (overlaid.getPixelAt (190 + 3 * 104 + 3, frameBottom - 20))); // no frame
}

TEST (EditorPaint, LogoSitsInTheLeftColumn)
{
    TestProcessor p;
    auto e = makeEditor (p, { "gain" });
    const auto image = paintToImage (*e);
    // The logo is scaled to 166 wide and centred in (12, 12, 166, 196): its ring crosses x 95.
    int ink = 0;
    for (int y = 12; y < 208; ++y)
        ink += isBackground (image.getPixelAt (95, y)) ? 0 : 1;
    EXPECT_GT (ink, 10);
    EXPECT_TRUE (isBackground (image.getPixelAt (5, 100)));
}

// A knob's value box is drawn in the look's colours: no outline (the panel shows through
// where JUCE's default would draw a grey frame) and cream digits (not JUCE's white).
TEST (EditorPaint, KnobValueBoxesUseTheLooksColours)
{
    TestProcessor p;
    auto e = makeEditor (p, { "gain", "amount", "width" });
    auto* slider = controlFor (*e, "gain")->slider.get();
    juce::Label* box = nullptr;
    for (auto* child : slider->getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            box = label;
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->findColour (juce::Label::outlineColourId), juce::Colour (0x00000000));
    EXPECT_EQ (box->findColour (juce::Label::textColourId), vt::kCream);

    const auto area = e->getLocalArea (box, box->getLocalBounds());
    ASSERT_GT (area.getWidth(), 20);
    const auto shown = paintToImage (*e);
    box->setVisible (false);
    const auto without = paintToImage (*e);

    // The box's edge pixels are whatever lies beneath the box.
    for (int x = area.getX(); x < area.getRight(); ++x)
        for (int y : { area.getY(), area.getBottom() - 1 })
            ASSERT_EQ (shown.getPixelAt (x, y), without.getPixelAt (x, y)) << x << "," << y;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x : { area.getX(), area.getRight() - 1 })
            ASSERT_EQ (shown.getPixelAt (x, y), without.getPixelAt (x, y)) << x << "," << y;

    // The digits: the most covered pixel is cream over the panel, never brighter than cream.
    juce::Colour brightest = without.getPixelAt (area.getX(), area.getY());
    for (int y = area.getY() + 1; y < area.getBottom() - 1; ++y)
        for (int x = area.getX() + 1; x < area.getRight() - 1; ++x)
        {
            const auto c = shown.getPixelAt (x, y);
            EXPECT_LE (c.getBlue(), vt::kCream.getBlue()) << x << "," << y;
            if (c.getRed() > brightest.getRed())
                brightest = c;
        }
    EXPECT_GE (brightest.getRed(), 0xd0); // the text is there
    EXPECT_GT (brightest.getRed(), brightest.getBlue() + 0x18); // and warm, like the captions
}
