/*
 * Drives the editor's timer tick by hand and checks what it refreshes: meter level, latency
 * readout, enable rules, captions, rings, small caption buttons and button status texts. The tests
 * hand the editor lambdas that read local variables, change those variables, call timerCallback
 * and inspect the editor's fields. Falling values move one step per call, so the number and order
 * of calls are part of what is expected. The latency value moves only when the editor is painted,
 * and the flash test alone depends on the real clock.
 */
#include "EditorRig.h"

TEST (EditorRefresh, LevelBallistics)
{
    TestProcessor p;
    float reading = 10.0f;
    // The lambda holds a reference to reading, so each later assignment is what the next tick
    // sees.
    auto e = makeEditor (p, { "gain" }, [&] { return reading; });
    e->timerCallback();
    EXPECT_FLOAT_EQ (e->levelShown, 10.0f);

    reading = 0.0f;
    // A rise is taken at once, but a fall keeps 0.8 of the shown level per tick: 10 gives 8, then
    // 6.4, then 5.12.
    for (float expected : { 8.0f, 6.4f, 5.12f })
    {
        e->timerCallback();
        EXPECT_FLOAT_EQ (e->levelShown, expected);
    }
    reading = 12.0f;
    e->timerCallback();
    EXPECT_FLOAT_EQ (e->levelShown, 12.0f);

    reading = -3.0f; // counts as 0
    e->timerCallback();
    // One release step from 12 towards 0: 12 x 0.8 = 9.6.
    EXPECT_FLOAT_EQ (e->levelShown, 9.6f);

    // With a scale function set, the reading is shown as it is. There is no release and no floor
    // at 0, so -3 appears after one tick although 9.6 was showing.
    e->levelScale = [] { return 6.0f; }; // centred meter: raw values
    e->timerCallback();
    EXPECT_FLOAT_EQ (e->levelShown, -3.0f);
}

TEST (EditorRefresh, LatencyRepaintsUntilPainted)
{
    TestProcessor p;
    auto e = makeEditor (p, { "gain" });
    // -1 is no real latency, so the first paint differs from it even when the processor reports 0.
    EXPECT_EQ (e->shownLatency, -1);
    paintToImage (*e);
    EXPECT_EQ (e->shownLatency, 0);

    p.setLatencySamples (256);
    e->timerCallback();
    EXPECT_EQ (e->shownLatency, 0); // asked for a repaint; paint has not run yet
    paintToImage (*e);
    EXPECT_EQ (e->shownLatency, 256);
}

TEST (EditorRefresh, EnableRulesActOnlyOnChange)
{
    TestProcessor p;
    // "gain>offOn" makes one control with both a slider and a button, so a rule on "gain" has to
    // reach both of them.
    auto e = makeEditor (p, { "gain>offOn", "amount", "pair" });
    bool enabled = true;
    e->enableWhens.push_back ({ "gain", [&] { return enabled; } });
    e->enableWhens.push_back ({ "pair", [&] { return enabled; } }); // no slider: untouched
    auto& knob = *e->controls[0];

    e->timerCallback();
    EXPECT_TRUE (knob.slider->isEnabled());

    enabled = false;
    e->timerCallback();
    EXPECT_FALSE (knob.slider->isEnabled());
    EXPECT_ALPHA (*knob.slider, 0.3f);
    EXPECT_ALPHA (knob.label, 0.45f);
    EXPECT_FALSE (knob.button->isEnabled());
    EXPECT_ALPHA (*knob.button, 0.3f);
    // The rule for "pair" returned false as well, yet a control without a slider keeps its button
    // enabled.
    EXPECT_TRUE (e->controls[2]->button->isEnabled());

    // Unchanged result: the rule leaves a manual change alone.
    knob.slider->setAlpha (0.9f);
    // The result is still false, as on the previous tick. A rule applied on every tick would put
    // the alpha back to 0.3.
    e->timerCallback();
    EXPECT_ALPHA (*knob.slider, 0.9f);
}

TEST (EditorRefresh, LiveCaptionsAndRings)
{
    TestProcessor p;
    auto e = makeEditor (p, { "gain", "amount" });
    e->labelTexts.push_back ({ "amount", [] { return juce::String ("AMOUNT 3"); } });

    auto ring = std::make_unique<vt::Editor::Ring>();
    float ringValue = 5.0f;
    ring->value = [&] { return ringValue; };
    ring->fullScale = 10.0f;
    // The ring is added while the local pointer still owns it, because the move below empties that
    // pointer. It starts hidden, so its later visibility comes from the tick.
    e->addChildComponent (*ring);
    e->ringRefs.push_back ({ std::move (ring), e->controls[0] });
    e->resized();

    e->timerCallback();
    EXPECT_EQ (e->controls[1]->label.getText(), "AMOUNT 3");
    auto& r = *e->ringRefs[0].ring;
    const auto s = e->controls[0]->slider->getBounds();
    // The ring reaches 4 pixels past the slider on each side, hence 8 more in width and height.
    EXPECT_EQ (r.getBounds(), juce::Rectangle<int> (s.getX() - 4, s.getY() - 4, s.getWidth() + 8, s.getHeight() + 8));
    EXPECT_TRUE (r.isVisible());
    // The value is shown as a share of full scale: 5 / 10 = 0.5. When it drops to 0, the next tick
    // shows 0.4 and not 0.
    EXPECT_FLOAT_EQ (r.shown, 0.5f);
    ringValue = 0.0f;
    e->timerCallback();
    EXPECT_FLOAT_EQ (r.shown, 0.4f);
    ringValue = 50.0f; // limited to full scale
    e->timerCallback();
    EXPECT_FLOAT_EQ (r.shown, 1.0f);

    e->overlayActive = true;
    e->timerCallback();
    EXPECT_FALSE (r.isVisible());
}

