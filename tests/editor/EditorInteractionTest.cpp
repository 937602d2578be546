/*
 * Passes mouse events straight to the editor's handlers and checks who gets a press: an overlay, a
 * meter's bar, a locked knob or a knob dimmed by its toggle. Since the handlers are called
 * directly, JUCE's own choice of the component under the mouse plays no part. A meter drag runs
 * from press to release, with dragMeter holding the meter's index meanwhile and -1 otherwise.
 */
#include "EditorRig.h"

namespace
{
struct Dragging : ::testing::Test
{
    // Must stay above the editor: members are destroyed in reverse order, and the editor is built
    // on this processor.
    TestProcessor p;
    std::unique_ptr<vt::Editor> e;
    std::vector<float> sent;
    std::vector<bool> gestures;

    void SetUp() override
    {
        // The tests count on this order: control 1 is the locked knob, control 2 the one with a
        // toggle.
        e = makeEditor (p, { "gain", "?amount", "width>offOn" });
        vt::Editor::Meter m;
        m.source = [] { return 0.0f; };
        m.minValue = -30.0f;
        m.maxValue = 6.0f;
        m.onDrag = [this] (float v) { sent.push_back (v); };
        m.onGesture = [this] (bool starts) { gestures.push_back (starts); };
        // The meter arrives after construction, so the window has to grow by a 76-pixel column and
        // be laid out again to give the bar its place.
        e->meters.push_back (m);
        e->setSize (e->getWidth() + 76, e->getHeight());
        e->resized();
    }

    void press (int x, int y) { e->mouseDown (mouseAt (*e, x, y)); }
};
} // namespace

TEST_F (Dragging, PressesNearTheBarStartADrag)
{
    const auto bar = e->meters[0].bar;
    const int midY = bar.getCentreY();

    // The target reaches past the bar's edge: 17 pixels to the left misses, 10 still hits.
    press (bar.getX() - 17, midY);
    EXPECT_EQ (e->dragMeter, -1);
    EXPECT_TRUE (sent.empty());

    press (bar.getX() - 10, midY);
    EXPECT_EQ (e->dragMeter, 0);
    ASSERT_EQ (gestures, std::vector<bool> { true });
    ASSERT_EQ (sent.size(), 1u); // the value jumps to the press
    // The value runs linearly from the bar's bottom to its top: halfway up, t is 0.5 and the value
    // -30 + 18 = -12.
    const float t = (float) (bar.getBottom() - midY) / (float) bar.getHeight();
    EXPECT_FLOAT_EQ (sent[0], -30.0f + 36.0f * t);

    // Leaving the bar doesn't end the drag; the value stops at the end of the range that was
    // passed.
    e->mouseDrag (mouseAt (*e, bar.getX(), bar.getY() - 30));
    EXPECT_FLOAT_EQ (sent.back(), 6.0f);
    e->mouseDrag (mouseAt (*e, bar.getX(), bar.getBottom() + 100));
    EXPECT_FLOAT_EQ (sent.back(), -30.0f);

    e->mouseUp (mouseAt (*e, bar.getX(), bar.getBottom()));
    EXPECT_EQ (gestures, (std::vector<bool> { true, false }));
    EXPECT_EQ (e->dragMeter, -1);

    press (bar.getX() + 5, bar.getBottom());
    EXPECT_FLOAT_EQ (sent.back(), -30.0f);
}

TEST_F (Dragging, TheLaterMeterWins)
{
    vt::Editor::Meter second = e->meters[0];
    std::vector<float> secondSent;
    second.onDrag = [&] (float v) { secondSent.push_back (v); };
    e->meters.push_back (second);
    e->meters[1].bar = e->meters[0].bar.translated (10, 0); // overlapping targets
    // This point is inside the first bar and 5 pixels left of the second, so the later meter wins
    // by order, not by distance.
    press (e->meters[0].bar.getX() + 5, e->meters[0].bar.getCentreY());
    EXPECT_EQ (e->dragMeter, 1);
    EXPECT_EQ (secondSent.size(), 1u);
}

TEST_F (Dragging, CursorShowsDragTargets)
{
    const auto bar = e->meters[0].bar;
    e->mouseMove (mouseAt (*e, bar.getX() - 10, bar.getCentreY()));
    EXPECT_EQ (e->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::UpDownResizeCursor));
    e->mouseMove (mouseAt (*e, 10, 10));
    EXPECT_EQ (e->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
}

TEST_F (Dragging, LockedKnobOnlyUnlocks)
{
    auto& c = *e->controls[1];
    const float before = p.value ("amount");
    press (c.slider->getBounds().getCentreX(), c.slider->getBounds().getCentreY());
    EXPECT_FALSE (c.locked);
    EXPECT_ALPHA (*c.slider, 1.0f);
    EXPECT_ALPHA (c.label, 1.0f);
    bool self = false, children = false;
    // Once unlocked, the slider has to take clicks itself, or the next drag would not reach it.
    c.slider->getInterceptsMouseClicks (self, children);
    EXPECT_TRUE (self);
    EXPECT_TRUE (children);
    EXPECT_EQ (p.value ("amount"), before);
    EXPECT_EQ (e->dragMeter, -1);
}

TEST_F (Dragging, ClickOnADimmedKnobSwitchesItsToggleOff)
{
    auto& c = *e->controls[2];
    p.set ("offOn", 1);
    p.set ("width", 42);
    pumpMessages();
    EXPECT_ALPHA (*c.slider, 0.35f);

    press (c.slider->getBounds().getCentreX(), c.slider->getBounds().getCentreY());
    pumpMessages();
    EXPECT_EQ (p.value ("offOn"), 0.0f);
    // The click may only clear the toggle: the knob's own value must survive it.
    EXPECT_FLOAT_EQ (p.value ("width"), 42.0f);
    EXPECT_ALPHA (*c.slider, 1.0f);
}

TEST_F (Dragging, OverlayTakesThePress)
{
    std::vector<int> phases;
    e->overlayActive = true;
    e->overlayMouse = [&] (const juce::MouseEvent&, int phase)
    {
        phases.push_back (phase);
        return true;
    };
    const auto bar = e->meters[0].bar;
    press (bar.getX(), bar.getCentreY());
    EXPECT_TRUE (e->overlayDragging);
    EXPECT_TRUE (sent.empty());
    e->mouseDrag (mouseAt (*e, 300, 100));
    e->mouseUp (mouseAt (*e, 300, 100));
    // The phases are 0 for the press, 1 for a drag and 2 for the release. Returning true at the
    // press claims it, so the meter under the mouse sends nothing.
    EXPECT_EQ (phases, (std::vector<int> { 0, 1, 2 }));
    EXPECT_FALSE (e->overlayDragging);

    // An overlay that declines leaves the press to the editor.
    e->overlayMouse = [&] (const juce::MouseEvent&, int) { return false; };
    press (bar.getX(), bar.getCentreY());
    EXPECT_EQ (e->dragMeter, 0);
}
