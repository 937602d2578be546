#include "Editor.h"

namespace vt
{

namespace
{
// The knob's arcs as the look draws the knob, in editor coordinates.
struct KnobArcs
{
    juce::Point<float> centre;
    float trackRadius = 0, outerRadius = 0, start = 0, end = 0;
    float position = 0; // the knob's own value as a fraction of its travel

    float angle (float fraction) const { return start + fraction * (end - start); }

    void stroke (juce::Graphics& g, float radius, float from, float to, float thickness, juce::Colour colour) const
    {
        juce::Path arc;
        arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, angle (from), angle (to), true);
        g.setColour (colour);
        g.strokePath (arc,
                      juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
};

KnobArcs knobArcs (juce::Slider& slider)
{
    const auto layout = slider.getLookAndFeel().getSliderLayout (slider);
    const auto knob = knobGeometry (layout.sliderBounds.translated (slider.getX(), slider.getY()).toFloat());
    const auto rotary = slider.getRotaryParameters();
    KnobArcs k;
    k.centre = knob.centre;
    k.trackRadius = knob.trackRadius;
    k.outerRadius = knob.side / 2.0f + 3.5f;
    k.start = rotary.startAngleRadians;
    k.end = rotary.endAngleRadians;
    k.position = (float) slider.valueToProportionOfLength (slider.getValue());
    return k;
}

// Calls draw for every visible knob whose control carries the entry's identifier.
template <typename Draw>
void forEachKnob (juce::OwnedArray<Editor::Control>& controls, const juce::String& id, Draw&& draw)
{
    for (auto* c : controls)
        if (c->id == id && c->slider != nullptr && c->slider->isVisible())
            draw (knobArcs (*c->slider), *c->slider);
}
} // namespace

void Editor::paintOverChildren (juce::Graphics& g)
{
    if (overlayActive)
        return;
    paintKnobOverlays (g);
}

void Editor::paintKnobOverlays (juce::Graphics& g)
{
    // A threshold zone at the top end of the travel, orange where the knob has entered it.
    for (auto& t : knobThresholds)
        forEachKnob (controls, t.id,
                     [&] (const KnobArcs& k, juce::Slider&)
                     {
            const float o = juce::jlimit (0.0f, 1.0f, t.fraction());
            t.shown = o > t.shown ? o : 0.85f * t.shown + 0.15f * o;
            if (t.shown <= 0.004f)
                return;
            const float zone = 1.0f - t.shown;
            if (const float from = std::max (k.position, zone); from < 0.999f)
                k.stroke (g, k.trackRadius, from, 1.0f, 5.0f, juce::Colour (0x8cf7ecd2));
            if (k.position > zone + 0.004f)
                k.stroke (g, k.trackRadius, zone, k.position, 5.0f, kWarn);
        });

    // A level arc from the start of the travel, orange where it passes the knob's setting.
    for (auto& l : knobLevels)
        forEachKnob (controls, l.id,
                     [&] (const KnobArcs& k, juce::Slider& slider)
                     {
            const auto range = slider.getRange();
            const float q = (float) slider.valueToProportionOfLength (range.clipValue ((double) l.level()));
            l.shown = q > l.shown ? q : std::max (l.shown - 0.02f, q);
            if (l.shown < 0.004f)
                return;
            k.stroke (g, k.outerRadius, 0.0f, std::min (k.position, l.shown), 3.0f, juce::Colour (0x99f7ecd2));
            if (l.shown > k.position + 0.004f)
                k.stroke (g, k.outerRadius, k.position, l.shown, 3.0f, kWarn);
        });

    // A meter ring that fills backwards from the end of the travel.
    for (auto& m : knobMeters)
        forEachKnob (controls, m.id,
                     [&] (const KnobArcs& k, juce::Slider&)
                     {
            const float t = juce::jlimit (0.0f, 1.0f, m.source() / m.fullScale);
            m.shown = t > m.shown ? t : 0.8f * m.shown + 0.2f * t;
            k.stroke (g, k.outerRadius, 0.0f, 1.0f, 2.5f, kPanel.brighter (0.12f));
            if (m.shown > 0.004f)
                k.stroke (g, k.outerRadius, 1.0f - m.shown, 1.0f, 2.5f, kWarn);
        });
}

} // namespace vt
