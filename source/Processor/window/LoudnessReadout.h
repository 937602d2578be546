#pragma once

#include "Processor/ClipperProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vt::window
{

// The output's short-term and integrated loudness and its highest true peak, over the spectrum
// while it is turned on from the menu. It measures on its timer, the editor's pace, and a click
// starts the integrated loudness and the true peak again.
class LoudnessReadout : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    static constexpr int kWidth = 166, kHeight = 52;

    explicit LoudnessReadout (ClipperProcessor& p);

    // The three lines as shown: "-9.8 LUFS", "-10.4 LUFS", "-1.02 dBTP" ("-" while there is none).
    juce::StringArray lines() const;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void timerCallback() override;

private:
    ClipperProcessor& processor;
    vt::engine::OutputLoudness::Reading shown;
};

} // namespace vt::window
