// Message-thread costs of the editor: one spectrum tick (three 8192-point spectra) and
// one full paint of a clipper-sized window (1112 x 538: controls, meters and spectrum).
#include "Processor/ClipperProcessor.h"
#include "tools/DemoSignal.h"
#include "vt/editor/Editor.h"
#include "vt/scope/ScopeGraph.h"

#include <benchmark/benchmark.h>

namespace
{
// A processor that has played a few seconds of the demo, so rings and meters hold real data.
struct Played
{
    // Declared before the processor, so JUCE's message thread set-up exists when the processor is
    // built and is still there when it is destroyed, members going in reverse order.
    juce::ScopedJuceInitialiser_GUI juce;
    ClipperProcessor processor;

    Played()
    {
        auto* mode = processor.apvts.getParameter ("mode");
        mode->setValueNotifyingHost (1.0f);
        auto* drive = processor.apvts.getParameter ("drive");
        // The host call takes a normalised value from 0 to 1, so the 9 must go through the
        // parameter's own range first. The 1.0f given to the mode is already normalised and means
        // the top of its range.
        drive->setValueNotifyingHost (drive->convertTo0to1 (9.0f));
        processor.prepareToPlay (48000.0, 512);
        processor.scope.readers = 1;
        auto demo = vt::makeDemoSignal (48000.0, 3.0);
        juce::MidiBuffer midi;
        // Only whole blocks are played. Three seconds at 48 kHz, 144000 samples, make 281 blocks
        // and leave the last 128 samples out.
        for (int offset = 0; offset + 512 <= demo.getNumSamples(); offset += 512)
        {
            // The block refers to the demo's own memory at this offset, so the processor works in
            // place and nothing is copied.
            juce::AudioBuffer<float> block (demo.getArrayOfWritePointers(), 2, offset, 512);
            processor.processBlock (block, midi);
        }
        processor.scope.readers = 0;
    }
};

std::unique_ptr<vt::ScopeGraph> makeGraph (ClipperProcessor& p)
{
    // The graph keeps the address of the scope, and its callbacks hold the processor by reference,
    // so the processor must outlive the graph.
    auto graph = std::make_unique<vt::ScopeGraph> (
        &p.scope, [&p] { return p.sampleRate.load(); }, "REDUCTION", 300.0, 3000.0,
        std::vector<double> { 100.0, 1000.0, 8000.0 });
    // Seven edges bound six bands, which is why six values are assigned below.
    graph->bandEdges = { 20.0, 100.0, 300.0, 1000.0, 3000.0, 8000.0, 20000.0 };
    graph->bandShown.assign (6, 0.0f);
    graph->bandReduction = [&p] (int k) { return p.bandGrDb[k].load(); };
    graph->gainOffset = [] { return 0.0f; };
    return graph;
}

void scopeTick (benchmark::State& state)
{
    Played played;
    auto graph = makeGraph (played.processor);
    // With the timer stopped, the timed loop alone drives the ticks.
    graph->stopTimer();
    for (auto _ : state)
        graph->timerCallback();
}

void fullPaint (benchmark::State& state)
{
    Played played;
    auto& p = played.processor;
    vt::Editor editor (
        p, p.apvts,
        { "!bypass", "mode", "shape", "drive", "ceiling", "soft", "low", "mid", "high", "match", "mix", "out" },
        "VT Clipper", "CLIP", [&p] { return p.grDb.load(); }, 18.0f, nullptr);
    editor.stopTimer();
    for (int g = 0; g < 3; ++g)
    {
        vt::Editor::Meter m;
        m.name = g == 0 ? "Low" : g == 1 ? "Mid" : "High";
        // The group index is captured by value, since the callback is called long after the loop
        // variable is gone.
        m.source = [&p, g] { return p.groupGrDb[g].load(); };
        m.minValue = 0.0f;
        m.maxValue = 18.0f;
        m.tickStep = 3.0f;
        editor.meters.push_back (m);
    }
    // Room for the three meters added above: 3 * 76 = 228 pixels.
    editor.setSize (editor.getWidth() + 3 * 76, editor.getHeight());
    editor.levelTickStep = 3.0f;

    auto graph = makeGraph (p);
    graph->stopTimer();
    for (int i = 0; i < 12; ++i)
        graph->timerCallback();

    // The window does not own its children. Being declared last, it is destroyed before the editor
    // and the graph.
    juce::Component window;
    window.setSize (editor.getWidth(), editor.getHeight() + 230);
    window.addAndMakeVisible (editor);
    window.addAndMakeVisible (*graph);
    graph->setBounds (0, editor.getHeight(), editor.getWidth(), 230);
    editor.timerCallback();

    juce::Image image (juce::Image::ARGB, window.getWidth(), window.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        window.paintEntireComponent (g, true);
        // Reading a pixel back keeps the painted image in use, so the work cannot be optimised
        // away.
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }
    state.counters["width"] = window.getWidth();
    state.counters["height"] = window.getHeight();
}
} // namespace

BENCHMARK (scopeTick)->Name ("ScopeGraph/tick")->Unit (benchmark::kMillisecond);
BENCHMARK (fullPaint)->Name ("Editor/full_paint_1112x538")->Unit (benchmark::kMillisecond);
BENCHMARK_MAIN();
