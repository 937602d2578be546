/*
 * Checks the pixel bounds that resized() gives to the header, cells, meter bars and level bar. The
 * grid of cells starts at (190, 48) in the window, with columns 104 wide and normal rows 126 high,
 * and the expected numbers follow from that. Tests that change a setting or add a component call
 * resized() again before reading bounds, because the change alone moves nothing.
 */
#include "EditorRig.h"

namespace
{
// An editor shaped like the clipper's: six columns, two rows, three meter columns.
struct ClipperShaped : ::testing::Test
{
    TestProcessor p;
    std::unique_ptr<vt::Editor> e;

    void SetUp() override
    {
        // "!power" takes no cell, so the remaining twelve fill two rows of six. The last four
        // repeat earlier parameters, each getting a control of its own.
        e = makeEditor (p, { "!power", "pair", "offOn", "gain", "amount", "width", "depth", "three", "cycle", "gain",
                             "amount", "width", "depth" });
        for (const char* name : { "Low", "Mid", "High" })
        {
            vt::Editor::Meter m;
            m.name = name;
            m.source = [] { return 0.0f; };
            e->meters.push_back (m);
        }
        // One 76-pixel column for each meter: 884 + 228 = 1112.
        e->setSize (e->getWidth() + 3 * 76, e->getHeight());
        e->resized();
    }
};
} // namespace

TEST_F (ClipperShaped, MeterBarsAndHeader)
{
    ASSERT_EQ (e->getWidth(), 1112);
    ASSERT_EQ (e->getHeight(), 308);
    // The bars stand 76 apart and run from 66 down to 282, which is 26 above the window's bottom
    // edge.
    EXPECT_EQ (e->meters[0].bar, juce::Rectangle<int> (911, 66, 22, 216));
    EXPECT_EQ (e->meters[1].bar, juce::Rectangle<int> (987, 66, 22, 216));
    EXPECT_EQ (e->meters[2].bar, juce::Rectangle<int> (1063, 66, 22, 216));
    EXPECT_EQ (e->levelBar, juce::Rectangle<int> (838, 66, 22, 216));
    EXPECT_EQ (e->powerButton->getBounds(), juce::Rectangle<int> (708, 11, 98, 24));
    // The overlay covers exactly the grid: 6 * 104 = 624 by 2 * 126 = 252.
    EXPECT_EQ (e->overlayArea, juce::Rectangle<int> (190, 48, 624, 252));
}

TEST_F (ClipperShaped, KnobAndButtonCells)
{
    // Column 2 of row 1 holds a knob.
    auto* knob = e->controls[8];
    ASSERT_NE (knob->slider, nullptr);
    // The cell starts at 190 + 2 * 104 = 398 and 48 + 126 = 174. The caption takes the top 18 of
    // its 122 pixels and the knob the other 104.
    EXPECT_EQ (knob->label.getBounds(), juce::Rectangle<int> (398, 174, 104, 18));
    EXPECT_EQ (knob->slider->getBounds(), juce::Rectangle<int> (398, 192, 104, 104));

    // Column 0 of row 0 holds a choice button.
    auto* button = e->controls[0];
    ASSERT_NE (button->button, nullptr);
    // Buttons are inset 6 pixels on each side of the cell and start 4 below their caption.
    EXPECT_EQ (button->button->getBounds(), juce::Rectangle<int> (196, 104, 92, 28));
    EXPECT_EQ (button->label.getBounds(), juce::Rectangle<int> (190, 82, 104, 18));
}

TEST_F (ClipperShaped, HiddenLevelLeavesTheMetersInPlace)
{
    e->hideLevel = true;
    e->resized();
    EXPECT_TRUE (e->levelBar.isEmpty());
    // Stricter than isEmpty(), which a rectangle with a position but no area would also pass.
    EXPECT_EQ (e->levelBar, juce::Rectangle<int>());
    EXPECT_EQ (e->meters[2].bar, juce::Rectangle<int> (1063, 66, 22, 216));
    EXPECT_EQ (e->meters[0].bar, juce::Rectangle<int> (911, 66, 22, 216));
}

