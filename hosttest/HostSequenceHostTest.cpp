// The host-sequence fuzzer on the built VST3 and LV2, loaded through JUCE's hosting as a DAW
// loads them. What these formats cannot reach: the menu's monitoring choices (listening to
// what is removed, the codec preview and what it removes) and A/B, which only the editor's own
// controls reach; the oversampling choices and the true-peak ceiling are reached as a host
// reaches them, through a state that holds them. Parameter changes inside a block split it
// there, as JUCE's hosting has no sample-accurate events to send.
#include "HostedFormats.h"
#include "tests/AllocationCounter.h"
#include "tests/hostfuzz/HostSequence.h"

#include <gtest/gtest.h>

#include <iostream>

namespace
{
using namespace vt::hostfuzz;

#if JUCE_DEBUG
constexpr bool kDebugBuild = true;
#else
constexpr bool kDebugBuild = false;
#endif

class HostedTarget : public Target
{
public:
    HostedTarget (std::unique_ptr<juce::AudioPluginFormat> f, const juce::String& bundle) : format (std::move (f))
    {
        juce::OwnedArray<juce::PluginDescription> types;
        format->findAllTypesForFile (types, bundle);
        if (types.size() == 1)
            description = *types[0];
        isLv2 = description.pluginFormatName == "LV2";
        if (isLv2)
            presetCount = 0; // counted from the instance's programs
        else
            presetFiles = juce::File (VT_VST3_PRESETS_DIR).findChildFiles (juce::File::findFiles, false, "*.vstpreset");
        presetFiles.sort();
        // Keeps the library loaded for the run, as a host's first instance does: each load
        // would set up its thread-local data again.
        juce::String error;
        if (found())
            keeper = format->createInstanceFromDescription (description, 48000.0, 512, error);
    }
    bool found() const { return description.name.isNotEmpty(); }

    Reach reach() const override
    {
        Reach r;
        r.settingsThroughState = r.presets = r.editor = true;
        // An LV2 host tells the plug-in the longest block it will send; a longer one breaks that.
        r.pastPrepared = ! isLv2;
        // While the editor is open, its attachments post a message for each parameter the host
        // changes on the audio thread (a lock, and an allocation where more than eight are
        // pending): a fault left open, which AutomationWithTheEditorOpenAllocatesNothing shows.
        // A Debug build's LV2 wrapper asserts on the host's NaNs, and JUCE's assertion allocates.
        const bool assertsAllocate = isLv2 && kDebugBuild;
        r.countsAllocations = CountAllocations::available() && ! assertsAllocate
                              && (countWithTheEditorOpen || editorShown == nullptr);
        return r;
    }
    void create() override;
    void destroy() override
    {
        editorShown.reset();
        instance.reset();
        parameters.clear();
    }
    void prepare (double rate, int block) override
    {
        const Restoring scope (*this); // an LV2 host makes a new instance and restores the state into it
        instance->prepareToPlay (rate, block);
    }
    void release() override { instance->releaseResources(); }
    long process (juce::AudioBuffer<float>& audio, const std::vector<Change>&) override
    {
        // JUCE's LV2 host queues the note of a changed state that the plug-in sends after a
        // restore (a preparation restores one too) for its own window, growing the queue on the
        // audio thread: the host's allocation, not the plug-in's, in the blocks around one.
        const bool hostQueuesANote = isLv2 && (restoring.load() || hostNoteBlocks.load() > 0);
        if (hostQueuesANote && ! restoring.load())
            --hostNoteBlocks;
        if (! reach().countsAllocations || hostQueuesANote)
        {
            instance->processBlock (audio, midi);
            return 0;
        }
        const CountAllocations counter;
        instance->processBlock (audio, midi);
        return counter.count();
    }
    int parameterCount() const override { return 12; }
    void setParameter (int index, float fraction) override
    {
        parameters[(size_t) index]->setValueNotifyingHost (fraction);
    }
    // The host's own bypass: the "bypass" parameter of a VST3, the "enabled" port of an LV2.
    void setBypass (bool on) override { instance->getBypassParameter()->setValueNotifyingHost (on ? 1.0f : 0.0f); }
    void reset() override { instance->reset(); }
    void setOffline (bool on) override { instance->setNonRealtime (on); }
    juce::MemoryBlock save() override
    {
        juce::MemoryBlock state;
        instance->getStateInformation (state);
        return state;
    }
    void restore (const juce::MemoryBlock& state) override
    {
        const Restoring scope (*this);
        instance->setStateInformation (state.getData(), (int) state.getSize());
        readSettings();
    }
    // An LV2 host's state is its own Turtle around the plug-in's string: the plug-in's part is
    // what a damaged session hands the plug-in (lilv, in JUCE's host, crashes on damaged Turtle).
    juce::MemoryBlock damage (const juce::MemoryBlock& state, uint32_t seed) override
    {
        if (! isLv2)
            return damagedCopy (state, seed);
        auto text = state.toString();
        const juce::String key = juce::String (VT_LV2_URI) + ":StateString> \"";
        const int start = text.indexOf (key);
        if (start < 0)
            return state;
        const int from = start + key.length(), to = text.indexOfChar (from, '"');
        juce::MemoryBlock plugin;
        plugin.fromBase64Encoding (text.substring (from, to));
        text = text.substring (0, from) + damagedCopy (plugin, seed).toBase64Encoding() + text.substring (to);
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }
    void restoreAnother (const juce::XmlElement& xml) override
    {
        const Restoring scope (*this);
        restorePluginState (*instance, xml);
        matchPortsTo (xml);
        readSettings();
    }
    void loadPreset (int index) override;
    void menu (Menu choice, int value) override;
    void editor (int action, int width, int height) override
    {
        const Restoring scope (*this); // the window's own notes to the host
        if (action == 0 && editorShown == nullptr)
            editorShown.reset (instance->createEditorIfNeeded());
        else if (action == 1 && editorShown != nullptr)
            editorShown->setSize (width, height);
        else if (action == 2)
            editorShown.reset();
    }
    // No message loop between steps: counting is off while the editor is open, and JUCE's
    // host dispatching the LV2 editor's messages crashed the test host once (left open, see
    // the report of the host-sequence fuzzer's runs).
    int latency() override { return instance->getLatencySamples(); }
    std::optional<float> heldPeak() override;
    bool truePeakCeiling() override { return truePeak; }
    bool bypassIsTheDelayedInput() override { return true; }
    bool countWithTheEditorOpen = false;

private:
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::PluginDescription description;
    bool isLv2 = false;
    std::unique_ptr<juce::AudioPluginInstance> keeper, instance;
    std::unique_ptr<juce::AudioProcessorEditor> editorShown;
    std::vector<juce::AudioProcessorParameter*> parameters; // the plug-in's twelve, in its order
    juce::Array<juce::File> presetFiles;
    int presetCount = 0;
    juce::MidiBuffer midi;
    bool truePeak = false;
    std::atomic<bool> restoring { false };
    std::atomic<int> hostNoteBlocks { 0 };
    struct Restoring
    {
        explicit Restoring (HostedTarget& t) : target (t) { target.restoring = true; }
        ~Restoring()
        {
            target.hostNoteBlocks = 8;
            target.restoring = false;
        }
        HostedTarget& target;
    };

