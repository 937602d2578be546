/*
 * Builds editors from short description entries and checks the widget each entry yields, in both
 * directions: a click or selection must reach the parameter, and a parameter change must reach the
 * widget. The characters around an id (~ = ! ? * >) select the kind of widget or its behaviour.
 * triggerClick only posts the click, so pumpMessages has to run before the result is read. Changes
 * made with sendNotificationSync take effect within the call and are checked without it.
 */
#include "EditorRig.h"

#include <thread>

TEST (EditorWidgets, TwoStateButtons)
{
    struct Case
    {
        const char* entry;
        bool litAtZero;
    };
    // Both entries show the same texts and step the same parameter. The "~" only reverses the
    // lamp, so "Left" is lit and "Right" is not.
    for (const auto& c : { Case { "pair", false }, Case { "~pair", true } })
    {
        TestProcessor p;
        auto e = makeEditor (p, { c.entry });
        auto& button = *e->controls[0]->button;
        EXPECT_EQ (button.getButtonText(), "Left") << c.entry;
        EXPECT_EQ (button.getToggleState(), c.litAtZero) << c.entry;

        button.triggerClick();
        pumpMessages();
        EXPECT_EQ (p.value ("pair"), 1.0f) << c.entry;
        EXPECT_EQ (button.getButtonText(), "Right") << c.entry;
        EXPECT_EQ (button.getToggleState(), ! c.litAtZero) << c.entry;

        // From the last choice a click goes back to the first.
        button.triggerClick();
        pumpMessages();
        EXPECT_EQ (p.value ("pair"), 0.0f) << c.entry;
    }
}

TEST (EditorWidgets, CyclingButtons)
{
    TestProcessor p;
    auto e = makeEditor (p, { "~cycle", "~three" });
    auto& withOff = *e->controls[0]->button;
    auto& plain = *e->controls[1]->button;

    // The expected state after one more click. Steps build on each other, starting from the
    // parameter's default of 0.
    struct Step
    {
        float value;
        const char* text;
        bool lit;
        juce::uint32 onColour;
    };
    auto cycle = [&] (juce::TextButton& button, const char* id, const std::vector<Step>& steps)
    {
        for (const auto& s : steps)
        {
            button.triggerClick();
            pumpMessages();
            EXPECT_EQ (p.value (id), s.value) << s.text;
            EXPECT_EQ (button.getButtonText(), s.text);
            EXPECT_EQ (button.getToggleState(), s.lit) << s.text;
            // The lit colour is checked even when the button is unlit: at "Off" it must already
            // have gone from orange back to cyan.
            EXPECT_EQ (button.findColour (juce::TextButton::buttonOnColourId).getARGB(), s.onColour) << s.text;
        }
    };

    // With an "Off" choice: 0 -> 2 -> 1 -> 0, orange at the third choice, unlit at "Off".
    EXPECT_EQ (withOff.getButtonText(), "Off");
    EXPECT_FALSE (withOff.getToggleState());
    cycle (withOff, "cycle",
           { { 2, "Hard", true, 0xffff9f43 }, { 1, "Soft", true, 0xff19f0d8 }, { 0, "Off", false, 0xff19f0d8 } });

    // Without one: 0 -> 1 -> 2 -> 0, always cyan.
    cycle (plain, "three",
           { { 1, "B", true, 0xff19f0d8 }, { 2, "C", true, 0xff19f0d8 }, { 0, "A", true, 0xff19f0d8 } });
}

TEST (EditorWidgets, ComboBoxFollowsItsParameter)
{
    TestProcessor p;
    // "pair" has two choices and would be a button without the "=". "four" becomes a combo box
    // with no prefix.
    auto e = makeEditor (p, { "=pair", "four" });
    auto& pair = *e->controls[0]->combo;
    EXPECT_EQ (pair.getNumItems(), 2);
    // Item ids are the choice index plus 1, because JUCE uses id 0 for "nothing selected".
    // Selecting id 3 therefore sets the parameter to 2, and setting it to 1 selects id 2.
    EXPECT_EQ (pair.getItemId (0), 1);
    EXPECT_EQ (pair.getItemId (1), 2);
    EXPECT_EQ (pair.getItemText (1), "Right");

    auto& four = *e->controls[1]->combo;
    four.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (p.value ("four"), 2.0f);
    p.set ("four", 1);
    pumpMessages();
    EXPECT_EQ (four.getSelectedId(), 2);
}

TEST (EditorWidgets, PowerButtonKeepsItsText)
{
    TestProcessor p;
    auto e = makeEditor (p, { "!power", "gain" });
    auto& power = *e->powerButton;
    // The choices are named "Active" and "Bypass", but the text is fixed and only the toggle state
    // follows the parameter.
    EXPECT_EQ (power.getButtonText(), "BYPASS");
    EXPECT_FALSE (power.getToggleState());
    EXPECT_TRUE (power.getProperties().contains ("vtFlat"));
    EXPECT_TRUE (power.getProperties().contains ("vtPower"));
    EXPECT_EQ (power.findColour (juce::TextButton::buttonOnColourId), vt::kBlue);

    power.triggerClick();
    pumpMessages();
    EXPECT_EQ (p.value ("power"), 1.0f);
    EXPECT_TRUE (power.getToggleState());
    EXPECT_EQ (power.getButtonText(), "BYPASS");
}

