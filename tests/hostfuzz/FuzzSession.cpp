/*
 * Plays a host's steps one at a time on a target and returns the text of the first check that
 * fails, or nothing. Blocks run on the audio thread and are then checked for finite samples,
 * allocations, sample peak and, now and then, true peak. Steps between blocks change settings,
 * several of them while silence plays on the audio thread. `now` counts the samples played;
 * settingsChanged uses it to open a window in which sound made under the old settings may still
 * come out, and boundFrom picks the peak allowed from that window. Nothing is processed before a
 * prepare step.
 */
#include "FuzzSession.h"

#include "AudioThread.h"
#include "tests/TruePeakReference.h"

#include <atomic>
#include <cctype>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>

namespace vt::hostfuzz
{

namespace
{
using Kind = Step::Kind;

// Silence, noise, a sine, samples a host should never send (NaN, infinities, denormals, 1e6),
// impulses, a square past full scale.
void fillSignal (juce::AudioBuffer<float>& audio, int signal, uint32_t seed)
{
    // The step's seed fixes every sample, so a failing step can be played again exactly.
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
    // The exponent runs from -6 to 2, so the level lies between 1/64 and 4, four times full scale.
    const float level = std::exp2 (std::uniform_real_distribution<float> (-6.0f, 2.0f) (rng));
    static const float bad[] = { std::numeric_limits<float>::quiet_NaN(),
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 1e-40f,
                                 1e6f,
                                 -1e6f };
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            float s = 0.0f;
            switch (signal)
            {
                case 1: s = level * unit (rng); break;
                case 2: s = level * std::sin ((float) i * 0.13f + (float) ch); break;
                case 3: s = (rng() % 50 == 0) ? bad[rng() % std::size (bad)] : level * unit (rng); break;
                // One impulse every 97 samples, the second channel's one sample after the first's,
                // so the channels differ.
                case 4: s = (i % 97 == ch) ? level : 0.0f; break;
                case 5: s = ((i / 23) % 2 == 0 ? 1.5f : -1.5f) * level; break;
                default: break;
            }
            audio.setSample (ch, i, s);
        }
}

// std::max keeps the old peak when the new sample is NaN, so a NaN goes unseen here; checkBlock
// looks for samples that are not finite first.
float peakOf (const juce::AudioBuffer<float>& audio)
{
    float peak = 0.0f;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            peak = std::max (peak, std::abs (audio.getSample (ch, i)));
    return peak;
}

// The index is within a channel, and the first channel is searched to its end before the second.
// -1 means that all are finite.
int firstNotFinite (const juce::AudioBuffer<float>& audio)
{
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (! std::isfinite (audio.getSample (ch, i)))
                return i;
    return -1;
}

// The first byte that differs, with what each holds around it (as text where it is text).
std::string whereTheyDiffer (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    // When one block is the start of the other, this stops at the shorter one's size.
    size_t at = 0;
    while (at < a.getSize() && at < b.getSize() && a[at] == b[at])
        ++at;
    auto around = [at] (const juce::MemoryBlock& m)
    {
        // Up to 40 bytes either side, clipped to the block: a difference at byte 100 shows bytes
        // 60 to 139, one at byte 10 starts at 0.
        const size_t from = at > 40 ? at - 40 : 0, to = std::min (m.getSize(), at + 40);
        std::string text;
        for (size_t i = from; i < to; ++i)
            text += std::isprint ((unsigned char) m[i]) ? m[i] : '.';
        return text;
    };
    return "from byte " + std::to_string (at) + ", \"" + around (a) + "\" against \"" + around (b) + "\"";
}

std::string fail (const std::string& what)
{
    return what;
}
} // namespace

Session::Session (Target& t) : target (t)
{
    target.create();
}

void Session::end()
{
    target.destroy();
}