    // An LV2 host saves its ports' values beside the plug-in's state: a host that restores a
    // state sets them to the state's values too (another's state is handed over as a string).
    void matchPortsTo (const juce::XmlElement& xml)
    {
        static const char* ids[] = { "bypass", "mode", "shape", "drive", "ceiling", "soft",
                                     "low",    "mid",  "high",  "match", "mix",     "out" };
        if (! isLv2)
            return;
        for (size_t i = 0; i < std::size (ids); ++i)
            if (const auto* param = xml.getChildByAttribute ("id", ids[i]))
                parameters[i]->setValueNotifyingHost (
                    parameters[i]->getValueForText (param->getStringAttribute ("value")));
    }

    std::unique_ptr<juce::XmlElement> pluginXml();
    void readSettings()
    {
        const auto xml = pluginXml();
        truePeak = xml != nullptr && xml->getStringAttribute ("truePeakCeiling") == "on";
    }
    float realValue (const char* name) const;
};

void HostedTarget::create()
{
    juce::String error;
    instance = format->createInstanceFromDescription (description, 48000.0, 512, error);
    // An LV2 host lists the parameters by their URIs, beside its "enabled" port: by name here.
    static const char* names[] = { "Bypass", "Mode", "Shape", "Drive", "Ceiling", "Soft",
                                   "Low",    "Mid",  "High",  "Match", "Mix",     "Output" };
    for (const char* name : names)
        for (auto* p : instance->getParameters())
            if (p->getName (100) == name && ! (isLv2 && p == instance->getBypassParameter()))
                parameters.push_back (p);
    jassert (parameters.size() == 12);
    truePeak = false;
}

// As the plug-in holds it: in its steps of 0.1 (an LV2 host writes its own text of the port's
// value, which the plug-in rounds).
float HostedTarget::realValue (const char* name) const
{
    for (auto* p : parameters)
        if (p->getName (100) == name)
            return std::round (p->getText (p->getValue(), 100).getFloatValue() * 10.0f) / 10.0f;
    return 0.0f;
}

std::optional<float> HostedTarget::heldPeak()
{
    auto on = [] (juce::AudioProcessorParameter* p) { return p->getValue() > 0.5f; };
    const bool bypass = on (parameters[0]) || on (instance->getBypassParameter());
    return heldPeakOf (bypass, realValue ("Drive"), realValue ("Ceiling"), on (parameters[9]), realValue ("Mix"),
                       realValue ("Output"));
}

// The plug-in's own XML as the host holds it: the VST3's component chunk, or the LV2 state string.
std::unique_ptr<juce::XmlElement> HostedTarget::pluginXml()
{
    juce::MemoryBlock block;
    if (! isLv2)
        block = vst3ComponentState (*instance);
    else
    {
        juce::MemoryBlock hostState;
        instance->getStateInformation (hostState);
        const auto text = hostState.toString();
        const juce::String key = juce::String (VT_LV2_URI) + ":StateString> \"";
        const int start = text.indexOf (key);
        if (start < 0)
            return {};
        const int from = start + key.length();
        block.fromBase64Encoding (text.substring (from, text.indexOfChar (from, '"')));
    }
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

// A factory preset as each host loads one: a VST3 preset file, an LV2 preset as a program.
void HostedTarget::loadPreset (int index)
{
    const Restoring scope (*this);
    if (isLv2 && instance->getNumPrograms() > 0)
        instance->setCurrentProgram (index % instance->getNumPrograms());
    else if (! isLv2 && ! presetFiles.isEmpty())
    {
        struct LoadPreset : juce::ExtensionsVisitor
        {
            juce::MemoryBlock file;
            void visitVST3Client (const VST3Client& client) override { client.setPreset (file); }
        } visitor;
        presetFiles[index % presetFiles.size()].loadFileAsData (visitor.file);
        instance->getExtensions (visitor);
    }
    readSettings();
}

// The choices a state holds, changed as a host changes them: the state with the choice in it.
void HostedTarget::menu (Menu choice, int value)
{
    auto xml = pluginXml();
    if (xml == nullptr)
        return;
    writeMenuChoice (*xml, choice, value);
    const Restoring scope (*this);
    restorePluginState (*instance, *xml);
    readSettings();
}

struct FormatToFuzz
{
    const char* name;
    std::function<std::unique_ptr<juce::AudioPluginFormat>()> make;
    std::function<juce::String()> bundle;
};

class HostedSequence : public ::testing::TestWithParam<FormatToFuzz>
{
};
} // namespace

// A few hundred cases in the suite; VT_HOST_FUZZ_CASES=100000 for the long run.
TEST_P (HostedSequence, TakesWhateverAHostDoesInAnyOrder)
{
    keepXErrorsNonFatal();
    HostedTarget target (GetParam().make(), GetParam().bundle());
    ASSERT_TRUE (target.found());
    const auto result = fuzz (target, seedToRun (62), casesToRun (200), firstCaseToRun());
    std::cout << GetParam().name << ": " << result.cases << " cases, " << result.steps << " steps, "
              << result.failures.size() << " failed\n";
    EXPECT_TRUE (result.failures.empty()) << joined (result.failures);
}

// The shortest sequences of the faults the fuzzer found in these formats, played again.
TEST_P (HostedSequence, FaultsFoundStayFixed)
{
    using Kind = Step::Kind;
    keepXErrorsNonFatal();
    HostedTarget target (GetParam().make(), GetParam().bundle());
    ASSERT_TRUE (target.found());
    // A block split by a change after its first sample: one sample, then two. JUCE's LV2 wrapper
    // grew its buffer again on the audio thread for the longer second part.
    std::vector<Step> split (2);
    split[0].kind = Kind::prepare;
    split[0].rate = 22050.0;
    split[0].frames = 128;
    split[1].kind = Kind::process;
    split[1].frames = 3;
    split[1].signal = 3;
    split[1].seed = 2153012169u;
    split[1].changes = { { 1, 5, 1.0f } };
    // A second preparation at another rate, which an LV2 host makes with a new instance and the
    // state restored into it before its first block: that block ramped from the new instance's
    // defaults to the state's settings, 6 dB over the ceiling held.
    std::vector<Step> again (4);
    again[0].kind = again[2].kind = Kind::prepare;
    again[0].rate = 11025.0;
    again[0].frames = 256;
    again[2].rate = 16000.0;
    again[2].frames = 441;
    again[1].kind = again[3].kind = Kind::process;
    again[1].frames = 49;
    again[1].signal = again[3].signal = 5;
    again[1].seed = 1455692801u;
    again[1].changes = { { 24, 5, 0.770812f }, { 40, 3, 0.585366f } };
    again[3].frames = 109;
    again[3].seed = 1486767795u;
    warmUp (target);
    for (const auto& steps : { split, again })
    {
        const auto failure = runCase (target, steps);
        EXPECT_FALSE (failure.has_value()) << failure.value_or (Failure {}).what;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Formats, HostedSequence,
    ::testing::Values (FormatToFuzz { "VST3", [] { return std::make_unique<juce::VST3PluginFormat>(); }, vst3Bundle },
                       FormatToFuzz { "LV2", [] { return std::make_unique<juce::LV2PluginFormat>(); },
                                      [] { return juce::String (VT_LV2_BUNDLE); } }),
    [] (const auto& test) { return std::string (test.param.name); });
