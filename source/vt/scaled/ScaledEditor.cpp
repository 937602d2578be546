/*
 * Wraps a plugin editor in a window with three sizes and a header strip that holds the size
 * button. A click steps the scale, stores it and calls apply(), which transforms the wrapped
 * editor and fits the window around it. apply() also runs when the wrapped editor changes its own
 * size.
 */
#include "ScaledEditor.h"

#include "vt/look/Colours.h"

namespace vt
{

juce::File uiScaleFile()
{
    // On macOS JUCE returns the user's Library folder here, hence the Application Support level.
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Application Support")
        .getChildFile ("Vantrel Audio")
        .getChildFile ("window-size.txt");
}

namespace
{
// Anything but 85 or 75 (after trimming, leading digits only) means 100 %.
float readScale()
{
    // A missing file reads as empty text, which gives 0 and so full size.
    const int percent = uiScaleFile().loadFileAsString().trim().getIntValue();
    return percent == 85 ? 0.85f : percent == 75 ? 0.75f : 1.0f;
}
} // namespace

ScaledEditor::ScaledEditor (juce::AudioProcessor& owner, juce::AudioProcessorEditor* editor)
    : juce::AudioProcessorEditor (owner), content (editor)
{
    addAndMakeVisible (*content);

    scaleButton.setColour (juce::TextButton::buttonColourId, kPanel);
    scaleButton.setColour (juce::TextButton::textColourOffId, kCream.withAlpha ((juce::uint8) 0xb2));
    scaleButton.setTooltip ("Window size");
    scaleButton.onClick = [this] { stepSize(); };
    addAndMakeVisible (scaleButton);

    scale = readScale();
    apply();
}

void ScaledEditor::apply()
{
    // Moving content calls childBoundsChanged(), which would enter apply() again without this
    // flag.
    applying = true;
    const int w = content->getWidth(), h = content->getHeight();
    content->setBounds (0, 0, w, h);
    // Scaling comes before the shift, so the header keeps its height. An 800 x 500 editor at 0.85
    // needs a window of 680 x 425 plus kHeader.
    content->setTransform (juce::AffineTransform::scale (scale).translated (0.0f, (float) kHeader));
    scaleButton.setButtonText (juce::String (juce::roundToInt (scale * 100.0f)) + "%");
    setSize (juce::roundToInt ((float) w * scale), juce::roundToInt ((float) h * scale) + kHeader);
    scaleButton.toFront (false);
    applying = false;
}

void ScaledEditor::stepSize()
{
    // The limits lie between the steps, so no floats are compared for equality.
    const float next = scale > 0.9f ? 0.85f : scale > 0.8f ? 0.75f : 1.0f;

    // Remembered for later windows; a folder or file that cannot be written changes nothing here.
    const auto file = uiScaleFile();
    if (file.getParentDirectory().createDirectory().wasOk())
        file.replaceWithText (juce::String (juce::roundToInt (next * 100.0f)));

    scale = next;
    apply();
}

void ScaledEditor::paint (juce::Graphics& g)
{
    g.fillAll (kBg);
    g.setColour (kCream.withAlpha ((juce::uint8) 0x0f));
    g.fillRect (0, 25, getWidth(), 1);
}

void ScaledEditor::resized()
{
    scaleButton.setBounds (getWidth() - 50, 4, 44, 18);
}

void ScaledEditor::childBoundsChanged (juce::Component* child)
{
    if (child == content.get() && ! applying)
        apply();
}

} // namespace vt