// An empty result means the step passed. Steps that need a prepared target pass without doing
// anything when there is none, so a sequence that has lost its prepare step can still be played.
std::optional<std::string> Session::play (const Step& step)
{
    switch (step.kind)
    {
        case Kind::prepare: return prepare (step);
        case Kind::process: return prepared ? process (step) : std::nullopt;
        case Kind::automate: return prepared ? automate (step) : std::nullopt;
        case Kind::latencyCheck: return prepared ? latencyCheck() : std::nullopt;
        case Kind::releasePrepare:
            if (! prepared)
                return {};
            target.release();
            target.prepare (rate, block);
            // `held` is still the peak from before the release, which the window then allows
            // beside the new one.
            settingsChanged (held);
            return {};
        case Kind::destroy:
            target.destroy();
            target.create();
            // The new instance has no rate or block size yet, so block steps are skipped until the
            // next prepare.
            prepared = false;
            held.reset();
            return {};
        case Kind::setParameter:
        case Kind::bypass:
        case Kind::reset:
        case Kind::offline:
        case Kind::saveRestore:
        case Kind::preset:
        case Kind::compare:
        case Kind::menu:
        case Kind::editor: return menuOrState (step);
    }
    return {};
}

std::optional<std::string> Session::prepare (const Step& step)
{
    // Kept for later steps: releasePrepare prepares with them again, and `block` sizes the silence
    // and limits the blocks of targets that take none longer.
    rate = step.rate;
    block = step.frames;
    target.prepare (rate, block);
    prepared = true;
    // What changed before it may still ramp in its first blocks (a host's events wait for the next).
    settingsChanged (target.heldPeak());
    return {};
}

// The steps between blocks, which change what the output is held to or the paths.
std::optional<std::string> Session::menuOrState (const Step& step)
{
    // Read before the switch, since afterwards the target only tells the new peak, and
    // settingsChanged needs both.
    const auto before = prepared ? target.heldPeak() : std::optional<float> {};
    std::optional<std::string> failure;
    switch (step.kind)
    {
        case Kind::setParameter: target.setParameter (step.parameter, step.value); break;
        case Kind::bypass: target.setBypass (step.on); break;
        case Kind::reset: target.reset(); break;
        case Kind::offline: target.setOffline (step.on); break;
        case Kind::saveRestore: failure = saveAndRestore (step); break;
        case Kind::preset: failure = whileAudioPlays ([&] { target.loadPreset (step.choice); }); break;
        case Kind::compare: failure = whileAudioPlays ([&] { target.compare (step.choice); }); break;
        case Kind::editor:
            failure = whileAudioPlays ([&] { target.editor (step.choice, step.frames, step.parameter); });
            break;
        case Kind::menu:
            failure = whileAudioPlays (
                [&]
                {
                // These four entries take a choice from a list, given in `parameter`; the others
                // are switches and get 0 or 1.
                target.menu ((Menu) step.choice, step.choice == (int) Menu::liveOversampling
                                                         || step.choice == (int) Menu::offlineOversampling
                                                         || step.choice == (int) Menu::codecPreview
                                                         || step.choice == (int) Menu::platform
                                                     ? step.parameter
                                                     : (int) step.on);
            });
            break;
        case Kind::prepare:
        case Kind::process:
        case Kind::automate:
        case Kind::releasePrepare:
        case Kind::destroy:
        case Kind::latencyCheck: break;
    }
    if (prepared)
        settingsChanged (before);
    return failure;
}

std::optional<std::string> Session::saveAndRestore (const Step& step)
{
    const auto choice = (Saved) step.choice;
    // The states are made before the audio thread starts, so only the restore itself runs beside
    // the processing.
    const auto another = anotherInstancesState (step.seed);
    const auto state = choice == Saved::own ? target.save() : target.damage (target.save(), step.seed);
    if (auto failure = whileAudioPlays (
            [&]
            {
        if (choice == Saved::another)
            target.restoreAnother (*another);
        else
            target.restore (state);
        }))
        return failure;
    return restoresToItself (choice == Saved::own       ? "its own state"
                             : choice == Saved::another ? "another's state"
                                                        : "a damaged state");
}

