#pragma once

#include "Processor/ClipperProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vt::window
{

// While the output is heard after a codec: the decode's highest true peak and how many of its
// samples went over full scale and over the ceiling the output is held to, the figures the
// render tool's codec check gives for the same codec. Counted since the codec was chosen, the
// transport started or the ceiling moved.
class CodecReadout : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    static constexpr int kWidth = 178, kHeight = 67;

    // Right of `before` while that shows, else in its place.
    CodecReadout (ClipperProcessor& p, const juce::Component& before);

    // The lines as shown: "AAC 256 kbit/s", "-0.62 dBTP", "12", "340" ("-" before the first decode).
    juce::StringArray lines() const;

    void paint (juce::Graphics& g) override;
    void timerCallback() override;

private:
    ClipperProcessor& processor;
    const juce::Component& left;
    juce::StringArray shown;
    bool over = false;
};

} // namespace vt::window
