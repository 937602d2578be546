#pragma once

// A host-sequence fuzzer: random orders of what a host does to a plug-in (preparing, playing
// blocks of any size with bad samples and automation, bypass, reset, offline, states, presets,
// the menu's choices, the editor, release, destroy), checked after every step. One engine of
// steps and checks; each format is a thin Target. A case is reproducible from its seed and
// number, and a failing one is shrunk to the shortest sequence that still fails.
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vt::hostfuzz
{

// A parameter set inside a block, at its frame: value is a fraction of the parameter's range.
struct Change
{
    int frame = 0;
    int parameter = 0;
    float value = 0.0f;
};

// The menu's choices: what is saved with the state and what is listened to.
enum class Menu
{
    liveOversampling,
    offlineOversampling,
    truePeakCeiling,
    listenToRemoved,
    codecPreview,
    codecRemoves,
    platform, // listening as one of the platforms plays it
    platformMix // the mix at the same level
};

enum class Saved
{
    own, // the state saved just now
    another, // another instance's, settings at random
    damaged // one saved just now with bytes changed or cut
};

struct Step
{
    enum class Kind
    {
        prepare,
        process,
        automate, // every parameter at every sample
        setParameter,
        bypass,
        reset,
        offline,
        saveRestore,
        preset,
        compare, // A/B
        menu,
        editor,
        releasePrepare,
        destroy,
        latencyCheck
    } kind = Kind::process;
    double rate = 48000.0; // prepare
    int frames = 0; // prepare: the block size; process, automate: the block's length
    int signal = 0; // process: which signal (see HostSequence.cpp)
    uint32_t seed = 0; // the signal's noise, a state's settings, where bytes are damaged
    std::vector<Change> changes; // process: inside the block
    int parameter = 0;
    float value = 0.0f;
    int choice = 0; // a menu's item, a preset's number, A/B's action, the editor's action, Saved
    bool on = false;
};

std::string describe (const Step& step);

// A menu choice that a state holds (the oversampling, the true-peak ceiling) written into the
// plug-in's XML as its attribute, for targets that reach those choices only through a state;
// the others leave the XML as it is.
void writeMenuChoice (juce::XmlElement& xml, Menu choice, int value);

juce::MemoryBlock damagedCopy (const juce::MemoryBlock& state, uint32_t seed);

// What a format lets a host do. Where one is false, the steps are not generated for it.
struct Reach
{
    bool sampleAccurate = false; // parameter events inside a block (otherwise it is split there)
    bool pastPrepared = true; // blocks larger than the prepared size
    bool menu = false; // every menu choice; otherwise those saved with the state, through a state
    bool settingsThroughState = false;
    bool presets = false;
    bool compare = false;
    bool editor = false;
    bool countsAllocations = false; // the audio thread's allocations can be counted
};

// One instance of the plug-in in one format, driven the way that format's host drives it.
class Target
{
public:
    virtual ~Target() = default;
    virtual Reach reach() const = 0;
    virtual void create() = 0; // a new instance, unprepared
    virtual void destroy() = 0;
    virtual void prepare (double rate, int block) = 0;
    virtual void release() = 0;
    // One block in place (two channels) with these changes inside it (sorted by frame): the
    // audio thread's allocations during it, or 0 where they are not counted.
    virtual long process (juce::AudioBuffer<float>& audio, const std::vector<Change>& changes) = 0;
    virtual int parameterCount() const = 0;
    virtual void setParameter (int index, float fraction) = 0;
    virtual void setBypass (bool on) = 0;
    virtual void reset() = 0;
    virtual void setOffline (bool on) = 0;
    virtual juce::MemoryBlock save() = 0;
    virtual void restore (const juce::MemoryBlock& state) = 0;
    // A saved state damaged as a session file is: its bytes (see damagedCopy).
    virtual juce::MemoryBlock damage (const juce::MemoryBlock& state, uint32_t seed)
    {
        return damagedCopy (state, seed);
    }
    // Another instance's state (the plug-in's own XML) handed over as this format's host does.
    virtual void restoreAnother (const juce::XmlElement& pluginXml) = 0;
    virtual void loadPreset (int index) { juce::ignoreUnused (index); }
    virtual void compare (int action) { juce::ignoreUnused (action); }
    // A menu choice: a factor for oversampling, a codec's number, on or off.
    virtual void menu (Menu choice, int value) { juce::ignoreUnused (choice, value); }
    virtual void editor (int action, int width, int height) { juce::ignoreUnused (action, width, height); }
    // The host's message thread between two steps: what the plug-in posted to it is handled (an
    // open editor's updates), so that nothing piles up as it never would in a host.
    virtual void idle() { }
    virtual int latency() = 0;
    // The sample peak the output is held to as the settings stand; nothing where none holds
    // (dry signal mixed in, bypass, listening to something other than the output).
    virtual std::optional<float> heldPeak() = 0;
    // Whether the true-peak ceiling is on (the output's true peak is held as well).
    virtual bool truePeakCeiling() = 0;
    // Whether bypass hands the input through at the latency (no preview, nothing else listened to).
    virtual bool bypassIsTheDelayedInput() = 0;
};

// The sample peak held under these settings (the plug-in's real values), as the plug-in's
// engine computes it: the ceiling, moved by match and out; nothing where none holds.
std::optional<float> heldPeakOf (bool bypass, float driveDb, float ceilingDb, bool match, float mixPercent,
                                 float outDb);

// (damagedCopy, declared above: a state with bytes changed at random, one flipped, the end cut
// off, or garbage in its place.)

// The plug-in's XML with settings at random: what another instance may have saved.
std::unique_ptr<juce::XmlElement> anotherInstancesState (uint32_t seed);

// Case `index` of `seed`: the same steps every time.
std::vector<Step> makeCase (uint64_t seed, int index, const Reach& reach, int parameterCount);

struct Failure
{
    std::string what;
    int step = -1;
};

// A host's first blocks on its audio thread, unchecked (see the definition); fuzz() begins so.
void warmUp (Target& target);

// Plays the steps on a new instance, checking after each one; the first failure, or none.
std::optional<Failure> runCase (Target& target, const std::vector<Step>& steps);

// The shortest sequence (steps left out, blocks made shorter) that still fails.
std::vector<Step> shrink (Target& target, std::vector<Step> steps);

struct RunResult
{
    int cases = 0;
    long steps = 0;
    std::vector<std::string> failures; // each with its seed, case, shrunk sequence and what failed
    std::vector<std::vector<Step>> shortest; // each failure's shrunk sequence
};

// `cases` cases from `firstCase` of `seed`; every failure is printed as it is found.
RunResult fuzz (Target& target, uint64_t seed, int cases, int firstCase = 0);

// The environment's VT_HOST_FUZZ_CASES (the long run) or the suite's count; VT_HOST_FUZZ_SEED
// likewise, and VT_HOST_FUZZ_CASE to play one case alone.
int casesToRun (int suiteCases);
uint64_t seedToRun (uint64_t suiteSeed);
int firstCaseToRun();
// The failures' reports, one after another, for a test's message.
std::string joined (const std::vector<std::string>& failures);

} // namespace vt::hostfuzz