// What is saved now restores to a state that saves the same bytes.
std::optional<std::string> Session::restoresToItself (const std::string& after)
{
    // A block first, as a host plays on: an LV2 host's ports reach the plug-in as it runs.
    if (prepared)
        if (auto failure = playSilence (block))
            return failure;
    // The state just restored is not compared, as a damaged one need not be saved back as it was.
    // Whatever the target made of it must survive a save, a restore and a save byte for byte.
    const auto first = target.save();
    if (auto failure = whileAudioPlays ([&] { target.restore (first); }))
        return failure;
    const auto second = target.save();
    if (first != second)
        return fail ("after " + after + ", the state saved (" + std::to_string (first.getSize())
                     + " bytes) restored to one that saves differently (" + std::to_string (second.getSize())
                     + " bytes): " + whereTheyDiffer (first, second));
    return {};
}

std::optional<std::string> Session::process (const Step& step)
{
    // Longer than prepared where the format forbids it: a sequence shrunk past its preparation.
    if (step.frames > block && ! target.reach().pastPrepared)
        return {};
    juce::AudioBuffer<float> audio (2, step.frames);
    fillSignal (audio, step.signal, step.seed);
    // Both are taken before the block plays, as playBlock moves `now` on and may change the peak
    // held.
    const auto before = target.heldPeak();
    const long long start = now;
    const long allocations = playBlock (audio, step.changes);
    // Events inside the block: what was held between them is not known here.
    if (! step.changes.empty())
        settingsChanged (target.reach().sampleAccurate ? std::nullopt : before);
    return checkBlock (audio, allocations, start, step.seed);
}

std::optional<std::string> Session::automate (const Step& step)
{
    if (step.frames > block && ! target.reach().pastPrepared)
        return {};
    // Every parameter moves at every sample, to values drawn from the step's seed.
    std::mt19937 rng (step.seed);
    // Filled frame by frame, because playBlock splits the block in the order of this list. 64
    // frames and 10 parameters make 640 changes.
    std::vector<Change> changes;
    for (int frame = 0; frame < step.frames; ++frame)
        for (int p = 0; p < target.parameterCount(); ++p)
            changes.push_back ({ frame, p, std::uniform_real_distribution<float> (0.0f, 1.0f) (rng) });
    juce::AudioBuffer<float> audio (2, step.frames);
    fillSignal (audio, 1, step.seed);
    const auto before = target.heldPeak();
    const long long start = now;
    const long allocations = playBlock (audio, changes);
    // A sample-accurate target gets the block in one call, so the peaks held in between are
    // unknown and no bound applies until the window ends. Otherwise playBlock has already added
    // each of them to the window.
    settingsChanged (target.reach().sampleAccurate ? std::nullopt : before);
    return checkBlock (audio, allocations, start, step.seed);
}

long Session::playBlock (juce::AudioBuffer<float>& audio, const std::vector<Change>& changes)
{
    const int frames = audio.getNumSamples();
    // Moved on for the whole block first, so a window opened at a split is counted from the
    // block's end.
    now += frames;
    if (target.reach().sampleAccurate || changes.empty())
        return processOnAudioThread (audio, changes);
    // Split where the values change, as a host without sample-accurate automation does.
    long allocations = 0;
    int from = 0;
    // One round more than there are changes, to play what is left after the last. Changes at 0, 10
    // and 10 in 32 frames give: set, play 0 to 10, set, set, play 10 to 32.
    for (size_t c = 0; c <= changes.size(); ++c)
    {
        const int to = c < changes.size() ? changes[c].frame : frames;
        if (to > from)
        {
            // Refers to the samples of `audio` without copying them, so the output lands in the
            // caller's buffer.
            juce::AudioBuffer<float> part (audio.getArrayOfWritePointers(), 2, from, to - from);
            allocations += processOnAudioThread (part, {});
            from = to;
        }
        if (c < changes.size())
        {
            const auto before = target.heldPeak();
            target.setParameter (changes[c].parameter, changes[c].value);
            settingsChanged (before);
        }
    }
    return allocations;
}

