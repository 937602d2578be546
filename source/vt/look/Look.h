#pragma once

#include "Colours.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vt
{

// Where a knob is drawn inside a slider's rotary area; the editor's knob overlays use the
// same geometry so that their arcs sit on the knob's track.
struct KnobGeometry
{
    juce::Point<float> centre;
    float side = 0.0f; // the square the knob fills
    float trackRadius = 0.0f; // radius of the value track
};

KnobGeometry knobGeometry (juce::Rectangle<float> rotaryArea);

// The default typeface at a height, plain or bold: every text the editor draws itself.
inline juce::Font fontOf (float height, int styleFlags = juce::Font::plain)
{
    return juce::Font (juce::FontOptions (height, styleFlags));
}

// Knobs with a lit value arc and a shaded cap, raised or flat buttons (a button with
// the property "vtFlat" is flat; with "vtPower" its label gets a power symbol), and
// rounded combo boxes with a chevron. Everything else is LookAndFeel_V4 in our colours.
class Look : public juce::LookAndFeel_V4
{
public:
    Look();
    ~Look() override;

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox& box) override;
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
};

} // namespace vt
