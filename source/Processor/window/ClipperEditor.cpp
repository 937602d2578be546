/*
 * Builds the plug-in's window: controls on top, the spectrum strip below, marks and readouts laid
 * over them. createClipperEditor makes the controls and adds three meters, then hands them to
 * ClipperEditor, which owns them and takes its size from them, and wraps that in a ScaledEditor.
 * The meters and the graph get their figures through callbacks that hold a reference to the
 * processor, so it must outlive the window.
 */
#include "Processor/window/ClipperEditor.h"
#include "Processor/window/EditorMarks.h"
#include "Processor/window/CodecReadout.h"
#include "Processor/window/LoudnessReadout.h"
#include "Processor/window/PlatformReadout.h"
#include "Processor/window/EditorMenu.h"
#include "Processor/window/PeakHold.h"

#include "vt/editor/Editor.h"
#include "vt/look/Look.h"
#include "vt/scaled/ScaledEditor.h"
#include "vt/scope/ScopeGraph.h"

#include <array>
#include <memory>

namespace vt::window
{

namespace
{
// The clipper's controls above its spectrum strip.
class ClipperEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int kScopeHeight = 230;

    ClipperEditor (ClipperProcessor& p, vt::Editor* controls, std::function<float (int)> bandReduction,
                   std::function<float()> gainOffset)
        : juce::AudioProcessorEditor (p),
          processor (p),
          editor (controls),
          graph (&p.scope, [&p] { return p.sampleRate.load(); }, "REDUCTION", 300.0, 3000.0, { 100.0, 1000.0, 8000.0 })
    {
        // Seven edges bound six bands, the number of values bandShown is given below.
        graph.bandEdges = { 20.0, 100.0, 300.0, 1000.0, 3000.0, 8000.0, 20000.0 };
        graph.bandReduction = std::move (bandReduction);
        graph.reductionRange = 18.0f;
        graph.bandShown.assign (6, 0.0f);
        graph.gainOffset = std::move (gainOffset);

        // Start settled instead of rising from nothing on the first frames.
        for (int i = 0; i < 12; ++i)
            graph.timerCallback();

        addAndMakeVisible (*editor);
        addAndMakeVisible (graph);
        // addChildComponent leaves these hidden; the codec readout, for one, switches its own
        // visibility in its timer callback.
        addChildComponent (presetMark);
        addChildComponent (oversamplingMark);
        addChildComponent (listenMark);
        addChildComponent (previewMark);
        addChildComponent (loudnessReadout);
        addChildComponent (codecReadout);
        addChildComponent (platformReadout);
        // A right-click anywhere in the window opens the oversampling menu.
        editor->addMouseListener (this, true);
        graph.addMouseListener (this, true);
        // Comes last, since it leads to resized, which lays out the children added above.
        setSize (editor->getWidth(), editor->getHeight() + kScopeHeight);
    }

    ~ClipperEditor() override
    {
        // What is removed is never heard without its mark in sight.
        processor.changeMonitoring ([&] (auto& m) { m.removed = false; });
        // This window listens to its own members, which are destroyed only after this body, so it
        // is taken off them while it is still whole.
        editor->removeMouseListener (this);
        graph.removeMouseListener (this);
    } // graph (a feed reader) goes first, then the controls

    void paint (juce::Graphics& g) override { g.fillAll (vt::kBg); }

    void resized() override
    {
        editor->setBounds (0, 0, editor->getWidth(), editor->getHeight());
        graph.setBounds (0, editor->getHeight(), getWidth(), getHeight() - editor->getHeight());
        presetMark.setTopLeftPosition (kMarkLeft, 13);
        presetMark.timerCallback();
        oversamplingMark.timerCallback();
        listenMark.timerCallback();
        previewMark.timerCallback();
        // Over the spectrum's top left, clear of the controls; the decode's figures beside them.
        loudnessReadout.setTopLeftPosition (26, editor->getHeight() + 40);
        // Run now instead of at its next tick. It places itself from the loudness readout's
        // bounds, so that one has to be positioned first.
        codecReadout.timerCallback();
        // Over the spectrum's top right.
        platformReadout.setTopLeftPosition (getWidth() - PlatformReadout::kWidth - 26, editor->getHeight() + 40);
        platformReadout.timerCallback();
    }

