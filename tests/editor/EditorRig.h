/*
 * Shared support for the editor tests: a processor with a fixed set of parameters, a builder for
 * an editor on top of it, and helpers that deliver messages, find controls and paint into an
 * image. A test declares the processor first and the editor second, so the editor is destroyed
 * first. It then changes a parameter or clicks a widget, calls pumpMessages where the effect
 * travels through the message queue, and reads the result from the widget, the parameter or the
 * painted pixels.
 */
#pragma once

#include "vt/editor/Editor.h"
#include "Processor/presets/SetParameter.h"

#include <gtest/gtest.h>

namespace juce::detail
{
// Declared by hand so that pumpMessages can call it; the signature has to match JUCE's own
// definition or linking fails.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

// A processor with parameters of every kind the editor framework supports, apart from
// the clipper.
class TestProcessor : public juce::AudioProcessor
{
public:
    TestProcessor()
        : juce::AudioProcessor (BusesProperties().withOutput ("Out", juce::AudioChannelSet::stereo())),
          apvts (*this, nullptr, "Test", layout())
    {
    }

    // Static because the constructor calls it while apvts is still being built.
    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout l;
        auto choice = [] (const char* id, juce::StringArray names, int def = 0) {
            return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, id, names, def);
        };
        auto number = [] (const char* id, float lo, float hi, float def)
        {
            // Values snap to steps of 0.1, so tests should set values on that grid, such as 12.5.
            return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, id,
                                                                juce::NormalisableRange<float> (lo, hi, 0.1f), def);
        };
        // The choices differ where the widgets do: two, three or four names, "Off" first, second
        // or absent. "unit" is a plain number that can still serve as a switch.
        l.add (choice ("power", { "Active", "Bypass" }), choice ("pair", { "Left", "Right" }),
               choice ("offOn", { "Off", "On" }), choice ("onOff", { "On", "Off" }),
               choice ("cycle", { "Off", "Soft", "Hard" }), choice ("three", { "A", "B", "C" }),
               choice ("four", { "W", "X", "Y", "Z" }), number ("gain", -24.0f, 24.0f, 0.0f),
               number ("amount", 0.0f, 100.0f, 50.0f), number ("width", 0.0f, 200.0f, 100.0f),
               number ("depth", 0.0f, 10.0f, 5.0f), number ("unit", 0.0f, 1.0f, 0.0f));
        return l;
    }

    const juce::String getName() const override { return "Test"; }
    void prepareToPlay (double, int) override { }
    void releaseResources() override { }
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override { }
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override { }
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override { }
    void getStateInformation (juce::MemoryBlock&) override { }
    void setStateInformation (const void*, int) override { }

    // Gives the value in real units, which for a choice is its index: "four" at "Z" reads 3. The
    // pointer is used unchecked, so the id must be one from layout().
    float value (const char* id) { return apvts.getRawParameterValue (id)->load(); }

    // Takes real units too, not the normalised 0 to 1.
    void set (const char* id, float real) { vt::presets::setParameter (apvts, id, real); }

    juce::AudioProcessorValueTreeState apvts;
};

// Delivers what parameter attachments and repaints have posted to the message queue.
inline void pumpMessages()
{
    // Passing true makes the call return false on an empty queue instead of waiting. The loop also
    // delivers messages posted by the ones it handles.
    while (juce::detail::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

// Variables that level captures by reference must live as long as the editor uses them.
inline std::unique_ptr<vt::Editor> makeEditor (
    TestProcessor& p, const juce::StringArray& description, std::function<float()> level = [] { return 0.0f; })
{
    return std::make_unique<vt::Editor> (p, p.apvts, description, "Test Editor", "LEVEL", std::move (level), 24.0f,
                                         [] { return juce::String ("0.0"); });
}

// Returns the first control with this id, or null if there is none. The editor keeps ownership.
inline vt::Editor::Control* controlFor (vt::Editor& e, const juce::String& id)
{
    for (auto* c : e.controls)
        if (c->id == id)
            return c;
    return nullptr;
}

// A synthetic mouse event at an editor position.
inline juce::MouseEvent mouseAt (juce::Component& target, int x, int y)
{
    // Used both as the current and as the pressed position, so the event is a single click with no
    // drag distance and no modifiers.
    const juce::Point<float> p ((float) x, (float) y);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &target, &target, juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
}

// Component alpha is kept in 8 bits.
#define EXPECT_ALPHA(component, expected) EXPECT_NEAR ((component).getAlpha(), (expected), 0.5f / 255.0f)

// Painting also moves on state the editor updates while it paints, such as shownLatency, so an
// extra call can change what a test sees.
inline juce::Image paintToImage (juce::Component& c)
{
    // At least 1 x 1, so a component without a size still gives a valid image. It starts
    // transparent, so untouched pixels have alpha 0.
    juce::Image image (juce::Image::ARGB, std::max (1, c.getWidth()), std::max (1, c.getHeight()), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}
