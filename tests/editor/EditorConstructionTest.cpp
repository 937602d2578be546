/*
 * Builds editors from lists of entry strings and checks what construction alone produces: column
 * count, window size, the controls with their places, sections, groups, power button and initial
 * look. Marks such as "!", "|", "[" or ">" in an entry decide what kind of cell it becomes or
 * whether it takes one at all. A control's x and y are counted from the first cell of the grid,
 * not from the window's corner, so a plain first control sits at 0, 0.
 */
#include "EditorRig.h"

#include "Processor/ClipperProcessor.h"

TEST (EditorConstruction, GridSizes)
{
    struct Case
    {
        const char* what;
        juce::StringArray description;
        int columns, width, height;
    };
    // Width is 260 plus 104 a column, with six columns the widest here. Height is 56 plus the
    // rows, but at least 220: one row of 126 gives 182 and is raised to 220, two give 252 + 56 =
    // 308, a tall row of 210 gives 266. The two-row group case is 7 higher than 308. Headings add
    // 30 each and 10 before the second: 30 + 126 + 10 + 30 + 126 + 56 = 378. Their three columns
    // come from all three controls, as neither section holds more than two.
    const Case cases[] = {
        { "one cell", { "gain" }, 1, 364, 220 },
        { "empty", {}, 1, 364, 220 },
        { "five and a gap", { "gain", "amount", "width", "depth", "pair", "_" }, 6, 884, 220 },
        { "power takes no cell", { "gain", "!power", "amount" }, 2, 468, 220 },
        { "two rows", { "!power", "gain", "amount", "width", "depth", "pair", "offOn", "three", "cycle" }, 6, 884, 308 },
        { "tall cell", { "|gain", "amount" }, 2, 468, 266 },
        { "small group", { "[gain", "pair", "offOn]" }, 3, 572, 220 },
        { "group", { "[gain", "pair", "offOn]", "amount", "width", "depth", "three" }, 6, 884, 315 },
        { "headings", { "#First", "gain", "amount", "#Second", "width" }, 3, 572, 378 },
    };
    for (const auto& c : cases)
    {
        // Declared before the editor built on it, so that the editor is destroyed first.
        TestProcessor p;
        auto e = makeEditor (p, c.description);
        EXPECT_EQ (e->columns, c.columns) << c.what;
        EXPECT_EQ (e->getWidth(), c.width) << c.what;
        EXPECT_EQ (e->getHeight(), c.height) << c.what;
    }
}

TEST (EditorConstruction, TheClippersTwelveEntries)
{
    ClipperProcessor clipper;
    const juce::StringArray entries { "!bypass", "mode", "shape", "drive", "ceiling", "soft",
                                      "low",     "mid",  "high",  "match", "mix",     "out" };
    vt::Editor e (
        clipper, clipper.apvts, entries, "VT Clipper", "CLIP", [] { return 0.0f; }, 24.0f,
        [] { return juce::String(); });
    EXPECT_EQ (e.columns, 6);
    EXPECT_EQ (e.getWidth(), 884);
    EXPECT_EQ (e.getHeight(), 308);
    // The power entry makes a button but no control, so twelve entries leave eleven. Six fill the
    // first row, and index 6, "mid", opens the second.
    EXPECT_EQ (e.controls.size(), 11);
    EXPECT_EQ (e.controls[6]->y, 126); // second row
    EXPECT_NE (e.powerButton, nullptr);
}

TEST (EditorConstruction, HeadingsAndRows)
{
    TestProcessor p;
    auto e = makeEditor (p, { "#First", "gain", "amount", "#Second", "width" });
    ASSERT_EQ (e->sections.size(), 2u);
    EXPECT_EQ (e->sections[0].title, "First");
    EXPECT_EQ (e->sections[0].y, 0); // no gap at the very top
    EXPECT_EQ (e->controls[0]->y, 30); // the first row starts below it
    EXPECT_EQ (e->controls[1]->x, 104);
    EXPECT_EQ (e->sections[1].y, 30 + 126 + 10); // row height plus the gap
    // The second heading starts a fresh row although the first section filled only two of the
    // three columns, so "width" is back at x = 0.
    EXPECT_EQ (e->controls[2]->y, 166 + 30);
    EXPECT_EQ (e->controls[2]->x, 0);

    // "_" completes the row, nothing is added at the end.
    auto gap = makeEditor (p, { "gain", "amount", "width", "depth", "pair", "_" });
    EXPECT_EQ (gap->controls.size(), 5);
    EXPECT_EQ (gap->getHeight(), 220);
}

