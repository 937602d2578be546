/*
 * Wraps a given editor in a window that draws it scaled, below a header strip whose button changes
 * the size. A click picks the next size, writes it to a small text file and sets scale; apply()
 * then derives the transform, the button text and the window size from scale. The constructor
 * starts from the size read back from that file. The content keeps its own unscaled size
 * throughout, as the scaling is all in its transform.
 */
#include "ScaledEditor.h"

#include "vt/look/Colours.h"

#include <algorithm>
#include <iterator>

namespace vt
{

juce::File uiScaleFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Application Support")
        .getChildFile ("Vantrel Audio")
        .getChildFile ("window-size.txt");
}

namespace
{
bool isSize (int percent)
{
    return std::find (std::begin (ScaledEditor::kSizes), std::end (ScaledEditor::kSizes), percent)
           != std::end (ScaledEditor::kSizes);
}

// Anything but one of the sizes (after trimming, leading digits only) means 100 %.
float readScale()
{
    // A missing file loads as an empty string, which reads as 0 and so falls back to 1.0; "125"
    // gives 1.25.
    const int percent = uiScaleFile().loadFileAsString().trim().getIntValue();
    return isSize (percent) ? (float) percent / 100.0f : 1.0f;
}

// One size larger; the largest goes back to the smallest.
int nextSize (float scale)
{
    // Rounded back to whole percent, since a float such as 0.85 times 100 need not be exactly 85
    // and could otherwise select 85 again.
    const int percent = juce::roundToInt (scale * 100.0f);
    for (int size : ScaledEditor::kSizes)
        if (size > percent)
            return size;
    return ScaledEditor::kSizes[0];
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

float ScaledEditor::stripScale() const
{
    return std::max (scale, 1.0f);
}

int ScaledEditor::headerHeight() const
{
    return juce::roundToInt ((float) kHeader * stripScale());
}

void ScaledEditor::apply()
{
    // Moving or transforming the content calls childBoundsChanged(), which without this flag would
    // start apply() again from inside itself.
    applying = true;
    const int w = content->getWidth(), h = content->getHeight();
    content->setBounds (0, 0, w, h);
    content->setTransform (juce::AffineTransform::scale (scale).translated (0.0f, (float) headerHeight()));
    scaleButton.setButtonText (juce::String (juce::roundToInt (scale * 100.0f)) + "%");
    // At 150 % an 800 x 600 content gives a strip of 39 and a window of 1200 x 939.
    setSize (juce::roundToInt ((float) w * scale), juce::roundToInt ((float) h * scale) + headerHeight());
    placeButton();
    scaleButton.toFront (false);
    applying = false;
}

void ScaledEditor::stepSize()
{
    const int next = nextSize (scale);

    // Remembered for later windows; a folder or file that cannot be written changes nothing here.
    const auto file = uiScaleFile();
    if (file.getParentDirectory().createDirectory().wasOk())
        file.replaceWithText (juce::String (next));

    scale = (float) next / 100.0f;
    apply();
}

void ScaledEditor::paint (juce::Graphics& g)
{
    g.fillAll (kBg);
    g.setColour (kCream.withAlpha ((juce::uint8) 0x0f));
    const int line = juce::roundToInt (stripScale());
    g.fillRect (0, headerHeight() - line, getWidth(), line);
}

void ScaledEditor::resized()
{
    placeButton();
}

// Drawn through a transform above 100 %, so that its text is painted at the larger size.
void ScaledEditor::placeButton()
{
    const float s = stripScale();
    const int x = getWidth() - juce::roundToInt (50.0f * s), y = juce::roundToInt (4.0f * s);
    scaleButton.setBounds (x, y, 44, 18);
    // Scaling about the button's own corner leaves that corner where setBounds put it. At 200 %
    // the button starts 100 from the right edge and is drawn 88 wide, which leaves 12.
    scaleButton.setTransform (juce::AffineTransform::scale (s, s, (float) x, (float) y));
}

void ScaledEditor::childBoundsChanged (juce::Component* child)
{
    // The content has resized itself, so the window has to follow.
    if (child == content.get() && ! applying)
        apply();
}

} // namespace vt
