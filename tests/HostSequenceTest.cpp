// The host-sequence fuzzer on the processor itself, the way the plug-in wrappers call it: every
// step the fuzzer has, the menu's choices, presets, A/B and the editor among them. And the
// fuzzer's own proof that it can fail: faults planted in a target are found and shrunk.
#include "AllocationCounter.h"
#include "Processor/ClipperProcessor.h"
#include "Processor/presets/Presets.h"
#include "hostfuzz/HostSequence.h"

#include <gtest/gtest.h>

#include <iostream>

namespace
{
using namespace vt::hostfuzz;

class ProcessorTarget : public Target
{
public:
    Reach reach() const override
    {
        Reach r;
        r.menu = r.settingsThroughState = r.presets = r.compare = r.editor = true;
        r.countsAllocations = CountAllocations::available();
        return r;
    }
    void create() override { processor = std::make_unique<ClipperProcessor>(); }
    void destroy() override
    {
        editorShown.reset();
        processor.reset();
    }
    void prepare (double rate, int block) override
    {
        processor->setRateAndBufferSizeDetails (rate, block);
        processor->prepareToPlay (rate, block);
    }
    void release() override { processor->releaseResources(); }
    // Under the callback lock, as the plug-in wrappers hold it while they process.
    long process (juce::AudioBuffer<float>& audio, const std::vector<Change>&) override
    {
        const juce::ScopedLock lock (processor->getCallbackLock());
        if (! reach().countsAllocations)
        {
            processor->processBlock (audio, midi);
            return 0;
        }
        const CountAllocations counter;
        processor->processBlock (audio, midi);
        return counter.count();
    }
    int parameterCount() const override { return ClipperProcessor().getParameters().size(); }
    void setParameter (int index, float fraction) override
    {
        processor->getParameters()[index]->setValueNotifyingHost (fraction);
    }
    void setBypass (bool on) override { processor->getBypassParameter()->setValueNotifyingHost (on ? 1.0f : 0.0f); }
    void reset() override
    {
        const juce::ScopedLock lock (processor->getCallbackLock());
        processor->reset();
    }
    void setOffline (bool on) override { processor->setNonRealtime (on); }
    juce::MemoryBlock save() override
    {
        juce::MemoryBlock state;
        processor->getStateInformation (state);
        return state;
    }
    void restore (const juce::MemoryBlock& state) override
    {
        processor->setStateInformation (state.getData(), (int) state.getSize());
    }
    void restoreAnother (const juce::XmlElement& xml) override
    {
        juce::MemoryBlock state;
        juce::AudioProcessor::copyXmlToBinary (xml, state);
        restore (state);
    }
    void loadPreset (int index) override
    {
        const auto& presets = vt::presets::factoryPresets();
        const auto& preset = presets[(size_t) index % presets.size()];
        juce::String error;
        if (auto xml = vt::presets::presetState (preset, *processor, error))
            processor->applySound (*xml, preset.name);
    }
    void compare (int action) override
    {
        if (action < 2)
            processor->sounds().compareWith (action);
        else
            processor->sounds().copyAToB();
    }
    void menu (Menu choice, int value) override;
    void editor (int action, int width, int height) override
    {
        if (action == 0 && editorShown == nullptr)
            editorShown.reset (processor->createEditorIfNeeded());
        else if (action == 1 && editorShown != nullptr)
            editorShown->setSize (width, height);
        else if (action == 2)
            editorShown.reset();
    }
    int latency() override { return processor->getLatencySamples(); }
    std::optional<float> heldPeak() override { return processor->heldOutputPeak(); }
    bool truePeakCeiling() override { return processor->truePeakCeiling(); }
    bool bypassIsTheDelayedInput() override
    {
        const auto m = processor->monitoring();
        return ! m.previewOn() && ! m.removed;
    }

protected:
    std::unique_ptr<ClipperProcessor> processor;
    std::unique_ptr<juce::AudioProcessorEditor> editorShown;
    juce::MidiBuffer midi;
};

void ProcessorTarget::menu (Menu choice, int value)
{
    switch (choice)
    {
        case Menu::liveOversampling: processor->setLiveOversampling (value); break;
        case Menu::offlineOversampling: processor->setOfflineOversampling (value); break;
        case Menu::truePeakCeiling: processor->setTruePeakCeiling (value != 0); break;
        case Menu::listenToRemoved: processor->changeMonitoring ([&] (auto& m) { m.removed = value != 0; }); break;
        case Menu::codecPreview: processor->changeMonitoring ([&] (auto& m) { m.codec = value; }); break;
        case Menu::codecRemoves: processor->changeMonitoring ([&] (auto& m) { m.codecRemoves = value != 0; }); break;
        case Menu::platform: processor->changeMonitoring ([&] (auto& m) { m.platform = (std::int8_t) value; }); break;
        case Menu::platformMix: processor->changeMonitoring ([&] (auto& m) { m.mix = value != 0; }); break;
    }
}

} // namespace

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kSuiteCases = 100; // a sanitized build plays each some ten times as slowly
#else
constexpr int kSuiteCases = 300;
#endif

// A few hundred cases in the suite; VT_HOST_FUZZ_CASES=100000 for the long run.
TEST (HostSequence, TheProcessorTakesWhateverAHostDoesInAnyOrder)
{
    ProcessorTarget target;
    const auto result = fuzz (target, seedToRun (62), casesToRun (kSuiteCases), firstCaseToRun());
    std::cout << "processor: " << result.cases << " cases, " << result.steps << " steps, " << result.failures.size()
              << " failed\n";
    EXPECT_TRUE (result.failures.empty()) << joined (result.failures);
}