    void mouseDown (const juce::MouseEvent& e) override
    {
        if (e.mods.isPopupMenu())
            showEditorMenu (processor, *this);
    }

private:
    // Right of the title and the latency readout, left of the bypass button.
    static constexpr int kMarkLeft = 392;

    ClipperProcessor& processor;
    std::unique_ptr<vt::Editor> editor;
    vt::ScopeGraph graph;
    // Each mark after the first is given the one before it, so they must be declared in this
    // order; destruction runs backwards, and none outlives the one it refers to.
    PresetMark presetMark { processor };
    OversamplingMark oversamplingMark { processor, presetMark };
    ListenMark listenMark { processor, oversamplingMark };
    PreviewMark previewMark { processor, listenMark };
    LoudnessReadout loudnessReadout { processor };
    CodecReadout codecReadout { processor, loudnessReadout };
    PlatformReadout platformReadout { processor };
};
} // namespace

juce::AudioProcessorEditor* createClipperEditor (ClipperProcessor& p, std::function<juce::uint32()> clock)
{
    // Slots 0-2: the low, mid and high readouts; slot 3: the overall one.
    auto holds = std::make_shared<std::array<Hold, 4>>();
    // Every copy of this lambda shares the same holds, which live as long as any callback that
    // uses them. Slot 3 serves both the level's text and levelHold, so the two show one held peak.
    auto held = [holds, clock] (int slot, float reading)
    { return holdPeak ((*holds)[(size_t) slot], reading, clock()); };
    auto dB = [] (float v) { return juce::String (v, 1) + " dB"; };

    auto* editor = new vt::Editor (
        p, p.apvts,
        { "!bypass", "mode", "shape", "drive", "ceiling", "soft", "mix", "low", "mid", "high", "match", "out" },
        "Clipper", "Clip", [&p] { return p.grDb.load(); }, 18.0f,
        [&p, held, dB] { return dB (held (3, p.grDb.load())); });
    editor->levelTickStep = 3.0f;
    editor->levelHold = [&p, held] { return held (3, p.grDb.load()); };

    const auto* mode = p.apvts.getRawParameterValue ("mode");
    static const char* const names[] = { "Low", "Mid", "High" };
    for (int i = 0; i < 3; ++i)
    {
        vt::Editor::Meter m;
        m.name = names[i];
        m.source = [&p, i] { return p.groupGrDb[i].load(); };
        m.minValue = 0.0f;
        m.maxValue = 18.0f;
        // Full mode has no band groups: "-" and nothing held.
        m.text = [&p, mode, i, held, dB]
        { return mode->load() > 0.5f ? dB (held (i, p.groupGrDb[i].load())) : juce::String ("-"); };
        m.hold = [&p, mode, i, held] { return mode->load() > 0.5f ? held (i, p.groupGrDb[i].load()) : 0.0f; };
        m.tickStep = 3.0f;
        editor->meters.push_back (m);
        // Each meter widens the controls by one column, three in all. This has to happen before
        // ClipperEditor is made below, as its constructor takes its size from them.
        editor->setSize (editor->getWidth() + vt::Editor::kMeterColumn, editor->getHeight());
        editor->resized();
    }

    auto value = [&p] (const char* id) { return p.apvts.getRawParameterValue (id)->load(); };
    // With band groups, a band's reduction is the overall figure plus its own: 2 dB and 1.5 dB
    // give 3.5 dB.
    auto bandReduction = [&p, value] (int k)
    { return value ("mode") > 0.5f ? p.grDb.load() + p.bandGrDb[k].load() : p.grDb.load(); };
    // Drive counts only while match is off: drive 6 and out -1 give 5 dB, or -1 dB with match on.
    auto gainOffset = [value] { return (value ("match") > 0.5f ? 0.0f : value ("drive")) + value ("out"); };

    return new vt::ScaledEditor (p, new ClipperEditor (p, editor, bandReduction, gainOffset));
}

} // namespace vt::window
