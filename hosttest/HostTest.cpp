// Loads the VST3 and LV2 bundles from the build tree through JUCE's hosting classes,
// as a DAW would, and checks what a host sees of the plug-in.
#include "HostedFormats.h"
#include "tests/Material.h"
#include "tests/RunWithTemporaryHome.h"
#include "tests/TruePeakReference.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <thread>

namespace
{
struct ExpectedParameter
{
    const char* name;
    const char* defaultText;
    float defaultValue;
};

const ExpectedParameter kHostOrder[] = {
    { "Bypass", "Active", 0 },    { "Mode", "Full", 0 }, { "Shape", "Symmetric", 1 }, { "Drive", "0.0", 0 },
    { "Ceiling", "-0.3", -0.3f }, { "Soft", "25", 25 },  { "Low", "100", 100 },       { "Mid", "100", 100 },
    { "High", "100", 100 },       { "Match", "On", 1 },  { "Mix", "100.0", 100 },     { "Output", "0.0", 0 },
};

struct Format
{
    const char* name;
    std::function<std::unique_ptr<juce::AudioPluginFormat>()> make;
    juce::String bundle;
    // VST3 hands the host our order and our texts; an LV2 host sorts the parameters by
    // their URIs and formats numbers itself (choices keep their names).
    bool pluginOrderAndTexts;
};

// The parameters that are choices, with their names in order: a host steps them and shows,
// reads and sets them by these names.
struct ExpectedChoice
{
    const char* name;
    juce::StringArray choices;
};

const ExpectedChoice kChoices[] = {
    { "Bypass", { "Active", "Bypass" } },
    { "Mode", { "Full", "Multiband" } },
    { "Shape", { "Triode", "Symmetric" } },
    { "Match", { "Off", "On" } },
};

std::ostream& operator<< (std::ostream& os, const Format& f)
{
    return os << f.name;
}

class HostedPlugin : public ::testing::TestWithParam<Format>
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::OwnedArray<juce::PluginDescription> types;
        format->findAllTypesForFile (types, GetParam().bundle);
        if (types.size() != 1)
        {
            ADD_FAILURE() << "found " << types.size() << " plug-ins in " << GetParam().bundle;
            return {};
        }
        EXPECT_EQ (types[0]->name, "VT Clipper");
        EXPECT_EQ (types[0]->manufacturerName, "Vantrel Audio");
        EXPECT_FALSE (types[0]->isInstrument);

        juce::String error;
        auto instance = format->createInstanceFromDescription (*types[0], 48000.0, 512, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    std::unique_ptr<juce::AudioPluginFormat> format = GetParam().make();
};

// An LV2 host's bypass is the plug-in's "enabled" port, a control of its own beside the
// twelve parameters; a VST3 host's bypass is the plug-in's "bypass" parameter.
bool hostBypassIsAPort (juce::AudioPluginInstance& instance)
{
    return instance.getPluginDescription().pluginFormatName == "LV2";
}

// The plug-in's own parameters, without an LV2 host's "enabled" port.
std::vector<juce::AudioProcessorParameter*> pluginParameters (juce::AudioPluginInstance& instance)
{
    std::vector<juce::AudioProcessorParameter*> result;
    for (auto* p : instance.getParameters())
        if (! (hostBypassIsAPort (instance) && p == instance.getBypassParameter()))
            result.push_back (p);
    return result;
}

juce::AudioProcessorParameter* byName (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* p : pluginParameters (instance))
        if (p->getName (100) == name)
            return p;
    return nullptr;
}