void Session::settingsChanged (std::optional<float> before)
{
    // `latencyBefore` still holds the previous value here. With a block of 512, going from 100 to
    // 300 gives a window of 300 + 2048 + 2048 = 4396 samples from now.
    const int latency = target.latency();
    // Changes that come while a window is open add to it: the highest peak counts, and one unknown
    // peak lifts the bound for all of it. Only a change after its end starts afresh.
    if (windowUntil < now)
    {
        windowPeak = 0.0f;
        windowUnheld = false;
    }
    if (before.has_value())
        windowPeak = std::max (windowPeak, *before);
    else
        windowUnheld = true;
    // The old sound plays out over the latency (the larger of before and after), a ramp's
    // sub-block and a hand-over's fade.
    windowUntil = std::max (windowUntil, now + std::max (latency, latencyBefore) + 4LL * std::max (16, block) + 2048);
    latencyBefore = latency;
    held = target.heldPeak();
    // A stretch measured for true peak must not span two settings.
    recentFrames = 0;
}

// Empty when no bound applies. `start` is the block's first sample, so a block that begins inside
// the window is judged by the window's rule to its end.
std::optional<float> Session::boundFrom (long long start) const
{
    if (! held.has_value() || ! target.bypassIsTheDelayedInput())
        return {};
    if (start < windowUntil)
    {
        if (windowUnheld)
            return {};
        // If the ceiling drops from 1.0 to 0.5, peaks up to 1.0 pass until the window ends, then
        // 0.5 holds.
        return std::max (*held, windowPeak);
    }
    return held;
}

std::optional<std::string> Session::checkBlock (const juce::AudioBuffer<float>& out, long allocations, long long start,
                                                uint32_t seed)
{
    // Comes first because the peak reading below can't see a NaN. This and the allocations are
    // checked even when no bound applies.
    if (const int at = firstNotFinite (out); at >= 0)
        return fail ("output sample " + std::to_string (at) + " is not finite");
    if (allocations > 0)
        return fail (std::to_string (allocations) + " allocations on the audio thread");
    const auto bound = boundFrom (start);
    if (! bound.has_value())
    {
        recentFrames = 0;
        return {};
    }
    const float peak = peakOf (out);
    // The factor leaves room for rounding: a ceiling of 0.5 allows 0.500005.
    if (peak > *bound * 1.00001f)
    {
        std::ostringstream text;
        text << "sample peak " << juce::Decibels::gainToDecibels (peak) << " dBFS over the ceiling held, "
             << juce::Decibels::gainToDecibels (*bound) << " dBFS";
        return fail (text.str());
    }
    // Dropping the stretch here makes the next one start with the first block after the window.
    if (start < windowUntil || ! target.truePeakCeiling())
    {
        recentFrames = 0;
        return {};
    }
    return checkTruePeak (out, *bound, seed);
}

// The output's true peak over the stretch since the settings last changed, now and then (the
// reference reading is slow): within 0.1 dB of the ceiling.
std::optional<std::string> Session::checkTruePeak (const juce::AudioBuffer<float>& out, float bound, uint32_t seed)
{
    // A block longer than the buffer gives only its last part. One that no longer fits starts the
    // stretch again, so what is measured is always continuous.
    const int frames = std::min (out.getNumSamples(), recent.getNumSamples());
    if (recentFrames + frames > recent.getNumSamples())
        recentFrames = 0;
    for (int ch = 0; ch < 2; ++ch)
        recent.copyFrom (ch, recentFrames, out, ch, out.getNumSamples() - frames, frames);
    recentFrames += frames;
    constexpr int margin = 64;
    // Blocks are collected either way, but only a seed divisible by 4 measures them, and only from
    // 1024 samples on.
    if (recentFrames < 1024 || seed % 4 != 0)
        return {};
    const juce::AudioBuffer<float> stretch (recent.getArrayOfWritePointers(), 2, 0, recentFrames);
    const double truePeak = reference::truePeak16x (stretch, margin);
    // 0.1 dB is a factor of about 1.0116, so a ceiling of 0.5 allows a true peak of about 0.506.
    if (truePeak > bound * std::pow (10.0, 0.1 / 20.0))
    {
        std::ostringstream text;
        text << "true peak " << juce::Decibels::gainToDecibels (truePeak) << " dBTP over the ceiling held, "
             << juce::Decibels::gainToDecibels (bound) << " dBFS";
        return fail (text.str());
    }
    return {};
}

