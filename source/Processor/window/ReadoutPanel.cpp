/*
 * Draws the translucent rounded panel and the text rows that lie over it, keeping no state between
 * calls: a caller paints the background first and then each row by its index, since a background
 * painted later would dim the rows.
 */
#include "Processor/window/ReadoutPanel.h"

#include "vt/look/Look.h"

namespace vt::window
{
void paintReadoutBackground (juce::Graphics& g, const juce::Component& panel)
{
    g.setColour (vt::kBg.withAlpha (0.85f));
    g.fillRoundedRectangle (panel.getLocalBounds().toFloat(), 4.0f);
    g.setColour (vt::kCyan.withAlpha ((juce::uint8) 0x60));
    g.drawRoundedRectangle (panel.getLocalBounds().toFloat().reduced (0.5f), 4.0f, 1.0f);
}

void paintReadoutRow (juce::Graphics& g, const juce::Component& panel, int row, const juce::String& name,
                      const juce::String& value, bool over)
{
    // Rows are 15 pixels high below a 4 pixel margin, so row 2 starts at y = 34.
    const juce::Rectangle<int> line (8, 4 + row * 15, panel.getWidth() - 16, 15);
    g.setFont (vt::fontOf (10.0f, juce::Font::bold));
    g.setColour (vt::kCream.withAlpha (0.7f));
    g.drawText (name, line, juce::Justification::centredLeft, false);
    g.setFont (vt::fontOf (11.5f, juce::Font::bold));
    g.setColour (over ? juce::Colour (0xffff9f43) : vt::kCyan);
    g.drawText (value, line, juce::Justification::centredRight, false);
}
} // namespace vt::window