TEST_P (HostedPlugin, ShowsNameParametersAndBuses)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    // No host lists a blank preset: LV2 lists the one program by its name beside the factory
    // presets; JUCE's VST3 wrapper publishes a program list only for more than one program.
    if (juce::String (GetParam().name) == "LV2")
    {
        juce::StringArray names;
        for (int i = 0; i < instance->getNumPrograms(); ++i)
            names.add (instance->getProgramName (i));
        EXPECT_TRUE (names.contains ("Default")) << names.joinIntoString (", ");
    }
    else
        EXPECT_EQ (instance->getNumPrograms(), 0);
    EXPECT_EQ (instance->getName(), "VT Clipper");

    const auto params = pluginParameters (*instance);
    ASSERT_EQ (params.size(), std::size (kHostOrder));
    // No second "Bypass": the host's bypass is the plug-in's own (VST3), or LV2's port.
    ASSERT_NE (instance->getBypassParameter(), nullptr);
    EXPECT_EQ (instance->getBypassParameter()->getName (100), "Bypass");
    if (hostBypassIsAPort (*instance))
        EXPECT_EQ (instance->getParameters().size(), (int) std::size (kHostOrder) + 1);
    else
        EXPECT_EQ (instance->getBypassParameter(), byName (*instance, "Bypass"));
    if (GetParam().pluginOrderAndTexts)
    {
        for (size_t i = 0; i < params.size(); ++i)
        {
            EXPECT_EQ (params[i]->getName (100), kHostOrder[i].name) << i;
            EXPECT_EQ (params[i]->getText (params[i]->getDefaultValue(), 100), kHostOrder[i].defaultText)
                << kHostOrder[i].name;
        }
    }
    else
    {
        for (const auto& e : kHostOrder)
        {
            auto* p = byName (*instance, e.name);
            ASSERT_NE (p, nullptr) << e.name;
            const auto text = p->getText (p->getDefaultValue(), 100);
            if (juce::String (e.defaultText).containsOnly ("-.0123456789"))
                EXPECT_NEAR (text.getFloatValue(), e.defaultValue, 1e-4f) << e.name;
            else
                EXPECT_EQ (text, e.defaultText); // choices keep their names
        }
    }

    EXPECT_EQ (instance->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (instance->getMainBusNumOutputChannels(), 2);

    // An LV2 plug-in's ports are fixed in its manifest: stereo only.
    if (! GetParam().pluginOrderAndTexts)
        return;

    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    EXPECT_TRUE (instance->setBusesLayout (mono));
    EXPECT_EQ (instance->getMainBusNumOutputChannels(), 1);
}

// Runs one block, as a playing host does: LV2 carries parameter changes both ways in
// the atom ports of its run call.
void pump (juce::AudioPluginInstance& instance)
{
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    instance.processBlock (buffer, midi);
}

TEST_P (HostedPlugin, StateRoundTripsThroughTheHost)
{
    auto first = load();
    ASSERT_NE (first, nullptr);
    first->prepareToPlay (48000.0, 512);
    byName (*first, "Mode")->setValueNotifyingHost (1.0f); // Multiband
    byName (*first, "Drive")->setValueNotifyingHost (0.5f); // 4.5 dB
    byName (*first, "Mix")->setValueNotifyingHost (0.25f); // 25 %

    pump (*first);
    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto second = load();
    ASSERT_NE (second, nullptr);
    second->prepareToPlay (48000.0, 512);
    second->setStateInformation (state.getData(), (int) state.getSize());
    pump (*second);
    auto valueOf = [&] (const char* name) { return byName (*second, name)->getValue(); };
    EXPECT_EQ (valueOf ("Mode"), 1.0f);
    EXPECT_NEAR (valueOf ("Drive"), 0.5f, 1e-6f);
    EXPECT_NEAR (valueOf ("Mix"), 0.25f, 1e-6f);
    EXPECT_EQ (valueOf ("Bypass"), 0.0f);
    EXPECT_EQ (valueOf ("Match"), 1.0f);
}

TEST_P (HostedPlugin, ProcessesAudio)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);
    EXPECT_GE (instance->getLatencySamples(), 0);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 20; ++block)
    {
        for (int i = 0; i < 512; ++i)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, 0.5f * std::sin ((float) (block * 512 + i) * 0.05f));
        instance->processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
    }
    instance->releaseResources();
}

