/*
 * Turns one loudness and true-peak measurement into a table of what each streaming platform would
 * do with the output. Each timer tick updates the processor's outputLoudness, picks the measure to
 * use, has rowsFor() format it and repaints only if a row differs from those shown. It works on
 * the same outputLoudness object as LoudnessReadout, so a click on either resets it for both.
 */
#include "Processor/window/PlatformReadout.h"

#include "Processor/window/ReadoutPanel.h"

#include <cmath>

namespace vt::window
{

namespace
{
using Reader = vt::engine::OutputLoudness::Reader;

// Shorter than this, a song's integrated loudness has yet to settle.
constexpr double kYoungSeconds = 30.0;

// Fractions are cut off, not rounded: 59.9 gives "59 s" and 75 gives "1 min 15 s".
juce::String durationText (double seconds)
{
    const int whole = (int) seconds;
    return whole < 60 ? juce::String (whole) + " s"
                      : juce::String (whole / 60) + " min " + juce::String (whole % 60) + " s";
}

juce::String signedDb (double v)
{
    // The plus starts above 0.05, so that 0.04 reads "0.0 dB" and not "+0.0 dB".
    return (v > 0.05 ? "+" : "") + juce::String (v, 1) + " dB";
}

PlatformReadout::Row platformRow (const vt::platform::Platform& p, double lufs, double truePeak)
{
    using TurnUp = vt::platform::Platform::TurnUp;
    PlatformReadout::Row row { p.name.toUpperCase(), "-" };
    if (! std::isfinite (lufs))
        return row;
    const double gain = vt::platform::platformGainDb (p, lufs, truePeak);
    const double wanted = p.targetLufs - lufs;
    // For a target of -14 and a loudness of -20 the wanted gain is 6 dB. If the platform's rule
    // allows only 4, that is below 5.95 and counts as held back, and the value reads "+4.0 dB ·
    // -16.0". The 0.05 keeps differences too small for the one decimal from counting.
    const bool heldBack = p.turnUp == TurnUp::toTruePeak && wanted > 0.0 && gain < wanted - 0.05;
    const bool limits = p.limiter && std::isfinite (truePeak) && truePeak + gain > p.limiter->thresholdDb;
    row.value = signedDb (gain) + juce::String::fromUTF8 (" \xc2\xb7 ") + juce::String (lufs + gain, 1);
    // Only one note fits the row, and the limiter goes first when both apply.
    if (limits)
        row.name << " LIMITER";
    else if (heldBack)
        row.name << " TP RULE";
    row.marked = limits || heldBack;
    return row;
}
} // namespace

PlatformReadout::PlatformReadout (ClipperProcessor& p) : processor (p)
{
    setComponentID ("platformReadout");
    const auto& refused = processor.platformTable().userError();
    setTooltip ((refused.isNotEmpty() ? "Your platform table was refused: " + refused + ".\n" : juce::String())
                + "Each streaming platform's gain for this output and the loudness it then plays at (LUFS), from the "
                  "output's integrated loudness and true peak since the measure started; LIMITER where the "
                  "platform's limiter acts, TP RULE where it raises a quiet master only to its true-peak limit. "
                  "Click to start the measure again.");
    // One row more than there are platforms, for the status row that rowsFor() puts first: five
    // platforms give 8 + 15 * 6 = 98.
    setSize (kWidth, 8 + 15 * (int) (processor.platformTable().platforms().size() + 1));
    setVisible (processor.outputLoudness.isShown (Reader::platforms));
    startTimer (100);
}

std::vector<PlatformReadout::Row> PlatformReadout::rowsFor (const vt::platform::PlatformTable& table,
                                                            double integratedLufs, double truePeakDb, double seconds)
{
    std::vector<Row> rows;
    if (table.userError().isNotEmpty())
        rows.push_back ({ "TABLE REFUSED", "built-in used", true });
    else
        rows.push_back ({ "MEASURED", durationText (seconds) + (seconds < kYoungSeconds ? " (young)" : ""), false });
    for (const auto& p : table.platforms())
        rows.push_back (platformRow (p, integratedLufs, truePeakDb));
    return rows;
}

void PlatformReadout::paint (juce::Graphics& g)
{
    paintReadoutBackground (g, *this);
    for (size_t i = 0; i < shown.size(); ++i)
        paintReadoutRow (g, *this, (int) i, shown[i].name, shown[i].value, shown[i].marked);
}

void PlatformReadout::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        return; // the editor's menu
    processor.outputLoudness.reset();
    timerCallback();
}

void PlatformReadout::timerCallback()
{
    auto& loudness = processor.outputLoudness;
    setVisible (loudness.isShown (Reader::platforms));
    if (! isVisible())
        return;
    // Keeps the right edge 26 pixels from the parent's. Checked on each tick, so the readout
    // follows a change of the parent's width; y is left alone.
    if (const int x = getParentWidth() - kWidth - 26; getX() != x)
        setTopLeftPosition (x, getY());
    loudness.update (processor.sampleRate.load());
    auto reading = loudness.reading();
    double seconds = loudness.measuredSeconds();
    // While a platform is heard, the output is its playback: the master's own measure is the
    // platform stage's.
    if (const auto* listening = processor.playingPlatform())
    {
        // Only the two values that the rows use are replaced, along with the time they were
        // measured over.
        const auto master = listening->levels().current (vt::engine::Heard::master);
        reading.integratedLufs = master.integratedLufs;
        reading.truePeakDb = master.truePeakDb;
        seconds = master.seconds;
    }
    auto now = rowsFor (processor.platformTable(), reading.integratedLufs, reading.truePeakDb, seconds);
    // The sizes are compared first because this form of std::equal reads as many rows from `shown`
    // as `now` has. Comparing the finished texts means that a change too small to alter a printed
    // digit causes no repaint.
    const bool same = now.size() == shown.size()
                      && std::equal (now.begin(), now.end(), shown.begin(),
                                     [] (const Row& a, const Row& b)
                                     { return a.name == b.name && a.value == b.value && a.marked == b.marked; });
    if (same)
        return;
    shown = std::move (now);
    repaint();
}

} // namespace vt::window