TEST (EditorConstruction, GroupsAndMarkers)
{
    TestProcessor p;
    auto e = makeEditor (p, { "amount", "[gain", "pair", "offOn]", "depth" });
    ASSERT_EQ (e->groups.size(), 1u);
    // A group is stored as the indices of its first and last control, both included.
    EXPECT_EQ (e->groups[0], std::make_pair (1, 3));
    EXPECT_FALSE (e->controls[0]->grouped);
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE (e->controls[i]->grouped) << i;
    EXPECT_FALSE (e->controls[4]->grouped);
    EXPECT_FALSE (e->groupOpen);
    EXPECT_EQ (e->controls[1]->id, "gain");
    EXPECT_EQ (e->controls[3]->id, "offOn");

    struct Case
    {
        const char* entry;
        bool slider, combo, button, locked;
        int height;
    };
    // A normal cell is 122 high and a tall one 206, each 4 less than the row it stands in.
    const Case widgets[] = {
        { "gain", true, false, false, false, 122 },
        { "pair", false, false, true, false, 122 },
        { "=pair", false, true, false, false, 122 }, // a combo box instead of a button
        { "~four", false, true, false, false, 122 }, // four choices: still a combo box
        { "three", false, true, false, false, 122 }, // three without "~": combo box
        { "~three", false, false, true, false, 122 }, // cycling button
        { "?pair", false, false, true, false, 122 }, // "?" means nothing to a button
        { "?gain", true, false, false, true, 122 },
        { "|pair", false, false, true, false, 206 }, // "|" always makes the cell tall
        { "|gain", true, false, false, false, 206 },
    };
    for (const auto& w : widgets)
    {
        auto one = makeEditor (p, { w.entry });
        auto* c = one->controls[0];
        EXPECT_EQ (c->slider != nullptr, w.slider) << w.entry;
        EXPECT_EQ (c->combo != nullptr, w.combo) << w.entry;
        EXPECT_EQ (c->button != nullptr, w.button) << w.entry;
        EXPECT_EQ (c->locked, w.locked) << w.entry;
        EXPECT_EQ (c->height, w.height) << w.entry;
        // The name is looked up through the control's id, so the id must have lost its marks:
        // getParameter returns null for an id it doesn't know.
        EXPECT_EQ (c->label.getText(), p.apvts.getParameter (c->id)->getName (64)) << w.entry;
    }
    auto tall = makeEditor (p, { "|gain" });
    EXPECT_EQ (tall->controls[0]->slider->getSliderStyle(), juce::Slider::LinearVertical);
}

TEST (EditorConstruction, ResetPowerAndToggleEntries)
{
    TestProcessor p;
    auto e = makeEditor (p, { "*Reset all:gain", "!power", "gain>offOn", "amount>", "!pair" });
    // Only the reset, "gain" and "amount" become controls; both "!" entries go to the power
    // button.
    EXPECT_EQ (e->controls.size(), 3);
    auto* reset = e->controls[0];
    // The reset's id stays empty although its entry names "gain" after the colon.
    EXPECT_TRUE (reset->id.isEmpty());
    EXPECT_EQ (reset->button->getButtonText(), "Reset all");
    EXPECT_FALSE (reset->label.isVisible());
    EXPECT_EQ (reset->label.getParentComponent(), nullptr);

    EXPECT_TRUE (e->controls[1]->hasToggle);
    // A knob with a toggle gives up its value box; the toggle button takes that strip at the foot
    // of the cell.
    EXPECT_EQ (e->controls[1]->slider->getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_FALSE (e->controls[2]->hasToggle); // ">" with nothing after it
    EXPECT_EQ (e->controls[2]->slider->getTextBoxPosition(), juce::Slider::TextBoxBelow);

    // An unknown toggle is skipped like an unknown control: a plain knob with its value box.
    auto unknown = makeEditor (p, { "gain>nothing", "amount" });
    ASSERT_EQ (unknown->controls.size(), 2);
    EXPECT_FALSE (unknown->controls[0]->hasToggle);
    EXPECT_EQ (unknown->controls[0]->button, nullptr);
    EXPECT_EQ (unknown->controls[0]->toggleParam, nullptr);
    EXPECT_EQ (unknown->controls[0]->slider->getTextBoxPosition(), juce::Slider::TextBoxBelow);
    // Painting must cope with a knob whose button and toggleParam are both null.
    paintToImage (*unknown);

    // A later power entry replaces the earlier button.
    ASSERT_NE (e->powerButton, nullptr);
    // Opposite values tell the two parameters apart: the button can only be on if it follows
    // "pair", the later entry.
    p.set ("pair", 1);
    p.set ("power", 0);
    pumpMessages();
    EXPECT_TRUE (e->powerButton->getToggleState());
}

TEST (EditorConstruction, LooksAndLogo)
{
    TestProcessor p;
    auto e = makeEditor (p, { "gain" });
    // These compare addresses: the editor and its sliders must use the very look object the editor
    // holds, not an equal one or the default.
    EXPECT_EQ (&e->getLookAndFeel(), &e->look);
    EXPECT_EQ (&e->controls[0]->slider->getLookAndFeel(), &e->look);
    ASSERT_TRUE (e->logo.isValid());
    EXPECT_EQ (e->logo.getWidth(), 360);
    EXPECT_TRUE (e->isTimerRunning());
    // In milliseconds, so about 30 ticks a second.
    EXPECT_EQ (e->getTimerInterval(), 33);
    EXPECT_FALSE (e->backdropPainter);
}