// A host prepares for 512 samples and then sends 4,096 at once (outside the formats' contracts,
// but hosts do): no crash, and the audio is what blocks of 512 give, sample for sample.
TEST_P (HostedPlugin, ABlockLargerThanPreparedPlaysAsPreparedOnesDo)
{
    juce::AudioBuffer<float> input (2, 512 + 4096 + 512);
    juce::Random random (48);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (ch, i, 0.9f * std::sin ((float) i * 0.031f) + 0.3f * (random.nextFloat() - 0.5f));

    const auto play = [&] (std::initializer_list<int> blocks)
    {
        auto instance = load();
        EXPECT_NE (instance, nullptr);
        if (instance == nullptr)
            return juce::AudioBuffer<float>();
        byName (*instance, "Drive")->setValueNotifyingHost (0.5f);
        instance->prepareToPlay (48000.0, 512);
        auto audio = input;
        juce::MidiBuffer midi;
        int offset = 0;
        for (int n : blocks)
        {
            juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, offset, n);
            instance->processBlock (view, midi);
            offset += n;
        }
        instance->releaseResources();
        return audio;
    };
    const auto large = play ({ 512, 4096, 512 });
    const auto prepared = play ({ 512, 512, 512, 512, 512, 512, 512, 512, 512, 512 });
    ASSERT_EQ (large.getNumSamples(), prepared.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < large.getNumSamples(); ++i)
            ASSERT_EQ (large.getSample (ch, i), prepared.getSample (ch, i)) << "channel " << ch << ", sample " << i;
}

// Plays full-band noise bursts (every frequency up to the Nyquist rate) and returns the worst
// difference from the input delayed by the reported latency once a fade would be over.
float playAndCompareWithTheDelayedInput (juce::AudioPluginInstance& instance, int expectedLatency = 60)
{
    constexpr int block = 512, blocks = 16;
    juce::AudioBuffer<float> input (2, block * blocks), output (2, block * blocks);
    juce::Random random (17);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (ch, i, (i / 1000) % 3 == 2 ? 0.0f : 1.9f * (random.nextFloat() - 0.5f));

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input, ch, b * block, block);
        instance.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, b * block, buffer, ch, 0, block);
    }

    const int latency = instance.getLatencySamples();
    EXPECT_EQ (latency, expectedLatency);
    float worst = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 4 * block; i + latency < output.getNumSamples(); ++i)
            worst = std::max (worst, std::fabs (output.getSample (ch, i + latency) - input.getSample (ch, i)));
    return worst;
}

// Driven hard, so that anything but a bypass shows.
void driveHard (juce::AudioPluginInstance& instance)
{
    byName (instance, "Drive")->setValueNotifyingHost (1.0f);
}

// Also at the true-peak ceiling's latency.
TEST_P (HostedPlugin, HostBypassGivesTheLatencyAlignedInput)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (bool truePeak : { false, true })
        {
            SCOPED_TRACE (juce::String (rate) + (truePeak ? ", true peak" : ""));
            auto instance = load();
            ASSERT_NE (instance, nullptr);
            juce::XmlElement state ("VTClipper");
            if (truePeak)
                state.setAttribute ("truePeakCeiling", "on");
            ASSERT_TRUE (restorePluginState (*instance, state));
            instance->prepareToPlay (rate, 512);
            driveHard (*instance);
            pump (*instance);
            // The true-peak limiter's look-ahead is 0.5 ms.
            const int latency = 60 + (truePeak ? 145 + 64 + 1 + (int) std::lround (rate * 0.0005) : 0);
            EXPECT_GT (playAndCompareWithTheDelayedInput (*instance, latency), 0.05f); // clipping

            instance->getBypassParameter()->setValueNotifyingHost (1.0f);
            pump (*instance);
            EXPECT_EQ (playAndCompareWithTheDelayedInput (*instance, latency), 0.0f); // bit for bit
            instance->releaseResources();
        }
}

// The editor's BYPASS button and automation set "bypass" while the host's own bypass stays
// off: the host must not undo it on its next run.
TEST_P (HostedPlugin, BypassParameterWorksWhileTheHostBypassIsOff)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);
    driveHard (*instance);
    auto* bypass = byName (*instance, "Bypass");
    ASSERT_NE (bypass, nullptr);
    bypass->setValueNotifyingHost (1.0f);
    pump (*instance);

    EXPECT_EQ (playAndCompareWithTheDelayedInput (*instance), 0.0f);
    EXPECT_EQ (bypass->getValue(), 1.0f);
    if (hostBypassIsAPort (*instance))
    {
        EXPECT_EQ (instance->getBypassParameter()->getValue(), 0.0f);
    }
    instance->releaseResources();
}

