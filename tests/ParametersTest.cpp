/*
 * Checks what a host can read from or set on a ClipperProcessor without any audio being processed:
 * its parameters, fixed properties, bus layouts and embedded logo. The expected parameter table is
 * walked in step with the processor's own list, so position counts as well as content. Each test
 * that needs a processor builds its own, so a value or layout changed in one test cannot reach
 * another.
 */
#include "Processor/ClipperProcessor.h"

#include "BinaryData.h"

#include <gtest/gtest.h>

namespace
{
// One row of the parameter table. Numbers are in the parameter's own units, not the host's 0 to 1.
struct Expected
{
    const char* id;
    const char* name;
    bool isChoice;
    // For a choice these describe the item index: 0 to 1 in steps of 1 covers two items, and
    // defaultValue is the index of the default one, so "shape" with 1 starts on "Symmetric".
    float start, end, step, skew, defaultValue;
    const char* label;
    const char* defaultText;
    juce::StringArray choices;
};

// In host order.
const std::vector<Expected>& expectedParameters()
{
    // Row order is part of the expectation: a parameter added, removed or moved in the processor
    // needs the same change here. Being static, the table outlives the call, so the returned
    // reference stays valid.
    static const std::vector<Expected> table {
        { "bypass", "Bypass", true, 0, 1, 1, 1, 0, "", "Active", { "Active", "Bypass" } },
        { "mode", "Mode", true, 0, 1, 1, 1, 0, "", "Full", { "Full", "Multiband" } },
        { "shape", "Shape", true, 0, 1, 1, 1, 1, "", "Symmetric", { "Triode", "Symmetric" } },
        { "drive", "Drive", false, 0, 18, 0.1f, 0.5f, 0, "dB", "0.0", {} },
        { "ceiling", "Ceiling", false, -24, 0, 0.1f, 1, -0.3f, "dB", "-0.3", {} },
        { "soft", "Soft", false, 0, 100, 1, 1, 25, "%", "25", {} },
        { "low", "Low", false, 0, 200, 1, 1, 100, "%", "100", {} },
        { "mid", "Mid", false, 0, 200, 1, 1, 100, "%", "100", {} },
        { "high", "High", false, 0, 200, 1, 1, 100, "%", "100", {} },
        { "match", "Match", true, 0, 1, 1, 1, 1, "", "On", { "Off", "On" } },
        { "mix", "Mix", false, 0, 100, 0.1f, 1, 100, "%", "100.0", {} },
        { "out", "Output", false, -24, 12, 0.1f, 1, 0, "dB", "0.0", {} },
    };
    return table;
}
} // namespace

TEST (Parameters, TableInHostOrder)
{
    ClipperProcessor processor;
    const auto& params = processor.getParameters();
    const auto& expected = expectedParameters();
    // Fatal, because the loop below indexes params by the table's length and would run past the
    // end of a shorter list.
    ASSERT_EQ (params.size(), (int) expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& e = expected[i];
        SCOPED_TRACE (e.id);
        // The host's list holds base class pointers; the ID, version hint and range are only
        // reachable through the ranged type.
        auto* withId = dynamic_cast<juce::RangedAudioParameter*> (params[(int) i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->getParameterID(), e.id);
        EXPECT_EQ (withId->getVersionHint(), 1);
        EXPECT_EQ (withId->getName (100), e.name);
        EXPECT_EQ (withId->getLabel(), e.label);
        EXPECT_TRUE (withId->isAutomatable());
        EXPECT_FALSE (withId->isMetaParameter());
        // getText takes the normalised 0 to 1 value, which is also what getDefaultValue returns,
        // so no conversion is needed here.
        EXPECT_EQ (withId->getText (withId->getDefaultValue(), 1024), e.defaultText);
        // Compares pointers: the host's list and the state tree must hold the very same object,
        // not two that look alike.
        EXPECT_EQ (withId, processor.apvts.getParameter (e.id));

        const auto& range = withId->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, e.start);
        EXPECT_FLOAT_EQ (range.end, e.end);
        EXPECT_FLOAT_EQ (range.interval, e.step);
        EXPECT_FLOAT_EQ (range.skew, e.skew);
        EXPECT_FALSE (range.symmetricSkew);
        // Defaults are snapped to the step from the range start (-0.3 is -24 + 237 x 0.1).
        EXPECT_NEAR (range.convertFrom0to1 (withId->getDefaultValue()), e.defaultValue, 1e-5f);
        // The raw value is in real units, so it is compared with defaultValue unconverted, on a
        // processor where nothing has been set yet.
        EXPECT_NEAR (processor.apvts.getRawParameterValue (e.id)->load(), e.defaultValue, 1e-5f);

        if (e.isChoice)
        {
            auto* choice = dynamic_cast<juce::AudioParameterChoice*> (withId);
            ASSERT_NE (choice, nullptr);
            EXPECT_EQ (choice->choices, e.choices);
        }
        else
        {
            EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (withId), nullptr);
        }
    }
}

