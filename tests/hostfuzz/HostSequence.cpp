/*
 * Draws random sequences of host steps, plays them on a Target through a Session, and cuts a
 * failing sequence down to a shorter one that still fails. fuzz() drives this: after a warm-up,
 * each index goes through makeCase and runCase, and a failure goes on to shrink and into the
 * report. The random choices of a sequence are stored in its steps when it is made, so runCase can
 * replay or trim it without drawing again. The remaining functions describe steps for reports,
 * build or damage saved states, compute the expected peak and read settings from the environment.
 */
#include "HostSequence.h"

#include "FuzzSession.h"
#include "Watchdog.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>

namespace vt::hostfuzz
{

namespace
{
using Rng = std::mt19937;

// Both ends can be drawn, so an index into an array needs its size less one. low must not be above
// high, as the distribution requires.
int between (Rng& rng, int low, int high)
{
    return std::uniform_int_distribution<int> (low, high) (rng);
}

// Uses up numbers from rng, as every draw here does: adding, removing or reordering a draw changes
// what follows it in a case, so a seed noted earlier then plays other steps.
bool chance (Rng& rng, double p)
{
    return std::uniform_real_distribution<double> (0.0, 1.0) (rng) < p;
}

float fraction (Rng& rng)
{
    // The ends of each range a fifth of the time: where faults hide.
    if (chance (rng, 0.2))
        return chance (rng, 0.5) ? 0.0f : 1.0f;
    return std::uniform_real_distribution<float> (0.0f, 1.0f) (rng);
}

double anyRate (Rng& rng)
{
    static const double common[] = { 8000,  11025, 16000,  22050,  32000,  44100, 48000,
                                     88200, 96000, 176400, 192000, 352800, 384000 };
    if (chance (rng, 0.75))
        return common[between (rng, 0, (int) std::size (common) - 1)];
    return between (rng, 8000, 384000);
}

// Never below 1, since the smallest exponent is 0; anyFrames relies on that for its ranges. An
// exponent of 3.5 gives 11.3, rounded to 11.
int anyBlock (Rng& rng)
{
    static const int common[] = { 32, 64, 128, 256, 441, 512, 1024, 2048 };
    if (chance (rng, 0.4))
        return common[between (rng, 0, (int) std::size (common) - 1)];
    // Spread evenly over the octaves from 1 to 8192.
    return (int) std::lround (std::exp2 (std::uniform_real_distribution<double> (0.0, 13.0) (rng)));
}

// A block's length for a prepared size: empty, one sample, within it, or past it.
int anyFrames (Rng& rng, int prepared, const Reach& reach)
{
    // One draw picks the band: 5% empty, 5% one sample, 75% within the prepared size, 15% from
    // that size upwards. Where blocks past the size are not allowed, the last band falls within it
    // too.
    const double p = std::uniform_real_distribution<double> (0.0, 1.0) (rng);
    if (p < 0.05)
        return 0;
    if (p < 0.1)
        return 1;
    if (p < 0.85 || ! reach.pastPrepared)
        return between (rng, 1, prepared);
    // Prepared at 512, this gives 512 to 1025 frames. The cap matters only at the largest size:
    // 8192 could give 16385, which becomes 16384.
    return std::min (16384, between (rng, prepared, 2 * prepared + 1));
}

std::vector<Change> changesInside (Rng& rng, int frames, int parameterCount)
{
    std::vector<Change> changes;
    // An empty block has no frame to put a change at: the range below would run from 0 to -1.
    if (frames == 0 || ! chance (rng, 0.3))
        return changes;
    for (int n = between (rng, 1, 4); n > 0; --n)
        changes.push_back ({ between (rng, 0, frames - 1), between (rng, 0, parameterCount - 1), fraction (rng) });
    // Target::process expects the changes sorted by frame. The stable sort keeps changes at the
    // same frame in the order they were drawn, so the same one comes last on each replay.
    std::stable_sort (changes.begin(), changes.end(), [] (auto& a, auto& b) { return a.frame < b.frame; });
    return changes;
}

using Kind = Step::Kind;

// How often each step comes, where the format reaches it.
struct Weighted
{
    Kind kind;
    int weight;
};

// The weights are relative, not percentages. The basic steps add up to 80, so process comes 36
// times in 80; with every optional step the sum is 95 and its share falls to about 38%.
std::vector<Weighted> weightsFor (const Reach& reach)
{
    std::vector<Weighted> w { { Kind::process, 36 },    { Kind::automate, 3 },    { Kind::setParameter, 12 },
                              { Kind::bypass, 4 },      { Kind::reset, 3 },       { Kind::offline, 4 },
                              { Kind::saveRestore, 6 }, { Kind::prepare, 3 },     { Kind::releasePrepare, 2 },
                              { Kind::destroy, 1 },     { Kind::latencyCheck, 6 } };
    // Menu steps also go to a target that reaches the choices only through a state; chooseMenu
    // then keeps to those a state holds.
    if (reach.menu || reach.settingsThroughState)
        w.push_back ({ Kind::menu, 7 });
    if (reach.presets)
        w.push_back ({ Kind::preset, 3 });
    if (reach.compare)
        w.push_back ({ Kind::compare, 3 });
    if (reach.editor)
        w.push_back ({ Kind::editor, 2 });
    return w;
}

Kind anyKind (Rng& rng, const std::vector<Weighted>& weights)
{
    int total = 0;
    for (const auto& w : weights)
        total += w.weight;
    // Takes each weight off the pick until it goes below zero. With process at 36 and automate at
    // 3, a pick of 37 leaves 1, then -2, so automate is chosen. The pick is below the total, so
    // the loop always finds a kind.
    int pick = between (rng, 0, total - 1);
    for (const auto& w : weights)
        if ((pick -= w.weight) < 0)
            return w.kind;
    return Kind::process;
}

void chooseMenu (Step& s, Rng& rng, const Reach& reach)
{
    // Relies on the order of Menu: the choices saved with a state come first and end at
    // truePeakCeiling. A new saved choice has to go before that one, or this limit has to move.
    const int last = reach.menu ? (int) Menu::platformMix : (int) Menu::truePeakCeiling;
    s.choice = between (rng, 0, last);
    static const int factors[] = { 4, 8, 16, 32, 4, 2 }; // 2 is not a choice: taken as 4
    switch ((Menu) s.choice)
    {
        case Menu::liveOversampling:
        case Menu::offlineOversampling: s.parameter = factors[between (rng, 0, 5)]; break;
        case Menu::codecPreview:
        case Menu::platform: s.parameter = between (rng, -1, 12); break; // past the list: none
        case Menu::truePeakCeiling:
        case Menu::listenToRemoved:
        case Menu::codecRemoves:
        case Menu::platformMix: s.on = chance (rng, 0.5); break;
    }
}

// The step's own details, drawn once so that a shrunk sequence plays the same.
void fillStep (Step& s, Rng& rng, const Reach& reach, int parameterCount, int& prepared)
{
    // Drawn for every kind, even those that do not use it.
    s.seed = (uint32_t) rng();
    switch (s.kind)
    {
        case Kind::prepare:
            s.rate = anyRate (rng);
            // `prepared` belongs to makeCase and lasts from step to step, so the lengths of later
            // process and automate steps follow the latest prepare.
            s.frames = prepared = anyBlock (rng);
            break;
        case Kind::process:
            s.frames = anyFrames (rng, prepared, reach);
            s.signal = between (rng, 0, 5);
            // changesInside itself adds changes to only 30% of blocks that are not empty. Without
            // sample-accurate events this halves that to 15%.
            if (reach.sampleAccurate || chance (rng, 0.5))
                s.changes = changesInside (rng, s.frames, parameterCount);
            break;
        // Every parameter changes at every sample here, so the changes number frames times
        // parameters; the limit of 64 frames bounds that.
        case Kind::automate: s.frames = between (rng, 1, std::min (64, prepared)); break;
        case Kind::setParameter:
            s.parameter = between (rng, 0, parameterCount - 1);
            s.value = fraction (rng);
            break;
        case Kind::bypass:
        case Kind::offline: s.on = chance (rng, 0.5); break;
        case Kind::saveRestore: s.choice = between (rng, 0, 2); break;
        case Kind::preset: s.choice = between (rng, 0, 40); break;
        case Kind::compare: s.choice = between (rng, 0, 2); break;
        case Kind::menu: chooseMenu (s, rng, reach); break;
        case Kind::editor:
            s.choice = between (rng, 0, 2);
            s.frames = between (rng, 100, 2400); // the size asked for
            s.parameter = between (rng, 100, 1600);
            break;
        case Kind::reset:
        case Kind::releasePrepare:
        case Kind::destroy:
        case Kind::latencyCheck: break;
    }
}
} // namespace

// The generator is seeded from both halves of the seed and the index, so a case can be made
// without making those before it. The reach and the parameter count also steer the draws: the same
// seed and index can give another target different steps.
std::vector<Step> makeCase (uint64_t seed, int index, const Reach& reach, int parameterCount)
{
    std::seed_seq seq { (uint32_t) seed, (uint32_t) (seed >> 32), (uint32_t) index };
    Rng rng (seq);
    const auto weights = weightsFor (reach);
    // From 3 to 24 steps, the first preparation included.
    std::vector<Step> steps (1 + (size_t) between (rng, 2, 23));
    int prepared = 512;
    steps[0].kind = Kind::prepare; // as every host begins
    for (size_t i = 0; i < steps.size(); ++i)
    {
        if (i > 0)
            steps[i].kind = anyKind (rng, weights);
        fillStep (steps[i], rng, reach, parameterCount, prepared);
    }
    return steps;
}

// Adds no separator, as each report from fuzz() already ends with a line break.
std::string joined (const std::vector<std::string>& failures)
{
    std::string text;
    for (const auto& f : failures)
        text += f;
    return text;
}

// These attribute names must stay the same as those in anotherInstancesState, which writes the
// same three settings.
void writeMenuChoice (juce::XmlElement& xml, Menu choice, int value)
{
    if (choice == Menu::liveOversampling)
        xml.setAttribute ("liveOversampling", value);
    else if (choice == Menu::offlineOversampling)
        xml.setAttribute ("offlineOversampling", value);
    else if (choice == Menu::truePeakCeiling)
        xml.setAttribute ("truePeakCeiling", value != 0 ? "on" : "off");
}

std::string describe (const Step& s)
{
    // Both tables are indexed by the enum's value, so they must keep the order of Step::Kind and
    // Menu. A new enumerator needs its name at the same place, or the reports name the wrong step.
    static const char* kinds[] = { "prepare", "process", "automate",       "setParameter", "bypass",
                                   "reset",   "offline", "saveRestore",    "preset",       "compare",
                                   "menu",    "editor",  "releasePrepare", "destroy",      "latencyCheck" };
    static const char* menus[] = { "live",  "offline",      "truePeak", "removed",
                                   "codec", "codecRemoves", "platform", "platformMix" };
    std::ostringstream text;
    text << kinds[(int) s.kind];
    switch (s.kind)
    {
        case Kind::prepare: text << " " << s.rate << " Hz, " << s.frames; break;
        case Kind::process:
            text << " " << s.frames << " frames, signal " << s.signal << ", noise " << s.seed;
            for (const auto& c : s.changes)
                text << ", [" << c.frame << "] p" << c.parameter << "=" << c.value;
            break;
        case Kind::automate: text << " " << s.frames << " frames"; break;
        case Kind::setParameter: text << " p" << s.parameter << "=" << s.value; break;
        case Kind::bypass:
        case Kind::offline: text << (s.on ? " on" : " off"); break;
        case Kind::saveRestore:
            text << (s.choice == 0 ? " own" : s.choice == 1 ? " another's" : " damaged") << " " << s.seed;
            break;
        case Kind::preset:
        case Kind::compare: text << " " << s.choice; break;
        case Kind::menu: text << " " << menus[s.choice] << " " << s.parameter << (s.on ? " on" : " off"); break;
        case Kind::editor:
            text << (s.choice == 0   ? " open "
                     : s.choice == 1 ? " resize "
                                     : " close ")
                 << s.frames << "x" << s.parameter;
            break;
        case Kind::reset:
        case Kind::releasePrepare:
        case Kind::destroy:
        case Kind::latencyCheck: break;
    }
    return text.str();
}

std::optional<Failure> runCase (Target& target, const std::vector<Step>& steps)
{
    // Each run starts with a new session, which lets shrink play many trials on one target.
    // Session declares no destructor, so both ways out have to call end().
    Session session (target);
    for (size_t i = 0; i < steps.size(); ++i)
    {
        // Lives until the end of the loop's body, so the time limit covers idle() as well as the
        // step.
        const Watchdog::Watch watch (describe (steps[i]));
        auto failure = session.play (steps[i]);
        target.idle();
        if (failure.has_value())
        {
            session.end();
            return Failure { *failure, (int) i };
        }
    }
    session.end();
    return {};
}

namespace
{
// A block made shorter where it still fails: fewer frames, its changes that still fall inside.
bool tryShorterBlocks (Target& target, std::vector<Step>& steps)
{
    // Each pass halves a block at most once, and shrink repeats the passes until none helps. A
    // block of 512 that fails only from 100 frames up goes to 256, then 128, and stays there
    // because 64 passes.
    bool shorter = false;
    for (auto& s : steps)
    {
        if (s.kind != Kind::process || s.frames <= 1)
            continue;
        auto trial = steps;
        // The trial is a copy, so the step is found in it by its position in the original.
        auto& t = trial[(size_t) (&s - steps.data())];
        t.frames = s.frames / 2;
        t.changes.erase (std::remove_if (t.changes.begin(), t.changes.end(),
                                         [&] (auto& c) { return c.frame >= t.frames; }),
                         t.changes.end());
        if (runCase (target, trial).has_value())
        {
            steps = trial;
            shorter = true;
        }
    }
    return shorter;
}
} // namespace

// Expects a sequence that has failed. Any failure keeps a trial, not only the first one seen, so
// the result may fail with another message. A sequence of 20 steps is tried in runs of 10, 5, 2
// and then 1.
std::vector<Step> shrink (Target& target, std::vector<Step> steps)
{
    // Leave out runs of steps, long ones first, for as long as the rest still fails; the first
    // step (the host's first preparation) stays.
    for (size_t chunk = std::max<size_t> (1, steps.size() / 2);; chunk = std::max<size_t> (1, chunk / 2))
    {
        bool removed = false;
        // After a removal `at` stays, since the steps behind have moved up to it; otherwise it
        // skips the run that is needed.
        for (size_t at = 1; at < steps.size();)
        {
            auto trial = steps;
            trial.erase (trial.begin() + (long) at, trial.begin() + (long) std::min (steps.size(), at + chunk));
            if (runCase (target, trial).has_value())
            {
                steps = trial;
                removed = true;
            }
            else
                at += chunk;
        }
        // Single steps are tried again until a whole pass removes none, because leaving out one
        // step can make an earlier one needless.
        if (chunk == 1 && ! removed)
            break;
    }
    // Ends because each success at least halves a block, and blocks of one frame are left alone.
    while (tryShorterBlocks (target, steps))
    {
    }
    return steps;
}

// A host's first blocks on its audio thread, unchecked: a plug-in library's thread-local data is
// allocated where the thread first touches it, once for the life of the library, not of a block.
void warmUp (Target& target)
{
    std::vector<Step> steps (6);
    steps[0].kind = Kind::prepare;
    steps[0].frames = 64;
    steps[1].kind = Kind::automate;
    steps[1].frames = 4;
    steps[2].kind = Kind::bypass;
    steps[2].on = true;
    steps[3].kind = Kind::process;
    steps[3].frames = 64;
    // Already in order of frame, as Target::process expects. Index 3 takes for granted that the
    // target has at least four parameters.
    steps[3].changes = { { 1, 3, 0.5f }, { 2, 0, 0.0f } };
    steps[4].kind = Kind::latencyCheck;
    steps[5].kind = Kind::saveRestore;
    // The result is dropped on purpose: a failure here is not reported.
    runCase (target, steps);
}

RunResult fuzz (Target& target, uint64_t seed, int cases, int firstCase)
{
    RunResult result;
    warmUp (target);
    const auto reach = target.reach();
    for (int index = firstCase; index < firstCase + cases; ++index)
    {
        // Set before the case plays; the replays made by shrink are reported under the same case.
        Watchdog::setCase (seed, index);
        const auto steps = makeCase (seed, index, reach, target.parameterCount());
        // Each line is flushed, so the steps can be read even if playing them ends the process.
        if (std::getenv ("VT_HOST_FUZZ_PRINT") != nullptr) // the case's steps, before it plays
            for (const auto& s : steps)
                std::cout << "case " << index << ": " << describe (s) << std::endl;
        ++result.cases;
        result.steps += (long) steps.size();
        const auto failure = runCase (target, steps);
        if (cases >= 10000 && (index + 1 - firstCase) % 5000 == 0) // a long run says how far it is
            std::cout << "host-sequence fuzzer: " << (index + 1 - firstCase) << " cases, " << result.failures.size()
                      << " failed" << std::endl;
        if (! failure.has_value())
            continue;
        const auto shortest = shrink (target, steps);
        // shrink returns only the steps, so they are played once more to learn their message. The
        // step number in the report belongs to the full sequence, not the shortest.
        const auto again = runCase (target, shortest);
        std::ostringstream text;
        text << "seed " << seed << " case " << index << " failed at step " << failure->step << ": " << failure->what
             << "\n  shortest sequence (" << shortest.size() << " steps), failing with: "
             << (again.has_value() ? again->what : std::string ("(passes alone: depends on timing)")) << "\n";
        for (const auto& s : shortest)
            text << "    " << describe (s) << "\n";
        std::cerr << text.str() << std::flush;
        result.failures.push_back (text.str());
        result.shortest.push_back (shortest);
    }
    return result;
}

// Text that is not a number reads as 0 and so gives one case.
int casesToRun (int suiteCases)
{
    const char* text = std::getenv ("VT_HOST_FUZZ_CASES");
    return text != nullptr ? std::max (1, std::atoi (text)) : suiteCases;
}

uint64_t seedToRun (uint64_t suiteSeed)
{
    const char* text = std::getenv ("VT_HOST_FUZZ_SEED");
    return text != nullptr ? std::strtoull (text, nullptr, 10) : suiteSeed;
}

int firstCaseToRun()
{
    const char* text = std::getenv ("VT_HOST_FUZZ_CASE");
    return text != nullptr ? std::max (0, std::atoi (text)) : 0;
}

// Bytes of a state changed at random: one flipped, the end cut off, or garbage in its place.
juce::MemoryBlock damagedCopy (const juce::MemoryBlock& state, uint32_t seed)
{
    std::mt19937 rng (seed);
    auto copy = state;
    const auto size = copy.getSize();
    switch (rng() % 3)
    {
        case 0:
            // The mask is between 1 and 255, never 0, so the chosen byte always changes.
            if (size > 0)
                static_cast<char*> (copy.getData())[rng() % size] ^= (char) (1 + rng() % 255);
            break;
        // The remainder is always below the size, so at least one byte is lost; an empty state
        // stays empty.
        case 1: copy.setSize (size > 0 ? rng() % size : 0); break;
        default:
            copy.setSize (rng() % 300);
            for (size_t i = 0; i < copy.getSize(); ++i)
                static_cast<char*> (copy.getData())[i] = (char) rng();
            break;
    }
    return copy;
}

std::optional<float> heldPeakOf (bool bypass, float driveDb, float ceilingDb, bool match, float mixPercent, float outDb)
{
    // Any dry signal mixed in can pass the ceiling, so a mix of 99.8% already holds nothing.
    if (bypass || mixPercent * 0.01f < 0.999f)
        return {};
    const float matchGain = match ? juce::Decibels::decibelsToGain (-driveDb) : 1.0f;
    // Gains multiply where decibels add: a ceiling of -6 dB with a drive of 6 dB matched and out
    // at 3 dB gives -9 dB, a peak of about 0.355.
    return juce::Decibels::decibelsToGain (ceilingDb) * matchGain * juce::Decibels::decibelsToGain (outDb);
}

std::unique_ptr<juce::XmlElement> anotherInstancesState (uint32_t seed)
{
    Rng rng (seed);
    auto xml = std::make_unique<juce::XmlElement> ("VTClipper");
    struct Range
    {
        const char* id;
        float low, high, step;
    };
    // The values are in each parameter's own units, not the fractions that a Change or
    // setParameter carries.
    static const Range ranges[] = { { "bypass", 0, 1, 1 },    { "mode", 0, 1, 1 },         { "shape", 0, 1, 1 },
                                    { "drive", 0, 18, 0.1f }, { "ceiling", -24, 0, 0.1f }, { "soft", 0, 100, 1 },
                                    { "low", 0, 200, 1 },     { "mid", 0, 200, 1 },        { "high", 0, 200, 1 },
                                    { "match", 0, 1, 1 },     { "mix", 0, 100, 0.1f },     { "out", -24, 12, 0.1f } };
    for (const auto& r : ranges)
    {
        if (chance (rng, 0.1))
            continue; // a parameter that state did not know of: it keeps its value
        auto* param = xml->createNewChildElement ("PARAM");
        param->setAttribute ("id", r.id);
        // Rounded because 0.1 is not exact in a float: 18 / 0.1 could land just under 180, and the
        // cast to int would lose the last step. For drive, a draw of 57 of the 180 steps gives
        // 5.7.
        const float steps = std::round ((r.high - r.low) / r.step);
        param->setAttribute ("value", r.low + r.step * (float) between (rng, 0, (int) steps));
    }
    static const char* factors[] = { "4", "8", "16", "32" };
    xml->setAttribute ("liveOversampling", factors[between (rng, 0, 3)]);
    xml->setAttribute ("offlineOversampling", factors[between (rng, 0, 3)]);
    xml->setAttribute ("truePeakCeiling", chance (rng, 0.5) ? "on" : "off");
    return xml;
}

} // namespace vt::hostfuzz