// A generic editor shows a choice as a menu of its names, and a host that sets one by its
// name (automation lanes, control surfaces, text entry) sets that choice: Bypass by "Bypass"
// bypasses.
TEST_P (HostedPlugin, ChoicesAreSteppedAndSetByTheirNames)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);
    for (const auto& e : kChoices)
    {
        SCOPED_TRACE (e.name);
        auto* p = byName (*instance, e.name);
        ASSERT_NE (p, nullptr);
        EXPECT_TRUE (p->isDiscrete());
        EXPECT_EQ (p->getNumSteps(), e.choices.size());
        juce::StringArray steps;
        for (int i = 0; i < e.choices.size(); ++i)
            steps.add (p->getText ((float) i / (float) (e.choices.size() - 1), 100));
        EXPECT_EQ (steps.joinIntoString ("|"), e.choices.joinIntoString ("|"));
        // JUCE's LV2 hosting lists them too (its VST3 hosting lists no plug-in's).
        if (juce::String (GetParam().name) == "LV2")
        {
            EXPECT_EQ (p->getAllValueStrings().joinIntoString ("|"), e.choices.joinIntoString ("|"));
        }
        for (const auto& choice : e.choices)
            EXPECT_EQ (p->getText (p->getValueForText (choice), 100), choice);
    }

    driveHard (*instance);
    auto* bypass = byName (*instance, "Bypass");
    ASSERT_NE (bypass, nullptr);
    bypass->setValueNotifyingHost (bypass->getValueForText ("Active"));
    pump (*instance);
    EXPECT_GT (playAndCompareWithTheDelayedInput (*instance), 0.05f); // clipping
    bypass->setValueNotifyingHost (bypass->getValueForText ("Bypass"));
    pump (*instance);
    EXPECT_EQ (bypass->getValue(), 1.0f);
    EXPECT_EQ (playAndCompareWithTheDelayedInput (*instance), 0.0f); // bit for bit
    instance->releaseResources();
}

// Opens the editor in a window the way a DAW does, plays audio on another thread while the
// editor's timers run, closes it, ten times over.
TEST_P (HostedPlugin, EditorOpensAndClosesWhileAudioPlays)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);
    ASSERT_TRUE (instance->hasEditor());

    // Under ThreadSanitizer every round is many times slower; two still open and close the
    // editor while audio plays, which is what a race would need.
#if VT_UNDER_THREAD_SANITIZER
    constexpr int rounds = 2;
#else
    constexpr int rounds = 10;
#endif
    for (int round = 0; round < rounds; ++round)
    {
        std::atomic<bool> playing { true };
        std::thread audio (
            [&]
            {
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;
            int block = 0;
            while (playing)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 512; ++i)
                        buffer.setSample (ch, i, 0.9f * std::sin ((float) (block * 512 + i) * 0.01f));
                instance->processBlock (buffer, midi);
                ++block;
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        });

        {
            keepXErrorsNonFatal();
            std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            keepXErrorsNonFatal();
            juce::DocumentWindow window ("VT Clipper", juce::Colours::black, 0);
            window.setContentNonOwned (editor.get(), true);
            window.setVisible (true);
            keepXErrorsNonFatal();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (800);
            EXPECT_EQ (editor->getWidth(), 1112) << "round " << round;
            EXPECT_EQ (editor->getHeight(), 564) << "round " << round;
            // JUCE's XEmbed hosting (the LV2 editor's embedding on the host side) answers a
            // ConfigureNotify with an unguarded asynchronous call into itself; let those run
            // before the embedding goes, as a host's message loop would.
            window.setVisible (false);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
            keepXErrorsNonFatal();
            window.clearContentComponent();
            editor.reset();
            keepXErrorsNonFatal();
        }

        playing = false;
        audio.join();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }
    instance->releaseResources();
}

// A host on a high-resolution screen scales the editor (JUCE's hosting passes it on as VST3's
// content scale and LV2's ui:scaleFactor): the window is that much larger on top of the user's
// size (100 %: the tests' home holds no window-size file).
TEST_P (HostedPlugin, HostScaleEnlargesTheEditor)
{
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);
    keepXErrorsNonFatal();
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    juce::DocumentWindow window ("VT Clipper", juce::Colours::black, 0);
    window.setContentNonOwned (editor.get(), true);
    window.setVisible (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (400);
    EXPECT_EQ (editor->getWidth(), 1112);
    EXPECT_EQ (editor->getHeight(), 564);
    editor->setScaleFactor (2.0f);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (400);
    EXPECT_EQ (editor->getWidth(), 2224);
    EXPECT_EQ (editor->getHeight(), 1128);
    window.setVisible (false);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    window.clearContentComponent();
    editor.reset();
    instance->releaseResources();
}

