/*
 * Shows a small panel with the codec being previewed and what its decode measured. A timer polls
 * the processor, decides whether the panel is visible and where it sits, and builds four lines of
 * text. Painting uses only the stored lines and the over flag, so the preview is never read while
 * drawing.
 */
#include "CodecReadout.h"

#include "vt/codec/CodecPreview.h"
#include "vt/codec/PreviewCodecs.h"
#include "vt/look/Look.h"

#include <cmath>

CodecReadout::CodecReadout (ClipperProcessor& p, const juce::Component& before) : processor (p), left (before)
{
    setComponentID ("codecReadout");
    setTooltip ("After the codec heard: the decode's highest true peak, and its samples over 0 dBFS and over the "
                "ceiling, since the codec was chosen or the transport started.");
    setSize (kWidth, kHeight);
    setVisible (false);
    // The panel starts hidden; ten times a second the callback checks whether to show it.
    startTimer (100);
}

juce::StringArray CodecReadout::lines() const
{
    return shown;
}

void CodecReadout::paint (juce::Graphics& g)
{
    g.setColour (vt::kBg.withAlpha (0.85f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
    g.setColour (vt::kCyan.withAlpha ((juce::uint8) 0x60));
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (0.5f), 4.0f, 1.0f);
    // The lines are empty until the first callback with a preview, and the loop below reads four.
    if (shown.size() < 4)
        return;
    static const char* const names[] = { "DECODE", "TRUE PEAK", "OVER 0 DBFS", "OVER CEILING" };
    for (int row = 0; row < 4; ++row)
    {
        const juce::Rectangle<int> line (8, 4 + row * 15, getWidth() - 16, 15);
        g.setFont (vt::fontOf (10.0f, juce::Font::bold));
        g.setColour (vt::kCream.withAlpha (0.7f));
        g.drawText (names[row], line, juce::Justification::centredLeft, false);
        g.setFont (vt::fontOf (11.5f, juce::Font::bold));
        // Row 0 is the codec's name and stays cyan; an over colours the three figures.
        g.setColour (row > 0 && over ? juce::Colour (0xffff9f43) : vt::kCyan);
        g.drawText (shown[row], line, juce::Justification::centredRight, false);
    }
}

void CodecReadout::timerCallback()
{
    const auto* preview = processor.playingPreview();
    const int codec = processor.codecPreview();
    // The choice is used as an index into the codec list below, so a negative one must stop here.
    setVisible (preview != nullptr && codec >= 0);
    if (! isVisible())
        return;
    // Sits 8 pixels right of its neighbour, or in its place while that is hidden: a neighbour from
    // 10 to 110 puts it at 118 or at 10.
    if (const int x = left.isVisible() ? left.getRight() + 8 : left.getX(); getX() != x || getY() != left.getY())
        setTopLeftPosition (x, left.getY());
    const auto f = preview->figures();
    const auto& codecs = vt::codec::previewCodecs();
    juce::StringArray now { vt::codec::readableName (codecs[(size_t) codec]) };
    // The figures name the codec they were measured with. Until that matches the one chosen,
    // dashes stand in for another codec's numbers.
    if (f.codec == codec)
        now.addArray ({ std::isfinite (f.truePeakDb) ? juce::String (f.truePeakDb, 2) + " dBTP" : juce::String ("-"),
                        juce::String (f.overFullScale), juce::String (f.overCeiling) });
    else
        now.addArray ({ "-", "-", "-" });
    if (const auto why = preview->failure(); why.isNotEmpty())
        now.set (1, "failed");
    over = f.codec == codec && (f.overFullScale > 0 || f.overCeiling > 0);
    // The over flag follows from the counts in these lines, so equal text also means equal colours
    // and no repaint is needed.
    if (now == shown)
        return;
    shown = now;
    repaint();
}
