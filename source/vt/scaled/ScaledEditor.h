#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vt
{

// The per-user file that remembers the window size, in whole percent: "75" to "200".
juce::File uiScaleFile();

// Shows any editor at 75 %, 85 %, 100 %, 125 %, 150 % or 200 % under a header strip with a button
// that steps through the sizes; the choice is remembered for every editor opened later. The strip
// is 26 pixels high at 100 % and below, and grows with the larger sizes. A host's own scale
// (setScaleFactor) enlarges the whole window on top of the choice.
class ScaledEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int kHeader = 26;

    // The sizes in percent, smallest first: each click goes one larger, the largest back to the
    // smallest.
    static constexpr int kSizes[] = { 75, 85, 100, 125, 150, 200 };

    ScaledEditor (juce::AudioProcessor& processor, juce::AudioProcessorEditor* content);
    ~ScaledEditor() override = default;

    // Transform, button text and own size in line with scale.
    void apply();

    // The header strip's height in the wrapper's pixels: 26 up to 100 %, then scaled.
    int headerHeight() const;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;

    std::unique_ptr<juce::AudioProcessorEditor> content;
    juce::TextButton scaleButton;
    float scale = 1.0f;
    bool applying = false;

private:
    float stripScale() const;
    void placeButton();
    void stepSize();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScaledEditor)
};

} // namespace vt
