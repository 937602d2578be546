#pragma once

#include "Processor/ClipperProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vt::window
{

// The editor's right-click menu, opened beside a component.
void showEditorMenu (ClipperProcessor& processor, juce::Component& target);

// Beside the latency: the name of the preset loaded last, while nothing has changed since, and
// "B" while the second of the A/B sounds plays. A click opens the menu.
class PresetMark : public juce::Component, public juce::Timer
{
public:
    explicit PresetMark (ClipperProcessor& p);

    juce::String text() const { return shown; }
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent&) override;
    void timerCallback() override { refresh(); }

private:
    ClipperProcessor& processor;
    juce::String shown;

    void refresh();
};

// Beside the latency, while the plug-in plays above 4x, bounces at another factor or holds the
// true peak: which paths it takes. A click opens the same menu as a right-click anywhere in the
// window.
class OversamplingMark : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    static constexpr int kHeight = 18;

    // Placed right of `before` when that shows, else where it would be.
    OversamplingMark (ClipperProcessor& p, const juce::Component& before);

    juce::String text() const { return shown; }
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent&) override { showEditorMenu (processor, *this); }
    void timerCallback() override { refresh(); }

private:
    ClipperProcessor& processor;
    const juce::Component& left;
    juce::String shown;

    void refresh();
};

// Lit while the output is what the clipper removes, so that it never stays on unnoticed; a click
// turns it off.
class ListenMark : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    static constexpr const char* kText = "LISTENING: REMOVED";

    // Placed right of `before` when that shows, else where it would be.
    ListenMark (ClipperProcessor& p, const juce::Component& before);

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent&) override
    {
        processor.changeMonitoring ([&] (auto& m) { m.removed = false; });
    }
    void timerCallback() override { refresh(); }

private:
    ClipperProcessor& processor;
    const juce::Component& left;

    void refresh();
};

// Lit while the output is heard after a codec, or as a streaming platform plays it: which one,
// whether what it removes (or the mix at the same level) is heard, and for a few seconds after
// the preview could not keep up, that it dropped out. A click turns the preview off.
class PreviewMark : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    // Placed right of `before` when that shows, else where it would be.
    PreviewMark (ClipperProcessor& p, const juce::Component& before);

    juce::String text() const { return shown; }
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent&) override
    {
        processor.changeMonitoring (
            [&] (auto& m)
            {
            m.codec = -1;
            m.platform = -1;
        });
    }
    void timerCallback() override { refresh(); }

private:
    static constexpr juce::uint32 kDropOutShownMs = 3000;
    ClipperProcessor& processor;
    const juce::Component& left;
    juce::String shown;
    int dropOutsSeen = 0;
    juce::uint32 droppedAt = 0;
    bool dropping = false;

    void refresh();
};

// "AFTER AAC 256", "CODEC REMOVES: OPUS 160", "AFTER MP3 320 · DROPPED OUT"; "" while no
// preview is on.
juce::String previewMark (int codec, bool codecRemoves, bool droppedOut);
// "SPOTIFY LOUD", "SPOTIFY LOUD · MIX", "TIDAL · CODEC REMOVES", with " · DROPPED OUT" as above.
juce::String platformMark (const juce::String& platform, bool mix, bool codecRemoves, bool droppedOut);

} // namespace vt::window