TEST (EditorWidgets, KnobToggles)
{
    // On means the parameter's second choice, whatever its name. For "onOff" that is "Off", so the
    // lit button reads "OFF" and is grey instead of blue. A parameter without choice names gets
    // "BYPASS".
    struct Case
    {
        const char* entry;
        const char* toggleId;
        const char* onLabel;
        juce::uint32 onColour;
    };
    const Case cases[] = {
        { "gain>offOn", "offOn", "ON", 0xff3d8bff },
        { "gain>onOff", "onOff", "OFF", 0xff3a4050 },
        { "gain>unit", "unit", "BYPASS", 0xff3d8bff }, // not a choice
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.entry);
        TestProcessor p;
        auto e = makeEditor (p, { c.entry });
        auto& knob = *e->controls[0];
        EXPECT_EQ (knob.button->findColour (juce::TextButton::buttonOnColourId).getARGB(), c.onColour);

        // Off: the button shows the knob's value and follows it.
        p.set (c.toggleId, 0);
        pumpMessages();
        EXPECT_EQ (knob.button->getButtonText(), knob.slider->getTextFromValue (knob.slider->getValue()));
        EXPECT_FALSE (knob.button->getToggleState());
        EXPECT_ALPHA (*knob.slider, 1.0f);
        // No pumpMessages here: the button has to take over the new text during the slider's
        // synchronous notification.
        knob.slider->setValue (12.5, juce::sendNotificationSync);
        EXPECT_EQ (knob.button->getButtonText(), knob.slider->getTextFromValue (12.5));

        // On: dimmed, deaf, labelled.
        knob.button->triggerClick();
        pumpMessages();
        // getValue is normalised, so the second of two choices reads 1.0, and one threshold serves
        // the number parameter as well.
        EXPECT_GT (p.apvts.getParameter (c.toggleId)->getValue(), 0.5f);
        EXPECT_EQ (knob.button->getButtonText(), c.onLabel);
        EXPECT_TRUE (knob.button->getToggleState());
        EXPECT_ALPHA (*knob.slider, 0.35f);
        // Both start as true, so the false results must come from the slider.
        bool children = true, self = true;
        knob.slider->getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self);
        EXPECT_FALSE (children);
    }
}

TEST (EditorWidgets, LockedKnobStartsDimmed)
{
    TestProcessor p;
    auto e = makeEditor (p, { "?gain" });
    auto& c = *e->controls[0];
    EXPECT_TRUE (c.locked);
    // The dimming is there straight after construction, with no timer tick or message delivered.
    EXPECT_ALPHA (*c.slider, 0.38f);
    EXPECT_ALPHA (c.label, 0.55f);
}

TEST (EditorWidgets, ResetButtons)
{
    TestProcessor p;
    // The text before ":" is the caption, and the rest is a comma-separated list of ids. Spaces
    // around an id are ignored, and "nothing", which is no parameter, is skipped without stopping
    // "width" after it.
    auto e = makeEditor (p, { "*Reset:gain, amount,nothing ,width", "*Nothing", "*Depth:depth" });
    // All four are moved off their defaults, so a reset shows up, and so does a parameter that was
    // left alone.
    p.set ("gain", 12);
    p.set ("amount", 80);
    p.set ("width", 10);
    p.set ("depth", 1);

    e->controls[1]->button->triggerClick(); // no ":": resets nothing
    pumpMessages();
    EXPECT_EQ (e->controls[1]->button->getButtonText(), "Nothing");
    EXPECT_FLOAT_EQ (p.value ("gain"), 12.0f);

    e->controls[0]->button->triggerClick();
    pumpMessages();
    EXPECT_EQ (e->controls[0]->button->getButtonText(), "Reset");
    EXPECT_FLOAT_EQ (p.value ("gain"), 0.0f);
    EXPECT_FLOAT_EQ (p.value ("amount"), 50.0f);
    EXPECT_FLOAT_EQ (p.value ("width"), 100.0f);
    // "depth" belongs to the third button, which was not clicked.
    EXPECT_FLOAT_EQ (p.value ("depth"), 1.0f);
}

TEST (EditorWidgets, ChangesFromAnotherThreadReachTheWidgets)
{
    TestProcessor p;
    auto e = makeEditor (p, { "pair", "gain", "=four", "!power", "~cycle" });
    // Off the message thread, attachments post their updates instead of touching the widgets
    // directly.
    std::thread host (
        [&]
        {
        p.set ("pair", 1);
        p.set ("gain", -6);
        p.set ("four", 3);
        p.set ("power", 1);
        p.set ("cycle", 2);
    });
    // Joining first makes sure every change has been posted before the queue is emptied.
    host.join();
    pumpMessages();

    EXPECT_EQ (e->controls[0]->button->getButtonText(), "Right");
    EXPECT_TRUE (e->controls[0]->button->getToggleState());
    EXPECT_DOUBLE_EQ (e->controls[1]->slider->getValue(), -6.0);
    // Choice index 3 is item id 4.
    EXPECT_EQ (e->controls[2]->combo->getSelectedId(), 4);
    EXPECT_TRUE (e->powerButton->getToggleState());
    // Index 3 although "~cycle" is the fifth entry: "!power" goes to powerButton and takes no
    // place in controls.
    EXPECT_EQ (e->controls[3]->button->getButtonText(), "Hard");
}