TEST (EditorLayout, ToggleKnobsTallCellsGroupsAndCombos)
{
    TestProcessor p;
    auto e = makeEditor (p, { "gain>offOn", "|amount", "[width", "pair]", "=four" });
    e->resized();

    auto* toggle = e->controls[0];
    EXPECT_EQ (toggle->label.getBounds(), juce::Rectangle<int> (190, 48, 104, 18));
    // The toggle takes the bottom 20 pixels of the cell, leaving the knob 122 - 18 - 20 = 84.
    EXPECT_EQ (toggle->slider->getBounds(), juce::Rectangle<int> (190, 66, 104, 84));
    EXPECT_EQ (toggle->button->getBounds(), juce::Rectangle<int> (204, 150, 76, 20));

    // A tall cell gives all it gains to the slider: 206 - 18 = 188.
    EXPECT_EQ (e->controls[1]->slider->getBounds(), juce::Rectangle<int> (294, 66, 104, 188));

    // A button inside a group is narrower; its caption moves with it.
    auto* grouped = e->controls[3];
    // The inset is 10 here instead of 6, so 104 - 20 = 84.
    EXPECT_EQ (grouped->button->getBounds(), juce::Rectangle<int> (512, 104, 84, 28));
    EXPECT_EQ (grouped->label.getBounds(), juce::Rectangle<int> (502, 82, 104, 18));

    auto* combo = e->controls[4];
    EXPECT_EQ (combo->combo->getBounds(), juce::Rectangle<int> (612, 105, 92, 26));
    EXPECT_EQ (combo->label.getBounds(), juce::Rectangle<int> (606, 82, 104, 18));

    struct Case
    {
        std::vector<int> extras;
        juce::Rectangle<int> bounds;
    };
    // Extra width grows to the left from the usual { 612, 105, 92, 26 }, keeping the right edge at
    // 704, and several entries for one control add up: 20 + 10 gives x = 582 and width 122. With
    // -100 the left edge moves to 712 and the width, 92 - 100, stops at 0.
    const Case widths[] = {
        { { 20 }, { 592, 105, 112, 26 } },
        { { 20, 10 }, { 582, 105, 122, 26 } },
        { { -100 }, { 712, 105, 0, 26 } },
    };
    for (const auto& w : widths)
    {
        // Entries add up, so those of the previous case have to go first.
        e->comboWidths.clear();
        for (int extra : w.extras)
            e->comboWidths.push_back ({ "four", extra });
        e->comboWidths.push_back ({ "gain", 50 }); // another control's entry
        e->resized();
        EXPECT_EQ (combo->combo->getBounds(), w.bounds);
        // The caption stays centred over the box: for an extra of 20 that is 592 + 56 = 648.
        EXPECT_EQ (combo->label.getBounds().getCentreX(), w.bounds.getX() + w.bounds.getWidth() / 2);
    }
}

TEST (EditorLayout, HeaderComponentAndTinySizes)
{
    TestProcessor p;
    auto e = makeEditor (p, { "gain", "amount" });
    e->headerComponent = std::make_unique<juce::Component>();
    e->addAndMakeVisible (*e->headerComponent);
    e->resized();
    EXPECT_EQ (e->headerComponent->getBounds(), juce::Rectangle<int> (206, 11, 88, 24));

    // The new size makes JUCE call resized() by itself.
    e->setSize (100, 40); // smaller than the panel and the header
    EXPECT_EQ (e->levelBar.getHeight(), 0);
    EXPECT_EQ (e->levelBar.getWidth(), 0);
    // The grid's origin is held at the window's corner, (100, 40) instead of (190, 48), while the
    // caption keeps its full size and so lies outside.
    EXPECT_EQ (e->controls[0]->label.getBounds(), juce::Rectangle<int> (100, 40, 104, 18));
}