juce::AudioBuffer<float> playBlocks (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input)
{
    constexpr int block = 512;
    auto output = input;
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (int offset = 0; offset + block <= input.getNumSamples(); offset += block)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input, ch, offset, block);
        instance.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, offset, buffer, ch, 0, block);
    }
    return output;
}

// The plug-in's state with these attributes and these parameters' values.
juce::XmlElement clipperState (std::initializer_list<std::pair<const char*, const char*>> attributes,
                               std::initializer_list<std::pair<const char*, const char*>> parameters)
{
    juce::XmlElement state ("VTClipper");
    for (const auto& [name, value] : attributes)
        state.setAttribute (name, value);
    for (const auto& [id, value] : parameters)
    {
        auto* param = state.createNewChildElement ("PARAM");
        param->setAttribute ("id", id);
        param->setAttribute ("value", value);
    }
    return state;
}

// The input played through the instance prepared at this rate, live or offline, with room for
// its latency: what comes out after the latency, as long as the input.
juce::AudioBuffer<float> playAfterLatency (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input,
                                           double rate, bool offline, int& latency)
{
    instance.prepareToPlay (rate, 512);
    pump (instance);
    latency = instance.getLatencySamples();
    instance.setNonRealtime (offline);
    const int n = input.getNumSamples();
    juce::AudioBuffer<float> padded (2, n + latency + 512);
    padded.clear();
    for (int ch = 0; ch < 2; ++ch)
        padded.copyFrom (ch, 0, input, ch, 0, n);
    const auto out = playBlocks (instance, padded);
    juce::AudioBuffer<float> aligned (2, n);
    for (int ch = 0; ch < 2; ++ch)
        aligned.copyFrom (ch, 0, out, ch, latency, n);
    return aligned;
}

// A saved state with bounces at 16x, through the real wrappers: the latency is the 16x path's
// from then on, the live sound is the as-heard sound later by the difference, bit for bit, and
// when the host says it renders offline (VST3's process mode, LV2's free-wheeling port, per
// block) the plug-in renders another, cleaner clip that still holds the ceiling.
TEST_P (HostedPlugin, BouncesAtTheOfflineOversamplingOfItsState)
{
    auto asHeard = load();
    auto bouncing = load();
    ASSERT_NE (asHeard, nullptr);
    ASSERT_NE (bouncing, nullptr);
    ASSERT_TRUE (restorePluginState (*bouncing, juce::XmlElement ("VTClipper")));
    auto xml = juce::XmlElement ("VTClipper");
    xml.setAttribute ("offlineOversampling", "16");
    ASSERT_TRUE (restorePluginState (*bouncing, xml));

    juce::AudioBuffer<float> input (2, 512 * 24);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (ch, i,
                             0.5f * std::sin ((float) i * 2.0f * juce::MathConstants<float>::pi * 2500.0f / 48000.0f));
    for (auto* instance : { asHeard.get(), bouncing.get() })
    {
        instance->prepareToPlay (48000.0, 512);
        driveHard (*instance);
        byName (*instance, "Match")->setValueNotifyingHost (0.0f); // off: the ceiling is the output's
        pump (*instance);
    }
    EXPECT_EQ (asHeard->getLatencySamples(), 60);
    const int latency = bouncing->getLatencySamples();
    EXPECT_EQ (latency, 204);

    const auto heard = playBlocks (*asHeard, input);
    const auto live = playBlocks (*bouncing, input);
    const int delay = latency - 60;
    float worst = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i + delay < input.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (live.getSample (ch, i + delay) - heard.getSample (ch, i)));
    EXPECT_EQ (worst, 0.0f);

    bouncing->setNonRealtime (true);
    const auto offline = playBlocks (*bouncing, input);
    bouncing->setNonRealtime (false);
    EXPECT_EQ (bouncing->getLatencySamples(), latency);
    float apart = 0.0f;
    for (int i = 0; i < input.getNumSamples(); ++i)
        apart = std::max (apart, std::abs (offline.getSample (0, i) - live.getSample (0, i)));
    EXPECT_GT (apart, 0.01f);
    EXPECT_LE (offline.getMagnitude (0, input.getNumSamples()), juce::Decibels::decibelsToGain (-0.3f) + 1e-6f);
}