TEST (EditorRefresh, MiniButtonsBesideTheCaption)
{
    TestProcessor p;
    auto e = makeEditor (p, { "gain", "amount" });
    auto add = [&] (const char* text, int control)
    {
        vt::Editor::MiniRef ref;
        ref.button = std::make_unique<juce::TextButton> (text);
        ref.control = e->controls[control];
        // The editor keeps a plain child pointer to the button. Moving ref afterwards moves only
        // the ownership, so the button's address stays valid.
        e->addAndMakeVisible (*ref.button);
        e->miniRefs.push_back (std::move (ref));
    };
    add ("A", 0);
    add ("AB", 0);
    add ("ABCDE", 1);
    e->resized();
    e->timerCallback();

    const auto& lb = e->controls[0]->label;
    // Measured with the label's own font and rounded to whole pixels, because the bounds below are
    // compared exactly.
    const int tw = juce::roundToInt (juce::GlyphArrangement::getStringWidth (lb.getFont(), lb.getText()));
    const int c = lb.getX() + lb.getWidth() / 2;
    // The button clears the text by 4 pixels, and its right edge lies at least 4 pixels beyond the
    // label. For a label from 0 to 104, a text 30 wide gives max (71, 90) = 90, and a text 90 wide
    // gives max (101, 90) = 101.
    EXPECT_EQ (e->miniRefs[0].button->getBounds(),
               juce::Rectangle<int> (std::max (c + tw / 2 + 4, lb.getRight() - 18 + 4), lb.getY() + 2, 18, 14));
    // The mirror image on the left: with the same label and a text 30 wide, min (1, -4) = -4.
    EXPECT_EQ (e->miniRefs[1].button->getBounds(),
               juce::Rectangle<int> (std::min (c - tw / 2 - 32 - 4, lb.getX() - 4), lb.getY() + 2, 32, 14));
    EXPECT_EQ (e->miniRefs[2].button->getWidth(), 40);
    EXPECT_TRUE (e->miniRefs[0].button->isVisible());
}

TEST (EditorRefresh, StatusFlashAndRestore)
{
    TestProcessor p;
    auto e = makeEditor (p, { "pair" });
    auto& button = *e->controls[0]->button;
    // A colour set on the button itself, so the check at the end can tell a restored colour from
    // the look's default.
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff223344));
    const auto textOff = button.findColour (juce::TextButton::textColourOffId);
    juce::String status = "";
    e->buttonStatuses.push_back ({ "pair", [&] { return status; } });

    e->timerCallback();
    EXPECT_EQ (button.getButtonText(), "Left"); // empty status: text stays

    status = "!CLIP";
    e->timerCallback();
    // The leading "!" asks for flashing and is not part of the text shown.
    EXPECT_EQ (button.getButtonText(), "CLIP");
    const auto& s = e->buttonStatuses[0];
    EXPECT_TRUE (s.saved);
    EXPECT_TRUE (s.lastFlash);
    const auto lit = button.findColour (juce::TextButton::buttonOnColourId);
    // lastPhase holds the opposite of the phase drawn: phase 0 is full brightness.
    EXPECT_EQ (lit, juce::Colour::fromHSV (0.0815603f, 0.737255f, s.lastPhase ? 1.0f : 0.45f, 1.0f));
    // Lit and unlit faces get the same colour, so the flash shows whatever the toggle state is.
    EXPECT_EQ (button.findColour (juce::TextButton::buttonColourId), lit);
    EXPECT_EQ (button.findColour (juce::TextButton::textColourOffId),
               button.findColour (juce::TextButton::textColourOnId));

    // Within one phase nothing is recoloured again; across 400 ms the brightness flips.
    juce::Colour seen[2];
    bool sawBoth = false;
    // Phases last 400 ms, so a window of 1000 ms includes a change wherever it starts.
    const auto until = juce::Time::getMillisecondCounter() + 1000;
    while (juce::Time::getMillisecondCounter() < until && ! sawBoth)
    {
        e->timerCallback();
        // The phase this tick drew: lastPhase keeps its opposite (a clock read here could
        // already be in the next phase).
        const bool now = ! s.lastPhase;
        seen[now ? 1 : 0] = button.findColour (juce::TextButton::buttonOnColourId);
        // A default juce::Colour is transparent, so an entry becomes opaque only once its phase
        // has been seen.
        sawBoth = seen[0].isOpaque() && seen[1].isOpaque();
        juce::Thread::sleep (20);
    }
    ASSERT_TRUE (sawBoth);
    EXPECT_EQ (seen[0], juce::Colour::fromHSV (0.0815603f, 0.737255f, 1.0f, 1.0f));
    EXPECT_EQ (seen[1], juce::Colour::fromHSV (0.0815603f, 0.737255f, 0.45f, 1.0f));

    status = "READY";
    e->timerCallback();
    EXPECT_EQ (button.getButtonText(), "READY");
    EXPECT_EQ (button.findColour (juce::TextButton::buttonOnColourId), vt::kCyan);
    // A status without "!" ends the flash and brings back the colours saved when it began.
    EXPECT_EQ (button.findColour (juce::TextButton::buttonColourId), juce::Colour (0xff223344));
    EXPECT_EQ (button.findColour (juce::TextButton::textColourOffId), textOff);
}
