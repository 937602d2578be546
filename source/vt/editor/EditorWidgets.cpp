/*
 * Creates the child components of a control and ties them to their parameters. A button's
 * parameter changes arrive in its attachment's callback, which sets text or state, while clicks go
 * to the parameter as a complete gesture and come back through that callback. The lambdas hold raw
 * pointers and references, so component, attachment and parameter have to live as long as the
 * lambdas can be called. makeSlider hands a knob with a toggle parameter on to makeKnobToggle.
 */
#include "Editor.h"

namespace vt
{

namespace
{
// A click flips a two-state parameter as one gesture.
void flip (juce::ParameterAttachment& attachment, juce::RangedAudioParameter& param)
{
    // getValue is normalised and the setter takes the plain value; for a two-state parameter both
    // are 0 and 1.
    attachment.setValueAsCompleteGesture (param.getValue() > 0.5f ? 0.0f : 1.0f);
}

// Next choice of a three-state button: with an "Off" choice 0 -> 2 -> 1 -> 0, else 0 -> 1 -> 2 -> 0.
constexpr int nextOff[3] = { 2, 0, 1 };
constexpr int nextSeq[3] = { 1, 2, 0 };
} // namespace

void Editor::makeComboBox (Control& c)
{
    c.combo = std::make_unique<juce::ComboBox>();
    // The items come first, because the attachment selects one by index as soon as it is made. The
    // identifier must name an existing parameter.
    c.combo->addItemList (apvts.getParameter (c.id)->getAllValueStrings(), 1);
    addAndMakeVisible (*c.combo);
    c.comboAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (apvts, c.id,
                                                                                                  *c.combo);
}

void Editor::makeChoiceButton (Control& c, juce::AudioParameterChoice& choice, bool inverted)
{
    c.button = std::make_unique<juce::TextButton>();
    addAndMakeVisible (*c.button);
    auto* button = c.button.get();
    c.paramAttachment = std::make_unique<juce::ParameterAttachment> (
        choice,
        [button, &choice, inverted] (float v)
        {
        const int i = v > 0.5f ? 1 : 0;
        button->setButtonText (i < choice.choices.size() ? choice.choices[i] : juce::String());
        // A notification here would count as a click and flip the parameter again. With inverted
        // set, choice 0 lights the button.
        button->setToggleState ((i == 1) != inverted, juce::dontSendNotification);
        },
        nullptr);
    auto* attachment = c.paramAttachment.get();
    button->onClick = [attachment, &choice] { flip (*attachment, choice); };
    attachment->sendInitialUpdate();
}

void Editor::makeCyclingButton (Control& c, juce::AudioParameterChoice& choice)
{
    c.button = std::make_unique<juce::TextButton>();
    addAndMakeVisible (*c.button);
    auto* button = c.button.get();
    const bool hasOff = choice.choices.contains ("Off");
    c.paramAttachment = std::make_unique<juce::ParameterAttachment> (
        choice,
        [button, &choice, hasOff] (float v)
        {
        const int k = juce::roundToInt (v);
        const int i = juce::jlimit (0, 2, k);
        // Without an "Off" choice the button stays lit in kCyan throughout; with one, choice 2
        // takes kWarn and the "Off" choice is unlit.
        button->setColour (juce::TextButton::buttonOnColourId, k == 2 && hasOff ? kWarn : kCyan);
        const auto text = i < choice.choices.size() ? choice.choices[i] : juce::String();
        button->setButtonText (text);
        button->setToggleState (text != "Off", juce::dontSendNotification);
        button->repaint();
        },
        nullptr);
    auto* attachment = c.paramAttachment.get();
    button->onClick = [attachment, &choice, hasOff]
    {
        // AudioParameterChoice makes getValue private, so it is read through the base class. The
        // clamp below keeps the index inside the tables.
        const auto& ranged = static_cast<const juce::RangedAudioParameter&> (choice);
        const int i = juce::jlimit (0, 2, juce::roundToInt (ranged.convertFrom0to1 (ranged.getValue())));
        attachment->setValueAsCompleteGesture ((float) (hasOff ? nextOff[i] : nextSeq[i]));
    };
    attachment->sendInitialUpdate();
}

void Editor::makeSlider (Control& c, juce::juce_wchar marker, const juce::String& toggleId)
{
    // '|' gives a vertical slider, '?' a knob locked against the mouse, any other marker a plain
    // knob.
    const bool tall = marker == '|';
    // An unknown toggle identifier is skipped, like unknown controls: the knob keeps its box.
    auto* toggle = toggleId.isNotEmpty() ? apvts.getParameter (toggleId) : nullptr;
    c.slider = std::make_unique<juce::Slider> (tall ? juce::Slider::LinearVertical
                                                    : juce::Slider::RotaryHorizontalVerticalDrag,
                                               juce::Slider::NoTextBox);
    if (tall)
    {
        c.slider->setColour (juce::Slider::trackColourId, kCyan);
        c.slider->setColour (juce::Slider::backgroundColourId, juce::Colour (0xff3a3f4d));
        c.slider->setColour (juce::Slider::thumbColourId, kCream);
    }
    // A slider builds its value box with the look it has at that moment: add it to the
    // editor first, so that the box takes the editor's look and not JUCE's default colours.
    addAndMakeVisible (*c.slider);
    // A knob with a toggle goes without a value box, as its button shows the value.
    c.slider->setTextBoxStyle (toggle != nullptr ? juce::Slider::NoTextBox : juce::Slider::TextBoxBelow, false, 76, 18);
    c.sliderAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (apvts, c.id,
                                                                                                 *c.slider);

    if (marker == '?')
    {
        c.locked = true;
        c.slider->setAlpha (0.38f);
        c.label.setAlpha (0.55f);
        // The attachment stays, so the locked knob still moves with its parameter.
        c.slider->setInterceptsMouseClicks (false, false);
    }

    // Comes last, because makeKnobToggle reads the slider's value and its text, which the
    // attachment supplies.
    if (toggle != nullptr)
        makeKnobToggle (c, *toggle);
}

void Editor::makeKnobToggle (Control& c, juce::RangedAudioParameter& toggleParam)
{
    c.button = std::make_unique<juce::TextButton>();
    c.button->setColour (juce::TextButton::buttonOnColourId, kBlue);
    c.button->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    c.hasToggle = true;
    addAndMakeVisible (*c.button);

    c.toggleParam = &toggleParam;
    auto* toggle = c.toggleParam;
    // The button is named after the second choice, or "BYPASS" when the parameter is no choice or
    // has fewer than two.
    juce::String onLabel = "BYPASS";
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (toggle);
        choice != nullptr && choice->choices.size() >= 2)
        onLabel = choice->choices[1].toUpperCase();
    if (onLabel == "OFF")
    {
        c.button->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff3a4050));
        c.button->setColour (juce::TextButton::textColourOnId, juce::Colour (0xccf7ecd2));
    }

    // While the toggle is on the knob is dimmed and deaf, and the button names the state;
    // while it is off the button shows the knob's value.
    auto* slider = c.slider.get();
    auto* button = c.button.get();
    // Shared by the parameter callback and the slider's onValueChange, since either can change the
    // caption.
    auto update = [slider, button, toggle, onLabel]
    {
        const bool on = toggle->getValue() > 0.5f;
        slider->setInterceptsMouseClicks (! on, ! on);
        button->setButtonText (on ? onLabel : slider->getTextFromValue (slider->getValue()));
        button->setToggleState (on, juce::dontSendNotification);
        slider->setAlpha (on ? 0.35f : 1.0f);
    };

    c.paramAttachment = std::make_unique<juce::ParameterAttachment> (
        *toggle, [update] (float) { update(); }, nullptr);
    auto* attachment = c.paramAttachment.get();
    button->onClick = [attachment, toggle] { flip (*attachment, *toggle); };
    slider->onValueChange = update;
    update();
}

void Editor::addPowerButton (const juce::String& id)
{
    auto* param = apvts.getParameter (id);
    if (param == nullptr)
        return;

    // The old attachment's callback points at the old button, so it goes before the button is
    // replaced. An unknown identifier returns earlier and leaves an existing button alone.
    powerAttachment.reset();
    powerButton = std::make_unique<juce::TextButton> ("BYPASS");
    // Look reads these two marks: vtFlat selects the flat background, vtPower the symbol beside
    // the text.
    powerButton->getProperties().set ("vtFlat", true);
    powerButton->getProperties().set ("vtPower", true);
    powerButton->setColour (juce::TextButton::buttonOnColourId, kBlue);
    powerButton->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    addAndMakeVisible (*powerButton);

    auto* button = powerButton.get();
    powerAttachment = std::make_unique<juce::ParameterAttachment> (
        *param, [button] (float v) { button->setToggleState (v > 0.5f, juce::dontSendNotification); }, nullptr);
    auto* attachment = powerAttachment.get();
    button->onClick = [attachment, param] { flip (*attachment, *param); };
    attachment->sendInitialUpdate();
}

} // namespace vt