// A saved state that plays live at 16x, through the real wrappers, at the rates masters are made
// at: the latency is the 16x path's, what plays in real time is the render tool's
// --oversampling 16 render of the same input and settings after the latency, and a bounce at
// 16x is the same, sample for sample. With both choices at 16, a bounce from the same start is
// what plays.
TEST_P (HostedPlugin, PlaysLiveAtTheLiveOversamplingOfItsState)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        juce::XmlElement live ("VTClipper"), bounce ("VTClipper"), both ("VTClipper");
        live.setAttribute ("liveOversampling", "16");
        bounce.setAttribute ("offlineOversampling", "16");
        both.setAttribute ("liveOversampling", "16");
        both.setAttribute ("offlineOversampling", "16");
        struct Played
        {
            const juce::XmlElement* state;
            bool offline;
        };
        const Played plays[] { { &live, false }, { &bounce, true }, { &both, false }, { &both, true } };
        juce::AudioBuffer<float> input (2, 512 * 24);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                input.setSample (ch, i, 0.5f * std::sin ((float) (i * 2.0 * M_PI * 5000.0 / rate)));
        std::vector<juce::AudioBuffer<float>> outputs;
        int latency = -1;
        for (const auto& play : plays)
        {
            auto instance = load();
            ASSERT_NE (instance, nullptr);
            ASSERT_TRUE (restorePluginState (*instance, *play.state));
            instance->prepareToPlay (rate, 512);
            driveHard (*instance);
            byName (*instance, "Match")->setValueNotifyingHost (0.0f);
            pump (*instance);
            if (latency < 0)
                latency = instance->getLatencySamples();
            EXPECT_EQ (instance->getLatencySamples(), latency);
            instance->setNonRealtime (play.offline);
            outputs.push_back (playBlocks (*instance, input));
        }
        if (juce::exactlyEqual (rate, 48000.0))
        {
            EXPECT_EQ (latency, 204);
        }
        // driveHard: drive at its top, 18 dB; match off; the rest at the defaults.
        const auto tool = toolRender (input, rate, { "drive=18", "match=Off", "--oversampling", "16" });
        ASSERT_EQ (tool.getNumSamples(), input.getNumSamples());
        float fromTool = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i + latency < input.getNumSamples(); ++i)
                fromTool = std::max (fromTool,
                                     std::abs (outputs[0].getSample (ch, i + latency) - tool.getSample (ch, i)));
        EXPECT_LE (fromTool, 1e-6f);
        for (size_t k = 1; k < outputs.size(); ++k)
        {
            float worst = 0.0f;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < input.getNumSamples(); ++i)
                    worst = std::max (worst, std::abs (outputs[k].getSample (ch, i) - outputs[0].getSample (ch, i)));
            EXPECT_EQ (worst, 0.0f) << "play " << k;
        }
        EXPECT_GT (outputs[0].getMagnitude (0, input.getNumSamples()), 0.1f);
    }
}

// A state with the true-peak ceiling on, through the real wrappers, on loud material from real
// recordings (drive 9 into a -1 dB ceiling, match off) at the rates masters are made at, live
// at 4x and 16x, in real time and rendered offline: the output's true peak, rebuilt at 16x,
// stays within 0.05 dB of the ceiling, and what plays is the render tool's --true-peak render
// after the latency. Garbage in the attribute is the sample-peak ceiling.
TEST_P (HostedPlugin, HoldsTheTruePeakWithTheTruePeakCeilingOfItsState)
{
    for (const double rate : { 44100.0, 48000.0 })
        for (const int live : { 4, 16 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, live " + juce::String (live) + "x");
            const auto input = loudMaterial (rate, 1.5);
            ASSERT_GT (input.getNumSamples(), 0) << "no material";
            const int n = input.getNumSamples();
            auto state = clipperState ({ { "truePeakCeiling", "on" } },
                                       { { "drive", "9" }, { "ceiling", "-1" }, { "match", "0" } });
            if (live > 4)
                state.setAttribute ("liveOversampling", juce::String (live));
            const auto tool = toolRender (input, rate,
                                          { "drive=9", "ceiling=-1", "match=Off", "--true-peak", "-1", "--oversampling",
                                            juce::String (live) });
            ASSERT_EQ (tool.getNumSamples(), n);
            for (const bool offline : { false, true })
            {
                SCOPED_TRACE (offline ? "offline" : "real time");
                auto instance = load();
                ASSERT_NE (instance, nullptr);
                ASSERT_TRUE (restorePluginState (*instance, state));
                int latency = 0;
                const auto aligned = playAfterLatency (*instance, input, rate, offline, latency);
                float fromTool = 0.0f;
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < n; ++i)
                        fromTool = std::max (fromTool, std::abs (aligned.getSample (ch, i) - tool.getSample (ch, i)));
                EXPECT_LE (fromTool, 1e-6f);
                EXPECT_LE (reference::truePeak16xDb (aligned, 64), -1.0 + 0.05);
            }
        }

    auto instance = load();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);
    pump (*instance);
    const int plain = instance->getLatencySamples();
    EXPECT_EQ (plain, 60);
    juce::XmlElement garbage ("VTClipper");
    garbage.setAttribute ("truePeakCeiling", "yes");
    ASSERT_TRUE (restorePluginState (*instance, garbage));
    pump (*instance);
    EXPECT_EQ (instance->getLatencySamples(), plain);
}

