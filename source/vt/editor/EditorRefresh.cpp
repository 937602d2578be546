/*
 * Brings the editor up to date on each timer tick: it places rings and mini buttons around the
 * laid-out controls, applies rules and texts obtained from callbacks, smooths the shown levels and
 * then asks for a repaint. Rules and flashing statuses remember what was last applied, so that
 * enablement and colours are touched on a change and not on each tick. Rings and mini buttons are
 * hidden while overlayActive is set.
 */
#include "Editor.h"

namespace vt
{

void Editor::timerCallback()
{
    // The header shows the latency; repaint it until paint has drawn the current value.
    if (processor.getLatencySamples() != shownLatency && getWidth() > 0 && getHeight() > 0)
        repaint (0, 0, getWidth(), std::min (getHeight(), kHeader));

    // Mini buttons are placed by caption width before applyLabelTexts runs, so a changed caption
    // moves its button on the next tick.
    placeRings();
    placeMiniButtons();
    applyEnableRules();
    applyLabelTexts();
    updateRings();
    applyButtonStatuses();
    updateLevel();

    // Without meters the repaint covers the level bar plus 30 pixels at the sides and 22 above and
    // below: a bar of 100 by 10 repaints 160 by 54. The inner limits keep the size from going
    // negative.
    if (meters.empty() && knobMeters.empty() && knobThresholds.empty() && knobLevels.empty())
        repaint (levelBar.getX() - 30, levelBar.getY() - 22, std::max (levelBar.getWidth(), -60) + 60,
                 std::max (levelBar.getHeight(), -44) + 44);
    else
        repaint();
}

void Editor::placeRings()
{
    for (auto& r : ringRefs)
    {
        const auto s = r.control->slider->getBounds();
        r.ring->setBounds (s.getX() - 4, s.getY() - 4, std::max (s.getWidth(), -8) + 8,
                           std::max (s.getHeight(), -8) + 8);
        r.ring->setVisible (r.control->slider->isVisible() && ! overlayActive);
    }
}

void Editor::placeMiniButtons()
{
    for (size_t i = 0; i < miniRefs.size(); ++i)
    {
        auto& ref = miniRefs[i];
        const auto& lb = ref.control->label;
        const int n = ref.button->getButtonText().length();
        const int bw = n < 2 ? 18 : (n >= 5 ? 40 : 32);
        const int tw = juce::roundToInt (juce::GlyphArrangement::getStringWidth (lb.getFont(), lb.getText()));
        // With a label at x 100, 80 wide, a 40-pixel caption and bw 18, c is 140: the first button
        // goes to max (164, 166) = 166, a further one to min (98, 96) = 96.
        const int c = lb.getX() + lb.getWidth() / 2;

        bool first = true;
        for (size_t j = 0; j < i; ++j)
            first = first && miniRefs[j].control != ref.control;

        // The first mini button sits right of the caption text, any further one left of it.
        const int x = first ? std::max (c + tw / 2 + 4, lb.getX() + lb.getWidth() - bw + 4)
                            : std::min (c - tw / 2 - bw - 4, lb.getX() - 4);
        ref.button->setBounds (x, lb.getY() + 2, bw, 14);
        ref.button->setVisible (lb.isVisible() && ! overlayActive);
    }
}

void Editor::applyEnableRules()
{
    for (auto& rule : enableWhens)
    {
        const int r = rule.condition() ? 1 : 0;
        if (r == rule.last)
            continue;
        // Remembering the result leaves alpha values set elsewhere, as by a knob's toggle, alone
        // until the condition changes.
        rule.last = r;
        for (auto* c : controls)
        {
            if (c->id != rule.id || c->slider == nullptr)
                continue;
            c->slider->setEnabled (r != 0);
            c->slider->setAlpha (r != 0 ? 1.0f : 0.3f);
            c->label.setAlpha (r != 0 ? 1.0f : 0.45f);
            if (c->button != nullptr)
            {
                c->button->setEnabled (r != 0);
                c->button->setAlpha (r != 0 ? 1.0f : 0.3f);
            }
        }
    }
}

void Editor::applyLabelTexts()
{
    for (const auto& [id, text] : labelTexts)
        for (auto* c : controls)
            if (c->id == id)
            {
                const auto t = text();
                if (t != c->label.getText())
                    c->label.setText (t, juce::dontSendNotification);
            }
}

void Editor::updateRings()
{
    for (auto& r : ringRefs)
    {
        auto& ring = *r.ring;
        const float v = juce::jlimit (0.0f, 1.0f, ring.value() / ring.fullScale);
        // A rise shows at once; a fall closes a fifth of the distance per tick, as 1.0, 0.8, 0.64
        // towards 0. fullScale must not be 0.
        ring.shown = ring.shown < v ? v : 0.8f * ring.shown + 0.2f * v;
        ring.repaint();
    }
}

void Editor::applyButtonStatuses()
{
    for (auto& s : buttonStatuses)
        for (auto* c : controls)
        {
            if (c->id != s.id || c->button == nullptr)
                continue;
            auto& button = *c->button;

            auto t = s.status();
            const bool flash = t.startsWith ("!");
            if (flash)
                t = t.substring (1);
            // An empty status, or a bare "!", keeps the present caption.
            if (t.isNotEmpty() && t != button.getButtonText())
            {
                button.setButtonText (t);
                button.repaint();
            }

            // Blink with a 400 ms half-period: recolour when flashing starts or the phase flips,
            // and once more when it stops.
            const bool phase = ((juce::Time::getMillisecondCounter() / 400) % 2) != 0;
            const bool recolour = flash ? (! s.lastFlash || phase == s.lastPhase) : s.lastFlash;
            if (! recolour)
                continue;

            // The bright phase equals kWarn: hue (159 - 67) / 188 / 6 = 0.0816 and saturation 188
            // / 255 = 0.737. The other phase drops the brightness to 0.45.
            const auto colour = flash ? juce::Colour::fromHSV (0.0815603f, 0.737255f, phase ? 0.45f : 1.0f, 1.0f)
                                      : kCyan;
            // Taken once, before the first override; later the flash colour itself would be saved
            // as the one to restore.
            if (! s.saved)
            {
                s.saved = true;
                s.savedButtonColour = button.findColour (juce::TextButton::buttonColourId);
                s.savedTextColour = button.findColour (juce::TextButton::textColourOffId);
            }
            s.lastFlash = flash;
            // Stored inverted, so that it equals phase once the phase has flipped: drawn in phase
            // 1 it holds 0, which matches at the next 0.
            s.lastPhase = ! phase;
            button.setColour (juce::TextButton::buttonOnColourId, colour);
            button.setColour (juce::TextButton::buttonColourId, flash ? colour : s.savedButtonColour);
            button.setColour (juce::TextButton::textColourOffId,
                              flash ? button.findColour (juce::TextButton::textColourOnId) : s.savedTextColour);
            button.repaint();
        }
}

void Editor::updateLevel()
{
    // Rises are taken at once; falls keep 80 % per tick.
    if (levelScale)
    {
        // With levelScale set the source's value passes through unsmoothed and may be negative;
        // the other path cuts it off at 0.
        levelShown = levelSource();
        return;
    }
    const float v = std::max (levelSource(), 0.0f);
    levelShown = levelShown < v ? v : 0.8f * levelShown + 0.2f * v;
}

} // namespace vt
