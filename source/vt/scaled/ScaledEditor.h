#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vt
{

// The per-user file that remembers the window size: "100", "85" or "75".
juce::File uiScaleFile();

// Shows any editor at 100 %, 85 % or 75 % under a 26-pixel header strip with a button that
// steps through the sizes; the choice is remembered for every editor opened later.
class ScaledEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int kHeader = 26;

    ScaledEditor (juce::AudioProcessor& processor, juce::AudioProcessorEditor* content);
    ~ScaledEditor() override = default;

    // Transform, button text and own size in line with scale.
    void apply();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;

    std::unique_ptr<juce::AudioProcessorEditor> content;
    juce::TextButton scaleButton;
    float scale = 1.0f;
    bool applying = false;

private:
    void stepSize();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScaledEditor)
};

} // namespace vt