namespace
{
// The plug-in's own state as a hosted instance holds it.
std::unique_ptr<juce::XmlElement> pluginStateXml (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock block;
    if (instance.getPluginDescription().pluginFormatName == "VST3")
        block = vst3ComponentState (instance);
    else
    {
        juce::MemoryBlock hostState;
        instance.getStateInformation (hostState);
        const auto text = hostState.toString();
        const juce::String key = juce::String (VT_LV2_URI) + ":StateString> \"";
        const int from = text.indexOf (key) + key.length();
        block.fromBase64Encoding (text.substring (from, text.indexOfChar (from, '"')));
    }
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

} // namespace

// Every factory preset through the format's own route: LV2 hosts list the bundle's pset:Presets
// (JUCE's hosting as programs) and restore them through the LV2 state; VST3 hosts load the
// .vstpreset files. What the plug-in then holds is the preset's data.
TEST_P (HostedPlugin, FactoryPresetsRestoreThroughTheFormatsOwnRoute)
{
    const auto presets = factoryPresetSettings();
    ASSERT_GE (presets.size(), 8u);
    for (const auto& [name, values] : presets)
    {
        SCOPED_TRACE (name);
        auto instance = load();
        ASSERT_NE (instance, nullptr);
        instance->prepareToPlay (48000.0, 512);
        if (juce::String (GetParam().name) == "LV2")
        {
            int index = -1;
            for (int i = 0; i < instance->getNumPrograms(); ++i)
                if (instance->getProgramName (i) == name)
                    index = i;
            ASSERT_GE (index, 0) << "not listed";
            instance->setCurrentProgram (index);
        }
        else
        {
            juce::MemoryBlock file;
            ASSERT_TRUE (juce::File (VT_VST3_PRESETS_DIR).getChildFile (name + ".vstpreset").loadFileAsData (file));
            struct LoadPreset : juce::ExtensionsVisitor
            {
                juce::MemoryBlock file;
                bool loaded = false;
                void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (file); }
            } visitor;
            visitor.file = file;
            instance->getExtensions (visitor);
            ASSERT_TRUE (visitor.loaded);
        }
        pump (*instance);
        const auto state = pluginStateXml (*instance);
        ASSERT_NE (state, nullptr);
        expectPresetValues (*state, values);
    }
}

