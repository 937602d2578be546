/*
 * Draws the editor from back to front: background, logo, header, sections and group frames,
 * meters, and last the overlay. paint sets the order and its helpers draw into the same context,
 * so a later step covers an earlier one. While an overlay is active, sections and groups are left
 * out. Painting the header also records the latency it shows in shownLatency, which timerCallback
 * compares with the processor's to decide on a repaint.
 */
#include "Editor.h"
#include "LogoFigure.h"

namespace vt
{

juce::String Editor::latencyText (int samples, double sampleRate)
{
    // Zero and negative counts share one text. 64 samples at 48000 Hz give 1.33 ms and read "1.3";
    // 480 give 10 ms and read "10", without a decimal. A sample rate of 0 gives 0.0 ms instead of
    // a division by zero.
    if (samples <= 0)
        return "ZERO LATENCY";
    const double ms = sampleRate > 0.0 ? samples * 1000.0 / sampleRate : 0.0;
    const auto number = ms < 10.0 ? juce::String (ms, 1) : juce::String ((juce::int64) std::nearbyint (ms));
    return "LATENCY " + number + " ms";
}

void Editor::paint (juce::Graphics& g)
{
    g.fillAll (kBg);
    if (backdropPainter)
        backdropPainter (g, getLocalBounds());

    if (logo.isValid())
    {
        // Both sizes stop at 0, so a very small window gives an empty area and not a negative one.
        const juce::Rectangle<int> area (12, headerOffset + 12, std::max (std::min (getWidth(), kLeftPanel) - 24, 0),
                                         std::max (getHeight() - 24, 0));
        drawLogo (g, logo, area);
    }

    paintHeader (g);
    if (! overlayActive)
    {
        paintSections (g);
        paintGroups (g);
    }
    if (! hideLevel)
        paintLevelMeter (g);
    paintMeterColumns (g);

    if (overlayActive && overlayPainter)
        overlayPainter (g, overlayArea);
}

void Editor::paintHeader (juce::Graphics& g)
{
    const int left = std::min (getWidth(), kLeftPanel);
    const auto titleFont = fontOf (22.0f, juce::Font::bold);
    g.setColour (kCyan);
    g.setFont (titleFont);
    g.drawText (title, left + 8, 0, std::max (getWidth() - left - 8, 0), std::min (getHeight(), 44),
                juce::Justification::centredLeft, true);
    const int titleWidth = juce::roundToInt (juce::GlyphArrangement::getStringWidth (titleFont, title));

    shownLatency = processor.getLatencySamples();
    g.setColour (juce::Colour (0x73f7ecd2));
    g.setFont (fontOf (10.5f, juce::Font::bold));
    // The start follows the title's measured width: 8 pixels for the title's own indent plus a gap
    // of 14.
    g.drawText (latencyText (shownLatency, processor.getSampleRate()), left + titleWidth + 22, 15, 150, 14,
                juce::Justification::centredLeft, true);
}

void Editor::paintSections (juce::Graphics& g)
{
    for (const auto& s : sections)
    {
        g.setColour (kCyan);
        g.setFont (fontOf (15.0f, juce::Font::bold));
        g.drawText (s.title.toUpperCase(), 196, s.y + 48, columns * kCellWidth - 12, 24,
                    juce::Justification::centredLeft, true);
        g.setColour (juce::Colour (0x5919f0d8));
        g.fillRect (196, s.y + 71, columns * kCellWidth - 12, 1);
    }
}

void Editor::paintGroups (juce::Graphics& g)
{
    for (const auto& [a, b] : groups)
    {
        const auto* A = controls[a];
        const auto* B = controls[b];
        if (A == nullptr || B == nullptr)
            continue;
        const float x = (float) (A->x + 193), y = (float) (A->y + 47);
        const float w = (float) (B->x - A->x + 98), h = (float) (A->height + 10);

        // A knob followed by its buttons: the frame narrows from the knob's cell to a band
        // across the buttons.
        bool tab = b > a && A->slider != nullptr;
        // A gap, or a control that has a slider or lacks a button, ends the loop and selects the
        // plain frame.
        for (int i = a + 1; tab && i <= b; ++i)
            tab = controls[i] != nullptr && controls[i]->button != nullptr && controls[i]->slider == nullptr;

        juce::Path frame;
        if (tab)
        {
            const float R = x + w, Bt = y + h;
            // With A->height 100 and A->y 0 the full frame spans 47 to 157 and c is 107, so the
            // band runs from T = 61 to U = 133.
            const float c = (float) (A->y + 66 + (A->height - 18) / 2);
            const float T = c - 46.0f, U = c + 26.0f;
            const float X1 = (float) (A->x + 286), X2 = X1 + 40.0f, Xm = X1 + 20.0f;
            frame.startNewSubPath (x + 8.0f, y);
            frame.lineTo (X1, y);
            // Both control points lie at Xm, so the curve leaves and meets the straight edges
            // horizontally, without a kink.
            frame.cubicTo (Xm, y, Xm, T, X2, T);
            frame.lineTo (R - 8.0f, T);
            frame.quadraticTo (R, T, R, T + 8.0f);
            frame.lineTo (R, U - 8.0f);
            frame.quadraticTo (R, U, R - 8.0f, U);
            frame.lineTo (X2, U);
            frame.cubicTo (Xm, U, Xm, Bt, X1, Bt);
            frame.lineTo (x + 8.0f, Bt);
            frame.quadraticTo (x, Bt, x, Bt - 8.0f);
            frame.lineTo (x, y + 8.0f);
            frame.quadraticTo (x, y, x + 8.0f, y);
            frame.closeSubPath();
        }
        else
        {
            frame.addRoundedRectangle (x, y, w, h, 8.0f);
        }
        g.setColour (juce::Colour (0x0819f0d8));
        g.fillPath (frame);
        g.setColour (juce::Colour (0x2e19f0d8));
        g.strokePath (frame, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }
}

} // namespace vt
