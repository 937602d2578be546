/*
 * Shows three measured values and, while it is visible, also drives the measuring. Each timer tick
 * calls update() on the processor's outputLoudness and then copies its reading for paint(). While
 * the readout is turned off the tick ends before that, but the timer runs on so that it can show
 * itself again.
 */
#include "Processor/window/LoudnessReadout.h"

#include "Processor/window/ReadoutPanel.h"

#include <cmath>

namespace vt::window
{

namespace
{
juce::String levelText (double value, int decimals, const char* unit)
{
    return (std::isfinite (value) ? juce::String (value, decimals) : juce::String ("-")) + " " + unit;
}
} // namespace

LoudnessReadout::LoudnessReadout (ClipperProcessor& p) : processor (p)
{
    setComponentID ("loudnessReadout");
    setTooltip ("The output's loudness (BS.1770) and highest true peak. Click to start the integrated loudness and "
                "the true peak again.");
    setSize (kWidth, kHeight);
    setVisible (processor.outputLoudness.isShown());
    startTimer (33);
}

juce::StringArray LoudnessReadout::lines() const
{
    // In the order of `names` in paint(), which pairs the two by row.
    return { levelText (shown.shortTermLufs, 1, "LUFS"), levelText (shown.integratedLufs, 1, "LUFS"),
             levelText (shown.truePeakDb, 2, "dBTP") };
}

void LoudnessReadout::paint (juce::Graphics& g)
{
    paintReadoutBackground (g, *this);
    static const char* const names[] = { "SHORT-TERM", "INTEGRATED", "TRUE PEAK" };
    const auto values = lines();
    // The true peak in the warning orange once it is over the ceiling it should keep to.
    const auto held = processor.heldOutputPeak();
    // With a held peak of -1 dB, a true peak of -0.96 dB is within the slack of 0.05 and -0.94 dB
    // is marked. Without a held peak nothing is.
    const bool over = held && std::isfinite (shown.truePeakDb)
                      && shown.truePeakDb > juce::Decibels::gainToDecibels ((double) *held) + 0.05;
    for (int row = 0; row < 3; ++row)
        paintReadoutRow (g, *this, row, names[row], values[row], row == 2 && over);
}

void LoudnessReadout::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        return; // the editor's menu
    processor.outputLoudness.reset();
    // Run at once, so that the click shows without waiting for the next tick.
    timerCallback();
}

void LoudnessReadout::timerCallback()
{
    auto& loudness = processor.outputLoudness;
    setVisible (loudness.isShown());
    if (! loudness.isShown())
        return;
    loudness.update (processor.sampleRate.load());
    shown = loudness.reading();
    repaint();
}

} // namespace vt::window