// The stereo choices of a state play in the format as in the render tool: mid and side with
// the side 6 dB less and the bands linked, Multiband, at the tool's render to 1e-6, the latency
// the plug-in's plain one; the state the instance then saves holds them.
TEST_P (HostedPlugin, PlaysTheStereoChoicesOfItsState)
{
    const double rate = 48000.0;
    const auto input = loudMaterial (rate, 1.5);
    ASSERT_GT (input.getNumSamples(), 0) << "no material";
    const int n = input.getNumSamples();
    const auto state = clipperState ({ { "channels", "MS" }, { "sideDrive", "-6" }, { "linkedBands", "on" } },
                                     { { "drive", "9" }, { "ceiling", "-1" }, { "match", "0" }, { "mode", "1" } });
    const auto tool = toolRender (input, rate,
                                  { "drive=9", "ceiling=-1", "match=Off", "mode=Multiband", "channels=MS",
                                    "side-drive=-6", "bands=Linked" });
    ASSERT_EQ (tool.getNumSamples(), n);
    auto instance = load();
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (restorePluginState (*instance, state));
    int latency = 0;
    const auto aligned = playAfterLatency (*instance, input, rate, false, latency);
    EXPECT_EQ (latency, 60);
    float fromTool = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            fromTool = std::max (fromTool, std::abs (aligned.getSample (ch, i) - tool.getSample (ch, i)));
    EXPECT_LE (fromTool, 1e-6f);
    const auto saved = pluginStateXml (*instance);
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getStringAttribute ("channels"), "MS");
    EXPECT_EQ (saved->getStringAttribute ("sideDrive"), "-6");
    EXPECT_EQ (saved->getStringAttribute ("linkedBands"), "on");
}

// An LV2 host's bypass is the "enabled" port (on by default, not a parameter on the GUI);
// "bypass" stays an ordinary parameter that the editor and automation own.
TEST (LV2Bundle, DeclaresTheEnabledPortBesideTheBypassParameter)
{
    const auto ttl = juce::File (VT_LV2_BUNDLE).getChildFile ("dsp.ttl").loadFileAsString();
    ASSERT_TRUE (ttl.isNotEmpty());
    const auto port = ttl.fromFirstOccurrenceOf ("lv2:designation lv2:enabled ;", false, false)
                          .upToFirstOccurrenceOf ("]", false, false);
    ASSERT_TRUE (port.isNotEmpty());
    EXPECT_TRUE (port.contains ("lv2:symbol \"enabled\""));
    EXPECT_TRUE (port.contains ("lv2:default 1.0"));
    EXPECT_TRUE (port.contains ("lv2:toggled"));
    EXPECT_TRUE (port.contains ("pprop:notOnGUI"));
    EXPECT_EQ (ttl.indexOf ("lv2:designation lv2:enabled"), ttl.lastIndexOf ("lv2:designation lv2:enabled"));
    EXPECT_TRUE (ttl.contains ("plug:bypass"));
    // Choices are named by their scale points.
    for (const char* name : { "Active", "Bypass", "Full", "Multiband", "Triode", "Symmetric", "Off", "On" })
        EXPECT_TRUE (ttl.contains ("rdfs:label \"" + juce::String (name) + "\" ;\n\t\trdf:value")) << name;
}

// What an LV2 host lists and files: a named preset, the plug-in's class, a mailto: address.
TEST (LV2Bundle, NamesItsPresetClassAndMaintainer)
{
    const auto bundle = juce::File (VT_LV2_BUNDLE);
    const auto manifest = bundle.getChildFile ("manifest.ttl").loadFileAsString();
    const auto preset = manifest.fromFirstOccurrenceOf ("a pset:Preset ;", false, false)
                            .upToFirstOccurrenceOf (" .", false, false);
    EXPECT_TRUE (preset.contains ("rdfs:label \"Default\"")) << manifest;

    const auto dsp = bundle.getChildFile ("dsp.ttl").loadFileAsString();
    EXPECT_TRUE (dsp.contains ("\ta lv2:Plugin, lv2:DynamicsPlugin ;")) << dsp.substring (0, 2000);
    EXPECT_TRUE (dsp.contains ("foaf:mbox <mailto:support@vantrel.audio>"));
    EXPECT_TRUE (dsp.contains ("foaf:homepage <https://vantrel.audio>"));
    EXPECT_FALSE (dsp.contains ("foaf:mbox <>"));
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedPlugin,
                          ::testing::Values (Format { "VST3", [] { return std::make_unique<juce::VST3PluginFormat>(); },
                                                      vst3Bundle(), true },
                                             Format { "LV2", [] { return std::make_unique<juce::LV2PluginFormat>(); },
                                                      juce::String (VT_LV2_BUNDLE), false }),
                          [] (const auto& test) { return std::string (test.param.name); });
} // namespace

int main (int argc, char** argv)
{
    // Also keeps installed copies of the plug-in out of the host's view, so the build
    // tree's bundles are the ones under test.
    return runTestsWithTemporaryHome (argc, argv, "vt-host-home");
}
