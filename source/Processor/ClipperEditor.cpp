/*
 * Builds the plug-in's window: the controls with their meters on top, a spectrum strip below, and
 * marks and readouts laid over them. createEditorWithClock sets up the controls first, then hands
 * them to a ClipperEditor inside a ScaledEditor. The meters and the graph pull their values
 * through lambdas that read the processor's atomics and parameters. Those lambdas capture the
 * processor, so it must outlive the window.
 */
#include "ClipperProcessor.h"
#include "EditorMarks.h"
#include "CodecReadout.h"
#include "LoudnessReadout.h"
#include "EditorMenu.h"
#include "PeakHold.h"

#include "vt/editor/Editor.h"
#include "vt/look/Look.h"
#include "vt/scaled/ScaledEditor.h"
#include "vt/scope/ScopeGraph.h"

#include <array>
#include <memory>

namespace
{
// The clipper's controls above its spectrum strip.
class ClipperEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int kScopeHeight = 230;

    // Takes ownership of controls, which must already have its final size, as the window's width
    // and height are worked out from it here.
    ClipperEditor (ClipperProcessor& p, vt::Editor* controls, std::function<float (int)> bandReduction,
                   std::function<float()> gainOffset)
        : juce::AudioProcessorEditor (p),
          processor (p),
          editor (controls),
          graph (&p.scope, [&p] { return p.sampleRate.load(); }, "REDUCTION", 300.0, 3000.0, { 100.0, 1000.0, 8000.0 })
    {
        // Seven edges bound six bands; the inner five are the crossovers in kCross. bandShown
        // therefore gets six entries, and bandReduction is asked with band numbers.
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
        // addChildComponent, unlike addAndMakeVisible, leaves these hidden at first.
        addChildComponent (presetMark);
        addChildComponent (oversamplingMark);
        addChildComponent (listenMark);
        addChildComponent (previewMark);
        addChildComponent (loudnessReadout);
        addChildComponent (codecReadout);
        // A right-click anywhere in the window opens the oversampling menu.
        editor->addMouseListener (this, true);
        graph.addMouseListener (this, true);
        // Comes after the children are added because setSize calls resized, which places them.
        setSize (editor->getWidth(), editor->getHeight() + kScopeHeight);
    }

    ~ClipperEditor() override
    {
        // What is removed is never heard without its mark in sight.
        processor.setListenToRemoved (false);
        // Both components are members and still exist here, so the listener can be taken off
        // before they are destroyed.
        editor->removeMouseListener (this);
        graph.removeMouseListener (this);
    } // graph (a feed reader) goes first, then the controls

    void paint (juce::Graphics& g) override { g.fillAll (vt::kBg); }

    void resized() override
    {
        editor->setBounds (0, 0, editor->getWidth(), editor->getHeight());
        graph.setBounds (0, editor->getHeight(), getWidth(), getHeight() - editor->getHeight());
        presetMark.setTopLeftPosition (kMarkLeft, 13);
        // The marks are refreshed in the order of their declaration, since each later one is built
        // with a reference to the one before it.
        presetMark.timerCallback();
        oversamplingMark.timerCallback();
        listenMark.timerCallback();
        previewMark.timerCallback();
        // Over the spectrum's top left, clear of the controls; the decode's figures beside them.
        loudnessReadout.setTopLeftPosition (26, editor->getHeight() + 40);
        codecReadout.timerCallback();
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
    // Declared before graph and the marks: members are built in this order and destroyed in
    // reverse, and the initialisers below refer to members above them.
    std::unique_ptr<vt::Editor> editor;
    vt::ScopeGraph graph;
    PresetMark presetMark { processor };
    OversamplingMark oversamplingMark { processor, presetMark };
    ListenMark listenMark { processor, oversamplingMark };
    PreviewMark previewMark { processor, listenMark };
    LoudnessReadout loudnessReadout { processor };
    CodecReadout codecReadout { processor, loudnessReadout };
};
} // namespace

juce::AudioProcessorEditor* ClipperProcessor::createEditor()
{
    // The ordinary window runs on the system's millisecond counter; the function below lets a
    // caller supply another clock.
    return createEditorWithClock ([] { return juce::Time::getMillisecondCounter(); });
}

juce::AudioProcessorEditor* ClipperProcessor::createEditorWithClock (std::function<juce::uint32()> clock)
{
    // Slots 0-2: the low, mid and high readouts; slot 3: the overall one.
    auto holds = std::make_shared<std::array<vt::Hold, 4>>();
    // holds is captured by value as a shared pointer, so the four slots live as long as any lambda
    // that uses them.
    auto held = [holds, clock] (int slot, float reading)
    { return vt::holdPeak ((*holds)[(size_t) slot], reading, clock()); };
    auto dB = [] (float v) { return juce::String (v, 1) + " dB"; };

    auto* editor = new vt::Editor (
        *this, apvts,
        { "!bypass", "mode", "shape", "drive", "ceiling", "soft", "mix", "low", "mid", "high", "match", "out" },
        "Clipper", "Clip", [this] { return grDb.load(); }, 18.0f,
        [this, held, dB] { return dB (held (3, grDb.load())); });
    editor->levelTickStep = 3.0f;
    // Uses slot 3 like the text above, so the number and the held level come from one peak.
    editor->levelHold = [this, held] { return held (3, grDb.load()); };

    static const char* const names[] = { "Low", "Mid", "High" };
    for (int i = 0; i < 3; ++i)
    {
        vt::Editor::Meter m;
        m.name = names[i];
        m.source = [this, i] { return groupGrDb[i].load(); };
        m.minValue = 0.0f;
        m.maxValue = 18.0f;
        // Full mode has no band groups: "-" and nothing held.
        m.text = [this, i, held, dB]
        { return pMode->load() > 0.5f ? dB (held (i, groupGrDb[i].load())) : juce::String ("-"); };
        // In full mode held is not called, so the slot keeps what it had.
        m.hold = [this, i, held] { return pMode->load() > 0.5f ? held (i, groupGrDb[i].load()) : 0.0f; };
        m.tickStep = 3.0f;
        editor->meters.push_back (m);
        // Each pass adds one column, three in all. This has to be done before ClipperEditor is
        // made, which takes over the width.
        editor->setSize (editor->getWidth() + vt::Editor::kMeterColumn, editor->getHeight());
        editor->resized();
    }

    // The id must name an existing parameter, because the pointer is dereferenced unchecked.
    auto value = [this] (const char* id) { return apvts.getRawParameterValue (id)->load(); };
    // Gains in series add up in dB: in multiband mode, 2 dB overall and 3 dB in a band show as 5
    // dB. In full mode every band shows the overall figure.
    auto bandReduction = [this, value] (int k)
    { return value ("mode") > 0.5f ? grDb.load() + bandGrDb[k].load() : grDb.load(); };
    // With drive at 6 and out at -2 the offset is 4; with match on, drive is left out and it is
    // -2.
    auto gainOffset = [value] { return (value ("match") > 0.5f ? 0.0f : value ("drive")) + value ("out"); };

    return new vt::ScaledEditor (*this, new ClipperEditor (*this, editor, bandReduction, gainOffset));
}