std::optional<std::string> Session::latencyCheck()
{
    if (! target.bypassIsTheDelayedInput())
        return {}; // a preview's decode, or what is removed, is not the input
    target.setBypass (true);
    // The bypass fade and whatever the paths still hold play out (an LV2 host learns the
    // latency from a port that the plug-in writes as it runs)...
    if (auto failure = playSilence (target.latency() + 4 * block + (int) (0.05 * rate)))
        return failure;
    // Read again after the first silence, since running may have changed it; the second silence
    // then covers the latency now reported.
    const int reported = target.latency();
    if (auto failure = playSilence (reported + 4 * block))
        return failure;
    // ...then one impulse, which comes out as it went in, after the latency.
    const int length = reported + 2 * block + 1;
    int found = -1, at = 0;
    float value = 0.0f;
    while (at < length)
    {
        juce::AudioBuffer<float> audio (2, std::min (block, length - at));
        audio.clear();
        if (at == 0)
            audio.setSample (0, 0, 0.5f), audio.setSample (1, 0, 0.5f);
        playBlock (audio, {});
        // The impulse went in at sample 0, so the index of the first sample that is not zero is
        // the delay. With a latency of 100 and blocks of 64 it is sample 36 of the second block:
        // 64 + 36.
        for (int i = 0; i < audio.getNumSamples() && found < 0; ++i)
            if (std::abs (audio.getSample (0, i)) > 0.0f)
                found = at + i, value = audio.getSample (0, i);
        at += audio.getNumSamples();
    }
    target.setBypass (false);
    // The fade back from bypass mixes the input in: nothing is held until it is over.
    settingsChanged (std::nullopt);
    // The value must match exactly, as bypass may only delay the input, and the latency told must
    // not have moved meanwhile.
    if (found != reported || ! juce::exactlyEqual (value, 0.5f) || target.latency() != reported)
        return fail ("the host is told a latency of " + std::to_string (reported)
                     + " samples, an impulse comes out after " + std::to_string (found) + " (" + std::to_string (value)
                     + "), then the host is told " + std::to_string (target.latency()));
    return {};
}

long Session::processOnAudioThread (juce::AudioBuffer<float>& audio, const std::vector<Change>& changes)
{
    long allocations = 0;
    // run returns only when the work is done, so the captured locals stay valid and the two
    // threads never use the buffer at once.
    AudioThread::instance().run ([&] { allocations = target.process (audio, changes); });
    return allocations;
}

// `block` is the loop's step and must be above zero, so this is for a prepared target. Zero frames
// play nothing.
std::optional<std::string> Session::playSilence (int frames)
{
    for (int at = 0; at < frames; at += block)
    {
        juce::AudioBuffer<float> audio (2, std::min (block, frames - at));
        audio.clear();
        playBlock (audio, {});
        if (firstNotFinite (audio) >= 0)
            return fail ("silence came out as samples that are not finite");
    }
    return {};
}

// Runs `call` on this thread while the audio thread processes silence over and over; unprepared,
// `call` runs alone.
std::optional<std::string> Session::whileAudioPlays (const std::function<void()>& call)
{
    if (! prepared)
    {
        call();
        return {};
    }
    // The audio thread writes these and this thread reads them only after repeatWhile has
    // returned, so its lock orders the accesses and they need not be atomic.
    bool finite = true;
    long long played = 0;
    long allocations = 0;
    juce::AudioBuffer<float> silence (2, block);
    AudioThread::instance().repeatWhile (
        [&]
        {
        // Cleared each time because the target writes its output into the same buffer. It is
        // allocated once, before the loop starts.
        silence.clear();
        allocations += target.process (silence, {});
        played += block;
        finite = finite && firstNotFinite (silence) < 0;
        },
        call);
    // Added only now, so a window that the caller opens afterwards is counted from the end of this
    // silence.
    now += played;
    if (! finite)
        return fail ("silence played while the host changed something came out as samples that are not finite");
    if (allocations > 0)
        return fail (std::to_string (allocations)
                     + " allocations on the audio thread while the host changed something");
    return {};
}

} // namespace vt::hostfuzz