// The shortest sequences of the faults the fuzzer found, each played again as it was found.
TEST (HostSequence, FaultsFoundStayFixed)
{
    using Kind = Step::Kind;
    auto step = [] (Kind kind, int frames = 0, double rate = 48000.0)
    {
        Step s;
        s.kind = kind;
        s.frames = frames;
        s.rate = rate;
        return s;
    };
    // Drive raised under match and out raised together, before the first block: the ceiling
    // times match and the output gain, each ramped in a line of its own, bowed 0.12 dB over the
    // ceiling held before and after.
    auto drive = step (Kind::setParameter), out = step (Kind::setParameter);
    drive.parameter = 3;
    drive.value = 0.907856f;
    out.parameter = 11;
    out.value = 0.866719f;
    auto impulses = step (Kind::process, 147);
    impulses.signal = 4;
    impulses.seed = 747627839u;
    // Live at 8x, the look-ahead ceiling: drive raised under match, then out raised, while
    // what the bad samples left plays out. The output gain met each sample as it left the
    // ceiling stage, the stage's look-ahead after the ceiling it was held to: 3 dB over.
    auto eightTimes = step (Kind::menu);
    eightTimes.choice = (int) Menu::liveOversampling;
    eightTimes.parameter = 8;
    auto bad = step (Kind::process, 50);
    bad.signal = 3;
    bad.seed = 363709238u;
    auto damaged = step (Kind::saveRestore);
    damaged.choice = (int) Saved::damaged;
    damaged.seed = 2824361886u;
    auto silence = step (Kind::process, 172);
    silence.seed = 4140387129u;
    silence.changes = { { 23, 3, 1.0f }, { 94, 11, 0.757872f } };
    const std::vector<std::vector<Step>> sequences {
        { step (Kind::prepare, 1024, 384000.0), drive, out, impulses },
        { step (Kind::prepare, 92, 176400.0), eightTimes, bad, damaged, silence },
    };
    ProcessorTarget target;
    warmUp (target);
    for (const auto& steps : sequences)
    {
        const auto failure = runCase (target, steps);
        EXPECT_FALSE (failure.has_value()) << failure->what;
    }
}

namespace
{
// Faults planted in a target, each of a kind the fuzzer checks for, to show that it finds
// them and shrinks each to the few steps that show it.
class PlantedFault : public ProcessorTarget
{
public:
    enum class Fault
    {
        latencyAfterSecondPrepare, // the host told one sample too many after a second preparation
        notFiniteAfterReset, // a NaN in the first block after a reset
        overTheCeilingOffline, // 1 % too loud while the host renders offline
        allocatesWhileBypassed // the audio thread allocates while bypass is on
    };
    explicit PlantedFault (Fault f) : fault (f) { }

    void create() override
    {
        ProcessorTarget::create();
        prepares = 0;
        wasReset = false;
    }
    void prepare (double rate, int block) override
    {
        ++prepares;
        ProcessorTarget::prepare (rate, block);
    }
    int latency() override
    {
        return ProcessorTarget::latency() + (fault == Fault::latencyAfterSecondPrepare && prepares >= 2 ? 1 : 0);
    }
    void reset() override
    {
        ProcessorTarget::reset();
        wasReset = true;
    }
    long process (juce::AudioBuffer<float>& audio, const std::vector<Change>& changes) override;

private:
    Fault fault;
    int prepares = 0;
    std::atomic<bool> wasReset { false }; // the host's audio thread reads it
};

long PlantedFault::process (juce::AudioBuffer<float>& audio, const std::vector<Change>& changes)
{
    long allocations = ProcessorTarget::process (audio, changes);
    if (audio.getNumSamples() == 0)
        return allocations;
    if (fault == Fault::notFiniteAfterReset && wasReset.exchange (false))
        audio.setSample (0, 0, std::numeric_limits<float>::quiet_NaN());
    if (fault == Fault::overTheCeilingOffline && processor->isNonRealtime())
        audio.applyGain (1.01f);
    if (fault == Fault::allocatesWhileBypassed && processor->getBypassParameter()->getValue() > 0.5f)
        allocations += 1;
    return allocations;
}

} // namespace

TEST (HostSequence, FindsAndShrinksAFaultPlantedInTheTarget)
{
    using Fault = PlantedFault::Fault;
    using Kind = Step::Kind;
    const struct
    {
        Fault fault;
        const char* name;
        std::vector<Kind> needs; // the shortest sequence holds one of these
    } cases[] = {
        { Fault::latencyAfterSecondPrepare, "latency after a second preparation", { Kind::latencyCheck } },
        { Fault::notFiniteAfterReset, "not finite after a reset", { Kind::reset } },
        { Fault::overTheCeilingOffline, "over the ceiling offline", { Kind::offline } },
        // Bypass is a parameter: set, automated or the host's button.
        { Fault::allocatesWhileBypassed,
          "allocates while bypassed",
          { Kind::bypass, Kind::automate, Kind::setParameter } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PlantedFault target (c.fault);
        const auto result = fuzz (target, 62, 40);
        ASSERT_FALSE (result.failures.empty());
        const auto& shortest = result.shortest.front();
        EXPECT_LE (shortest.size(), 4u) << result.failures.front();
        EXPECT_TRUE (std::any_of (shortest.begin(), shortest.end(),
                                  [&] (auto& s) {
            return std::find (c.needs.begin(), c.needs.end(), s.kind) != c.needs.end();
        })) << result.failures.front();
    }
}
