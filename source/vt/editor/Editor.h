#pragma once

#include "vt/look/Look.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vt
{

// A plug-in editor built from a short text description of its parameters: a grid of
// knobs, buttons and combo boxes with section headings, groups and a power button,
// one main level meter and optional meter columns and knob decorations that the
// client appends after construction.
//
// Description entries: "#Title" heading, "!id" power button, "_" empty cell,
// "*Caption:id,id" reset button, and controls "[", "]" (group), with one marker of
// "=" combo box, "~" inverted or cycling button, "|" tall fader, "?" locked knob,
// and "id>toggleId" for a knob with a toggle button.
class Editor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    struct Control
    {
        int x = 0;
        int y = 0;
        int height = 122;
        juce::String id;
        bool locked = false;
        bool grouped = false;
        juce::RangedAudioParameter* toggleParam = nullptr;
        juce::Label label;
        std::unique_ptr<juce::Slider> slider;
        std::unique_ptr<juce::ComboBox> combo;
        std::unique_ptr<juce::TextButton> button;
        std::unique_ptr<juce::ParameterAttachment> paramAttachment;
        bool hasToggle = false;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> sliderAttachment;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> comboAttachment;
    };

    struct Section
    {
        juce::String title;
        int y = 0;
    };

    struct Meter
    {
        juce::String name;
        std::function<float()> source;
        float minValue = -60.0f;
        float maxValue = 0.0f;
        std::function<juce::String()> text;
        std::function<float()> hold;
        std::function<void (float)> onDrag;
        std::function<void (bool)> onGesture;
        bool bipolar = false;
        std::function<std::pair<float, float>()> threshold;
        juce::String thresholdLabel;
        std::function<bool()> warn;
        float tickStep = 0.0f;
        bool fromTop = false;
        juce::Rectangle<int> bar;
    };

    struct KnobMeter
    {
        juce::String id;
        std::function<float()> source;
        float fullScale = 1.0f;
        float shown = 0.0f;
    };

    struct EnableWhen
    {
        juce::String id;
        std::function<bool()> condition;
        int last = -1; // neither true nor false: the first tick always applies
    };

    struct KnobThreshold
    {
        juce::String id;
        std::function<float()> fraction;
        float shown = 0.0f;
    };

    struct KnobLevel
    {
        juce::String id;
        std::function<float()> level;
        float shown = 0.0f;
    };

    struct ButtonStatus
    {
        juce::String id;
        std::function<juce::String()> status;
        bool lastFlash = false;
        bool lastPhase = false;
        bool saved = false;
        juce::Colour savedButtonColour {};
        juce::Colour savedTextColour {};
    };

    // Anything with a virtual destructor that keeps a mini button bound.
    struct MiniAttachment
    {
        virtual ~MiniAttachment() = default;
    };

    struct MiniRef
    {
        std::unique_ptr<juce::TextButton> button;
        std::unique_ptr<MiniAttachment> attachment;
        Control* control = nullptr;
    };

    // A ring drawn around a knob; the editor places it and feeds it smoothed values.
    struct Ring : juce::Component
    {
        std::function<float()> value;
        float fullScale = 1.0f;
        float shown = 0.0f;
    };

    struct RingRef
    {
        std::unique_ptr<Ring> ring;
        Control* control = nullptr;
    };

    Editor (juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& apvts,
            const juce::StringArray& description, const juce::String& title, const juce::String& levelName,
            std::function<float()> levelSource, float levelRange, std::function<juce::String()> levelText,
            int unusedWidthHint = 0, int unusedHeightHint = 0);
    ~Editor() override;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void timerCallback() override;

    void setNeonBackdrop (bool on);

    std::function<void (juce::Graphics&, juce::Rectangle<int>)> backdropPainter;
    juce::Image backdropCache;
    Look look;
    juce::AudioProcessorValueTreeState& apvts;
    juce::OwnedArray<Control> controls;
    std::vector<RingRef> ringRefs;
    std::vector<MiniRef> miniRefs;
    std::unique_ptr<juce::TextButton> powerButton;
    std::unique_ptr<juce::Component> headerComponent;
    std::unique_ptr<juce::ParameterAttachment> powerAttachment;
    bool overlayActive = false;
    juce::Rectangle<int> overlayArea;
    std::function<void (juce::Graphics&, juce::Rectangle<int>)> overlayPainter;
    std::function<bool (const juce::MouseEvent&, int)> overlayMouse;
    bool overlayDragging = false;
    juce::Image logo;
    int headerOffset = 0;
    int shownLatency = -1;
    juce::String title;
    juce::String levelName;
    std::function<float()> levelSource;
    std::function<juce::String()> levelText;
    float levelRange;
    float levelShown = 0.0f;
    juce::Rectangle<int> levelBar;
    bool hideLevel = false;
    std::vector<Meter> meters;
    std::vector<KnobMeter> knobMeters;
    std::vector<EnableWhen> enableWhens;
    std::vector<std::pair<juce::String, std::function<juce::String()>>> labelTexts;
    std::vector<KnobThreshold> knobThresholds;
    std::vector<KnobLevel> knobLevels;
    std::vector<ButtonStatus> buttonStatuses;
    std::function<float()> levelScale;
    bool levelFromBottom = false;
    std::vector<std::pair<juce::String, int>> comboWidths;
    float levelTickStep = 0.0f;
    std::function<float()> levelHold;
    int dragMeter = -1;
    int columns = 4;
    std::vector<Section> sections;
    std::vector<std::pair<int, int>> groups;
    bool groupOpen = false;

    // Fixed geometry of the grid.
    static constexpr int kCellWidth = 104;
    static constexpr int kRowHeight = 126;
    static constexpr int kCellHeight = 122;
    static constexpr int kTallRowHeight = 210;
    static constexpr int kTallCellHeight = 206;
    static constexpr int kHeadingHeight = 30;
    static constexpr int kHeadingGap = 10;
    static constexpr int kLeftPanel = 190;
    static constexpr int kHeader = 48;
    static constexpr int kMeterColumn = 76;

    // The rectangle in which a draggable meter takes presses.
    static juce::Rectangle<int> dragTarget (const Meter& m);

    // Readout (above the bar) and caption (below it) of the main meter and of a column;
    // a readout's second line replaces the caption.
    std::pair<juce::String, juce::String> levelTexts() const;
    static std::pair<juce::String, juce::String> meterTexts (const Meter& m);

    // "LATENCY 5.0 ms", "LATENCY 10 ms" or "ZERO LATENCY".
    static juce::String latencyText (int samples, double sampleRate);

private:
    struct Grid; // running state of the description reader

    void addControl (const juce::String& entry, Grid& grid);
    void addResetButton (const juce::String& entry, Grid& grid);
    void addPowerButton (const juce::String& id);

    void makeComboBox (Control& c);
    void makeChoiceButton (Control& c, juce::AudioParameterChoice& choice, bool inverted);
    void makeCyclingButton (Control& c, juce::AudioParameterChoice& choice);
    void makeSlider (Control& c, juce::juce_wchar marker, const juce::String& toggleId);
    void makeKnobToggle (Control& c, juce::RangedAudioParameter& toggleParam);

    void placeRings();
    void placeMiniButtons();
    void applyEnableRules();
    void applyLabelTexts();
    void updateRings();
    void applyButtonStatuses();
    void updateLevel();

    void paintHeader (juce::Graphics& g);
    void paintSections (juce::Graphics& g);
    void paintGroups (juce::Graphics& g);
    void paintLevelMeter (juce::Graphics& g);
    void paintMeterColumns (juce::Graphics& g);
    void paintKnobOverlays (juce::Graphics& g);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Editor)
};

} // namespace vt
