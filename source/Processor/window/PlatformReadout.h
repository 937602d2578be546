#pragma once

#include "Processor/ClipperProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vt::window
{

// The levels at a glance: a row per streaming platform, the gain it would apply to this output
// and the loudness it would then play at, from the output's integrated loudness and true peak
// since the measure started (the loudness readout's measure); marked where the platform's
// limiter or its true-peak rule acts. Over the spectrum while it is turned on from the menu.
class PlatformReadout : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    static constexpr int kWidth = 236;

    explicit PlatformReadout (ClipperProcessor& p);

    struct Row
    {
        juce::String name, value;
        bool marked = false; // the limiter or the true-peak rule acts, or the table was refused
    };
    // The rows as shown: how long the measure has run, then a row per platform.
    const std::vector<Row>& rows() const noexcept { return shown; }
    // The rows for a measure of this loudness and true peak over this many seconds.
    static std::vector<Row> rowsFor (const vt::platform::PlatformTable& table, double integratedLufs, double truePeakDb,
                                     double seconds);

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void timerCallback() override;

private:
    ClipperProcessor& processor;
    std::vector<Row> shown;
};

} // namespace vt::window
