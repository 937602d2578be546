// Where the plug-in's threads meet, as a host runs them: the audio thread processes under the
// callback lock while the editor's timers read the meters, the scope rings and the latency and
// paint, and a host thread moves parameters and the host's bypass. Run under ThreadSanitizer,
// this is where a data race would show; in any build every block must come out finite.
#include "EngineRig.h"
#include "Processor/window/LoudnessReadout.h"
#include "vt/scaled/ScaledEditor.h"
#include "vt/scope/ScopeGraph.h"
#include "vt/editor/Editor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

TEST (ThreadsMeet, TheEditorReadsWhileAudioPlaysAndTheHostAutomates)
{
    // The window-size file lives in the real user's folder otherwise.
    juce::TemporaryFile home;
    home.getFile().createDirectory();
    const juce::String previousHome (std::getenv ("HOME"));
    setenv ("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);

    EngineRig rig;
    rig.set ("drive", 9.0f);
    rig.processor.setOfflineOversampling (8);
    rig.prepare (48000.0, 256);
    std::unique_ptr<juce::AudioProcessorEditor> window (rig.processor.createEditor());
    auto& scaled = dynamic_cast<vt::ScaledEditor&> (*window);
    auto& controls = dynamic_cast<vt::Editor&> (*scaled.content->getChildComponent (0));
    auto& graph = dynamic_cast<vt::ScopeGraph&> (*scaled.content->getChildComponent (1));
    // The loudness readout measures the output the audio thread hands it.
    rig.processor.outputLoudness.setShown (true);
    auto& readout = dynamic_cast<vt::window::LoudnessReadout&> (*scaled.content->findChildWithID ("loudnessReadout"));

    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 }, bad { 0 };
    std::thread audio (
        [&]
        {
        auto input = sine (2, 256, 0.9f, 220.0);
        juce::MidiBuffer midi;
        for (int k = 0; ! done; ++k)
        {
            auto block = input;
            {
                const juce::ScopedLock lock (rig.processor.getCallbackLock());
                if (k % 7 == 3)
                    rig.processor.processBlockBypassed (block, midi); // a host's own bypass
                else
                    rig.processor.processBlock (block, midi);
            }
            for (int i = 0; i < block.getNumSamples(); ++i)
                bad += std::isfinite (block.getSample (0, i)) ? 0 : 1;
            ++blocks;
        }
    });
    std::thread host (
        [&]
        {
        for (int k = 0; ! done; ++k)
        {
            auto* p = rig.processor.apvts.getParameter (k % 3 == 0 ? "drive" : k % 3 == 1 ? "mode" : "mix");
            p->setValueNotifyingHost ((float) (k % 10) / 10.0f);
            rig.processor.setNonRealtime (k % 4 == 0);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    auto image = juce::Image (juce::Image::ARGB, scaled.getWidth(), scaled.getHeight(), true);
    for (int frame = 0; frame < 30 || blocks < 60; ++frame)
    {
        controls.timerCallback();
        graph.timerCallback();
        readout.timerCallback();
        juce::Graphics g (image);
        scaled.paintEntireComponent (g, false);
    }
    done = true;
    audio.join();
    host.join();
    EXPECT_EQ (bad, 0);
    EXPECT_GE (blocks, 60);

    window.reset();
    setenv ("HOME", previousHome.toRawUTF8(), 1);
}
