/*
 * Draws the main level meter and the extra meter columns into the bars that resized() worked out.
 * Both follow the same path: panel, fill, optional scale and hold line, then a readout above and a
 * caption below. They share the helpers for centred bars, tick marks and texts. Values are clamped
 * to the bar before drawing, so a reading outside the range fills or empties it and never spills
 * over. The callbacks are asked anew on each paint.
 */
#include "Editor.h"

namespace vt
{

namespace
{
const juce::Colour kTickLine { 0x73000000 };
const juce::Colour kTickMark { 0x8cf7ecd2 };

// A centred bar for signed values: up in cyan, down in orange, with a centre line.
void drawCentred (juce::Graphics& g, juce::Rectangle<float> bar, float f)
{
    // f is expected within -1 to 1, which both callers ensure by clamping. In a bar 200 high,
    // -0.25 fills 25 pixels downwards from the centre.
    const float centre = bar.getY() + bar.getHeight() / 2.0f;
    const float fill = std::abs (f) * bar.getHeight() / 2.0f;
    g.setColour (f >= 0.0f ? kCyan : kWarn);
    g.fillRect (bar.getX(), f >= 0.0f ? centre - fill : centre, bar.getWidth(), fill);
    g.setColour (kCream);
    g.fillRect (bar.getX() - 5.0f, centre - 1.0f, bar.getWidth() + 10.0f, 2.0f);
}

// Tick marks every `step` up to `range` (exclusive of the end), numbered first + t.
void drawScale (juce::Graphics& g, juce::Rectangle<float> bar, float step, float range, bool fromTop, float first)
{
    // The smaller font is only for the numbers. The caller's font is put back because the texts
    // drawn afterwards rely on it.
    const auto previous = g.getCurrentFont();
    g.setFont (fontOf (9.5f));
    // step must be above 0 or the loop would not end; both callers check that. The 0.01 keeps
    // rounding in the running sum from adding a mark at the very end: step 6 over range 24 marks
    // 6, 12 and 18.
    for (float t = step; t < range - 0.01f; t += step)
    {
        const float fraction = juce::jlimit (0.0f, 1.0f, t / range);
        const float ty = fromTop ? bar.getY() + fraction * bar.getHeight()
                                 : bar.getBottom() - fraction * bar.getHeight();
        g.setColour (kTickLine);
        g.fillRect (bar.getX(), ty - 0.5f, bar.getWidth(), 1.0f);
        g.setColour (kTickMark);
        g.fillRect (bar.getX() - 4.0f, ty - 0.5f, 3.0f, 1.0f);
        // t is a distance from the start of the scale, and first turns it into a reading. A column
        // from -60 to 0 with step 12 is numbered -48, -36, -24 and -12.
        g.drawText (juce::String (juce::roundToInt (first + t)),
                    juce::Rectangle<float> (bar.getX() - 25.0f, ty - 6.0f, 19.0f, 12.0f),
                    juce::Justification::centredRight, false);
    }
    g.setFont (previous);
}

std::pair<juce::String, juce::String> splitReadout (const juce::String& readout, const juce::String& name)
{
    // Only the first line break splits, so further ones stay in the second part.
    if (readout.contains ("\n"))
        return { readout.upToFirstOccurrenceOf ("\n", false, false),
                 readout.fromFirstOccurrenceOf ("\n", false, false) };
    return { readout, name };
}

void drawTexts (juce::Graphics& g, juce::Rectangle<float> bar, const std::pair<juce::String, juce::String>& texts,
                float margin)
{
    g.setColour (kCream);
    g.drawText (texts.second,
                juce::Rectangle<float> (bar.getX() - margin, bar.getBottom() + 2.0f, bar.getWidth() + 2.0f * margin,
                                        16.0f),
                juce::Justification::centred, false);
    g.drawText (texts.first,
                juce::Rectangle<float> (bar.getX() - margin, bar.getY() - 18.0f, bar.getWidth() + 2.0f * margin, 16.0f),
                juce::Justification::centred, false);
}
} // namespace

std::pair<juce::String, juce::String> Editor::levelTexts() const
{
    // The main meter shows a reduction: 3 dB of it reads -3.0 dB.
    return splitReadout (levelText ? levelText() : juce::String (-levelShown, 1) + " dB", levelName);
}

std::pair<juce::String, juce::String> Editor::meterTexts (const Meter& m)
{
    // Without a text callback the source is asked a second time in the same paint, after the call
    // that set the bar. A source must therefore not change its state when read.
    return splitReadout (m.text ? m.text() : juce::String (m.source(), 1) + " dB", m.name);
}

void Editor::paintLevelMeter (juce::Graphics& g)
{
    const auto bar = levelBar.toFloat();
    g.setColour (kPanel);
    g.fillRoundedRectangle (bar, 4.0f);

    if (levelScale)
    {
        // The scale is held at 1 or more, which avoids dividing by zero and keeps tiny values from
        // filling the bar. A level of 3 on a scale of 12 fills a quarter of the upper half.
        // levelRange plays no part in this mode.
        drawCentred (g, bar, juce::jlimit (-1.0f, 1.0f, levelShown / std::max (levelScale(), 1.0f)));
    }
    else
    {
        // By default the fill hangs from the top, as suits a reduction: 6 of a range of 24 covers
        // the top quarter.
        const float f = juce::jlimit (0.0f, 1.0f, levelShown / levelRange);
        g.setColour (kCyan);
        g.fillRoundedRectangle (bar.getX(), levelFromBottom ? bar.getY() + (1.0f - f) * bar.getHeight() : bar.getY(),
                                bar.getWidth(), f * bar.getHeight(), 4.0f);

        if (levelTickStep > 0.0f)
        {
            drawScale (g, bar, levelTickStep, levelRange, ! levelFromBottom, 0.0f);
            // The hold line goes with the tick marks: with a step of 0 levelHold is not asked.
            // Values up to 0.05 draw no line, so a meter at rest shows none.
            if (levelHold)
                if (const float v = levelHold(); v > 0.05f)
                {
                    const float fraction = juce::jlimit (0.0f, 1.0f, v / levelRange);
                    const float at = levelFromBottom ? bar.getBottom() - fraction * bar.getHeight()
                                                     : bar.getY() + fraction * bar.getHeight();
                    g.setColour (kWarn);
                    g.fillRect (bar.getX() - 3.0f, at - 1.0f, bar.getWidth() + 6.0f, 2.0f);
                }
        }
    }

    g.setFont (fontOf (12.0f));
    drawTexts (g, bar, levelTexts(), 24.0f);
}

void Editor::paintMeterColumns (juce::Graphics& g)
{
    g.setFont (fontOf (12.0f));
    for (const auto& m : meters)
    {
        const auto bar = m.bar.toFloat();
        // span is a divisor below, so maxValue must lie above minValue.
        const float lo = m.minValue, hi = m.maxValue, span = hi - lo;
        auto heightOf = [&] (float value)
        { return bar.getBottom() - juce::jlimit (0.0f, 1.0f, (value - lo) / span) * bar.getHeight(); };

        g.setColour (kPanel);
        g.fillRoundedRectangle (bar, 4.0f);

        if (m.bipolar)
        {
            // Only maxValue scales a bipolar bar: with 12 as maximum, -6 gives -0.5 and fills half
            // of the lower half.
            drawCentred (g, bar, juce::jlimit (-1.0f, 1.0f, m.source() / hi));
        }
        else
        {
            const float v = m.source();
            if (m.threshold)
            {
                // The pair is the lower value, then the upper one, since y1 - y2 is used as a
                // height. On -60 to 0 with a bar 200 high, -30 and -15 lie 100 and 150 above the
                // bottom, so the zone is 50 high. It is drawn before the level, which then covers
                // it.
                const auto [first, second] = m.threshold();
                const float y1 = heightOf (first), y2 = heightOf (second);
                g.setColour (juce::Colour (0x1af7ecd2));
                g.fillRect (bar.getX(), y2, bar.getWidth(), y1 - y2);
                g.setColour (juce::Colour (0x73f7ecd2));
                g.fillRect (bar.getX() - 4.0f, y2, 3.0f, y1 - y2);
                g.fillRect (bar.getRight() + 1.0f, y2, 3.0f, y1 - y2);
                if (m.thresholdLabel.isNotEmpty())
                {
                    // The labelled line marks the lower value, where the zone begins.
                    g.fillRect (bar.getX() - 8.0f, y1 - 1.0f, bar.getWidth() + 16.0f, 2.0f);
                    const auto previous = g.getCurrentFont();
                    g.setColour (juce::Colour (0xccf7ecd2));
                    g.setFont (fontOf (10.5f, juce::Font::bold));
                    g.drawText (m.thresholdLabel, juce::Rectangle<float> (bar.getX() - 44.0f, y1 - 7.0f, 33.0f, 14.0f),
                                juce::Justification::centredRight, false);
                    g.setFont (previous);
                }
            }

            const float f = juce::jlimit (0.0f, 1.0f, (v - lo) / span);
            // A warning recolours the whole fill, not just the part above some value.
            g.setColour (m.warn && m.warn() ? kWarn : kCyan);
            g.fillRoundedRectangle (bar.getX(), m.fromTop ? bar.getY() : bar.getY() + (1.0f - f) * bar.getHeight(),
                                    bar.getWidth(), f * bar.getHeight(), 4.0f);

            // The scale runs over the span, with minValue as the offset for its numbers.
            if (m.tickStep > 0.0f)
                drawScale (g, bar, m.tickStep, span, m.fromTop, lo);
        }

        if (m.hold)
        {
            // This is outside the branch above, so bipolar columns get a hold line too, placed on
            // the scale from minValue to maxValue.
            const float level = juce::jlimit (0.0f, 1.0f, (m.hold() - lo) / span);
            const float at = m.fromTop ? bar.getY() + level * bar.getHeight()
                                       : bar.getBottom() - level * bar.getHeight();
            // On a draggable meter the line doubles as the handle, so it is thicker and reaches
            // further out.
            const float size = m.onDrag ? 4.0f : 2.0f, overhang = m.onDrag ? 9.0f : 5.0f;
            g.setColour (m.tickStep > 0.0f ? kWarn : kCream);
            g.fillRoundedRectangle (bar.getX() - overhang, at - size / 2.0f, bar.getWidth() + 2.0f * overhang, size,
                                    1.5f);
        }

        // With a full column's bar of 22, a margin of 26 on both sides makes the texts 74 wide,
        // just inside the column's 76.
        drawTexts (g, bar, meterTexts (m), 26.0f);
    }
}

} // namespace vt