TEST (Parameters, DriveSkewGivesTheLowerEndMoreTravel)
{
    ClipperProcessor processor;
    auto* drive = processor.apvts.getParameter ("drive");
    // A skew of 0.5 squares the position: 0.5 x 0.5 = 0.25, and 0.25 x 18 dB = 4.5 dB, so half the
    // travel covers the lowest quarter of the range.
    EXPECT_NEAR (drive->convertFrom0to1 (0.5f), 4.5f, 1e-5f);
    EXPECT_FLOAT_EQ (drive->convertFrom0to1 (1.0f), 18.0f);
    EXPECT_FLOAT_EQ (drive->convertFrom0to1 (0.0f), 0.0f);
}

TEST (Parameters, ValuesSnapToTheStep)
{
    ClipperProcessor processor;
    struct Case
    {
        const char* id;
        float asked, snapped;
        const char* text;
    };
    // Steps count from the range start, not from zero: -12.34 lies 116.6 steps of 0.1 above -24,
    // which rounds to 117 and gives -12.3.
    const Case cases[] = {
        { "drive", 4.56f, 4.6f, "4.6" },  { "ceiling", -3.04f, -3.0f, "-3.0" }, { "soft", 33.4f, 33.0f, "33" },
        { "low", 150.6f, 151.0f, "151" }, { "mix", 49.96f, 50.0f, "50.0" },     { "out", -12.34f, -12.3f, "-12.3" },
    };
    for (const auto& c : cases)
    {
        auto* p = processor.apvts.getParameter (c.id);
        // Goes through 0 to 1 and back as a host's change does, so the rounding of that trip is
        // covered too.
        p->setValueNotifyingHost (p->convertTo0to1 (c.asked));
        EXPECT_NEAR (processor.apvts.getRawParameterValue (c.id)->load(), c.snapped, 1e-4f) << c.id;
        EXPECT_EQ (p->getCurrentValueAsText(), c.text) << c.id;
    }
}

TEST (Processor, FixedAnswers)
{
    ClipperProcessor processor;
    EXPECT_EQ (processor.getName(), "VT Clipper");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    // Hands the host the plug-in's own "bypass" parameter, the same object as in the state tree.
    EXPECT_EQ (processor.getBypassParameter(), processor.apvts.getParameter ("bypass"));

    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    // An index outside the single program must leave the selection at 0.
    processor.setCurrentProgram (3);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Default"); // hosts list it as a preset: never blank
    EXPECT_EQ (processor.getProgramName (5), "Default");
    processor.changeProgramName (0, "Mine");
    EXPECT_EQ (processor.getProgramName (0), "Default");

    // Fatal, since the getBus results below are dereferenced. The flag is true for inputs, false
    // for outputs.
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 2);
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabled());
    EXPECT_TRUE (processor.getBus (false, 0)->isEnabled());
}

TEST (Processor, BusLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool supported;
        const char* what;
    };
    const Case cases[] = {
        { Set::mono(), Set::mono(), true, "mono to mono" },
        { Set::stereo(), Set::stereo(), true, "stereo to stereo" },
        { Set::mono(), Set::stereo(), false, "mono to stereo" },
        { Set::stereo(), Set::mono(), false, "stereo to mono" },
        { Set::create5point1(), Set::create5point1(), false, "5.1 to 5.1" },
        { Set::disabled(), Set::stereo(), false, "no input" },
        { Set::stereo(), Set::disabled(), false, "no output" },
        { Set::disabled(), Set::disabled(), false, "nothing" },
    };

    ClipperProcessor processor;
    for (const auto& c : cases)
    {
        // A disabled set still adds a bus, one with no channels; a layout lacking the bus
        // altogether is a different case, tested after the loop.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.supported) << c.what;
    }

    juce::AudioProcessor::BusesLayout noInputBus;
    noInputBus.outputBuses.add (Set::stereo());
    EXPECT_FALSE (processor.checkBusesLayoutSupported (noInputBus));

    // Hosts switch a stereo instance to mono and back.
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (Set::mono());
    mono.outputBuses.add (Set::mono());
    // Unlike the checks above, which only ask, this applies the layout, so the channel count read
    // next must follow it.
    EXPECT_TRUE (processor.setBusesLayout (mono));
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 1);
}

TEST (Processor, EmbedsTheLogo)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource ("logo_png", size);
    ASSERT_NE (data, nullptr);
    EXPECT_EQ (juce::String (BinaryData::getNamedResourceOriginalFilename ("logo_png")), "logo.png");
    // The lookup needs the full resource name, extension included. This call may overwrite size,
    // which is why the decoding below uses logo_pngSize.
    EXPECT_EQ (BinaryData::getNamedResource ("logo", size), nullptr);

    const auto image = juce::ImageFileFormat::loadFrom (BinaryData::logo_png, (size_t) BinaryData::logo_pngSize);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 360);
    EXPECT_EQ (image.getHeight(), 360);
    EXPECT_TRUE (image.hasAlphaChannel());
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0); // a transparent corner
}
