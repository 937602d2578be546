/*
 * Shows four lines about the codec being heard, polled from the processor ten times a second. The
 * timer callback decides whether the panel is visible, where it stands, what the lines say and
 * whether they are marked as over; paint only draws what was kept. A repaint is asked for only
 * when a line has changed.
 */
#include "Processor/window/CodecReadout.h"

#include "Processor/window/ReadoutPanel.h"

#include "vt/codec/CodecPreview.h"
#include "vt/codec/PreviewCodecs.h"

#include <cmath>

namespace vt::window
{

namespace
{
// What is heard, or empty where it is nothing: kLossless names no entry of previewCodecs().
juce::String heardName (int codec)
{
    const auto& codecs = vt::codec::previewCodecs();
    if (codec == vt::codec::CodecPreview::kLossless)
        return "lossless";
    return codec >= 0 && codec < (int) codecs.size() ? vt::codec::readableName (codecs[(size_t) codec])
                                                     : juce::String();
}
} // namespace

CodecReadout::CodecReadout (ClipperProcessor& p, const juce::Component& before) : processor (p), left (before)
{
    setComponentID ("codecReadout");
    setTooltip ("After the codec heard: the decode's highest true peak, and its samples over 0 dBFS and over the "
                "ceiling, since the codec was chosen or the transport started.");
    setSize (kWidth, kHeight);
    setVisible (false);
    startTimer (100);
}

juce::StringArray CodecReadout::lines() const
{
    return shown;
}

void CodecReadout::paint (juce::Graphics& g)
{
    paintReadoutBackground (g, *this);
    // No lines are kept until the first tick that finds a codec being heard.
    if (shown.size() < 4)
        return;
    static const char* const names[] = { "DECODE", "TRUE PEAK", "OVER 0 DBFS", "OVER CEILING" };
    for (int row = 0; row < 4; ++row)
        paintReadoutRow (g, *this, row, names[row], shown[row], row > 0 && over);
}

void CodecReadout::timerCallback()
{
    const auto* preview = processor.playingPreview();
    const int codec = processor.previewChoice(); // a platform's codec as well
    const auto name = heardName (codec);
    setVisible (preview != nullptr && name.isNotEmpty());
    // Also the null check: a missing preview has just hidden the panel, so preview can be used
    // below.
    if (! isVisible())
        return;
    if (const int x = left.isVisible() ? left.getRight() + 8 : left.getX(); getX() != x || getY() != left.getY())
        setTopLeftPosition (x, left.getY());
    const auto f = preview->figures();
    juce::StringArray now { name };
    // The figures may still belong to another codec; they count only when theirs is the one
    // chosen, and dashes stand in until then.
    if (f.codec == codec)
        now.addArray ({ std::isfinite (f.truePeakDb) ? juce::String (f.truePeakDb, 2) + " dBTP" : juce::String ("-"),
                        juce::String (f.overFullScale), juce::String (f.overCeiling) });
    else
        now.addArray ({ "-", "-", "-" });
    if (const auto why = preview->failure(); why.isNotEmpty())
        now.set (1, "failed");
    over = f.codec == codec && (f.overFullScale > 0 || f.overCeiling > 0);
    // over needs no test of its own: it follows from the counts in the lines, so it cannot change
    // while they stay the same.
    if (now == shown)
        return;
    shown = now;
    repaint();
}

} // namespace vt::window
