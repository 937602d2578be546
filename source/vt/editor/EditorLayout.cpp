/*
 * Places the controls and meters, and handles the mouse presses that reach the editor itself.
 * resized() works out every meter bar, and the mouse handlers test against those same bars, so
 * layout has to run before a meter can be dragged. A press is offered to the overlay first, then
 * to the knobs, then to the meters. overlayDragging and dragMeter remember who took it until the
 * release.
 */
#include "Editor.h"

namespace vt
{

juce::Rectangle<int> Editor::dragTarget (const Meter& m)
{
    const auto& b = m.bar;
    // The margins make a thin bar easier to hit. A full column of 76 has its bar at 27 to 49, so
    // the target spans 11 to 65 and stays clear of its neighbours.
    return juce::Rectangle<int>::leftTopRightBottom (b.getX() - 16, b.getY() - 8,
                                                     b.getX() + std::max (b.getWidth(), -32) + 16,
                                                     b.getY() + std::max (b.getHeight(), -16) + 8);
}

void Editor::resized()
{
    const int L = std::min (getWidth(), kLeftPanel);
    const int T = std::min (getHeight(), kHeader);
    int rw = getWidth() - L;
    const int rh = getHeight() - T;

    overlayArea = { kLeftPanel, kHeader, columns * kCellWidth, getHeight() - 56 };
    if (headerComponent != nullptr)
        headerComponent->setBounds (columns * kCellWidth - 2, 11, 88, 24);

    // Meter columns fill the right part from its right edge, the main meter left of them.
    const int barHeight = rh >= 45 ? rh - 44 : 0;
    // Walking backwards gives the last meter the right edge, and rw shrinks to what is left for
    // the next. With rw = 638 the last bar starts at 190 + 638 - 76 + 27 = 779, the one before it
    // at 703.
    for (auto m = meters.rbegin(); m != meters.rend(); ++m)
    {
        const int mw = std::min (rw, kMeterColumn);
        m->bar = { L + rw - mw + 27, T + 18, std::max (mw - 54, 0), barHeight };
        rw -= mw;
    }
    if (hideLevel)
    {
        levelBar = {};
    }
    else
    {
        const int lw = std::min (rw, 70);
        levelBar = { L + rw - lw + 24, T + 18, std::max (lw - 48, 0), barHeight };
    }

    if (powerButton != nullptr)
        powerButton->setBounds (columns * kCellWidth + 84, 11, 98, 24);

    for (auto* c : controls)
    {
        const int cx = L + c->x, cy = T + c->y, h = c->height;
        const int lh = std::min (h, 18);
        c->label.setBounds (cx, cy, kCellWidth, lh);
        const int top = cy + lh;
        int rest = h - lh;

        if (c->hasToggle)
        {
            // hasToggle promises both a button and a slider; neither is checked here. An ordinary
            // cell of 122 splits into 18 for the label, 84 for the knob and 20 for the toggle.
            const int bh = std::min (rest, 20);
            rest -= bh;
            c->button->setBounds (cx + 14, top + rest - (20 - bh) / 2, 76, 20);
            c->slider->setBounds (cx, top, kCellWidth, rest);
        }
        else
        {
            if (c->slider != nullptr)
                c->slider->setBounds (cx, top, kCellWidth, rest);
            if (c->button != nullptr)
            {
                const int by = top + (rest - 28) / 2;
                c->button->setBounds (cx + 6, by, 92, 28);
                // A button without a knob has its label moved down from the top of the cell to sit
                // 9 pixels above it.
                if (c->slider == nullptr)
                    c->label.setBounds (cx, top + (rest - 18) / 2 - 27, kCellWidth, 18);
                if (c->grouped)
                    c->button->setBounds (cx + 10, by, 84, 28);
            }
        }

        if (c->combo != nullptr)
        {
            // Extra width grows the combo box to the left.
            int cxo = cx + 6, cw = 92;
            for (const auto& [id, extra] : comboWidths)
                if (id == c->id)
                {
                    // The right edge stays put: an extra of 20 moves the left edge from cx + 6 to
                    // cx - 14 and widens the box to 112, so it still ends at cx + 98. Several
                    // entries for one id add up.
                    cxo -= extra;
                    cw = std::max (cw + extra, 0);
                }
            c->combo->setBounds (cxo, top + (rest - 26) / 2, cw, 26);
            c->label.setBounds (cxo + cw / 2 - 52, top + rest / 2 - 36, kCellWidth, 18);
        }
    }
}

void Editor::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    for (const auto& m : meters)
        if (m.onDrag && dragTarget (m).contains (p))
        {
            setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
            return;
        }
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void Editor::mouseDown (const juce::MouseEvent& e)
{
    dragMeter = -1;
    // The second argument tells the overlay the phase: 0 press, 1 drag, 2 release. If it returns
    // false for the press, the knobs and meters get their turn.
    if (overlayActive && overlayMouse && overlayMouse (e, 0))
    {
        overlayDragging = true;
        repaint();
        return;
    }

    const auto p = e.getPosition();
    for (auto* c : controls)
    {
        if (c->slider == nullptr || ! c->slider->getBounds().contains (p))
            continue;
        if (c->locked)
        {
            // The first click only wakes the knob up.
            c->locked = false;
            c->slider->setAlpha (1.0f);
            c->label.setAlpha (1.0f);
            // From now on the slider takes its own presses, and they no longer come through here.
            c->slider->setInterceptsMouseClicks (true, true);
            return;
        }
        if (c->toggleParam != nullptr && c->toggleParam->getValue() > 0.5f && c->paramAttachment != nullptr)
        {
            c->paramAttachment->setValueAsCompleteGesture (0.0f);
            return;
        }
    }

    // There is no break, so if targets overlap the last meter wins.
    for (int i = 0; i < (int) meters.size(); ++i)
        if (meters[(size_t) i].onDrag && dragTarget (meters[(size_t) i]).contains (p))
            dragMeter = i;

    if (dragMeter >= 0)
    {
        // The gesture opens before mouseDrag() sends the first value, so the press alone already
        // sets the meter. mouseUp() closes it.
        if (auto& gesture = meters[(size_t) dragMeter].onGesture)
            gesture (true);
        mouseDrag (e);
    }
}

void Editor::mouseDrag (const juce::MouseEvent& e)
{
    if (overlayDragging)
    {
        overlayMouse (e, 1);
        repaint();
        return;
    }
    if (dragMeter < 0)
        return;

    // The bar's bottom is minValue, its top maxValue; beyond them the ends hold.
    const auto& m = meters[(size_t) dragMeter];
    // Screen y grows downwards, hence bottom minus mouse. For a bar from y = 66 with height 200, a
    // press at 116 gives (266 - 116) / 200 = 0.75, which is -15 on a range of -60 to 0.
    const float t = juce::jlimit (0.0f, 1.0f,
                                  (float) (m.bar.getY() + m.bar.getHeight() - e.getPosition().y)
                                      / (float) std::max (m.bar.getHeight(), 1));
    m.onDrag (m.minValue + (m.maxValue - m.minValue) * t);
    repaint();
}

void Editor::mouseUp (const juce::MouseEvent& e)
{
    if (overlayDragging)
    {
        overlayMouse (e, 2);
        overlayDragging = false;
        repaint();
        return;
    }
    // Only a press that caught a meter opened a gesture, so only then is one closed.
    if (dragMeter >= 0 && meters[(size_t) dragMeter].onGesture)
        meters[(size_t) dragMeter].onGesture (false);
    dragMeter = -1;
}

} // namespace vt
