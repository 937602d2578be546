/*
 * Measures two signals beside the audio thread. restart() and write() move the atomics request and
 * written; work() drains the rings up to there with measure(), then publish() puts the figures in
 * now and the progress in done. A new tag in request closes the running pass through endPass(),
 * which hands its figures to PassLevels. Positions count accepted frames and run on across passes;
 * they are masked just where a ring is indexed.
 */
#include "Processor/engine/PlaybackLevels.h"

#include "vt/loudness/LoudnessMeter.h"

#include <algorithm>

namespace vt::engine
{

namespace
{
constexpr int kTagShift = 48;
constexpr juce::int64 kTagMask = 0x7fff, kPositionMask = (juce::int64 (1) << kTagShift) - 1;

// Both in one word, so that one atomic read gives a matching pair. Cutting the tag to 15 bits
// keeps the sign bit clear for the shift in tagOf(): tag 32769 packs as 1. A position outside 0 to
// kPositionMask would run into the tag.
juce::int64 pack (juce::int64 tag, juce::int64 at) noexcept
{
    return (tag & kTagMask) << kTagShift | at;
}
juce::int64 tagOf (juce::int64 word) noexcept
{
    return word >> kTagShift;
}

// Rounded up to a power of two because capacity - 1 serves as the index mask. At 48000 Hz with
// blocks of 512 the larger need is 24000, which gives 32768.
juce::int64 ringFor (double rate, int maxBlock)
{
    // Half a second and four blocks: the worker wakes every few milliseconds.
    juce::int64 size = 1;
    while (size < std::max<juce::int64> ((juce::int64) (rate * 0.5), 4 * (juce::int64) maxBlock))
        size *= 2;
    return size;
}

// Needs one writer at a time: two overlapping could leave the count even while values still
// change.
void store (std::array<std::atomic<double>, 6>& to, std::atomic<unsigned>& version, const Level& master,
            const Level& mix) noexcept
{
    version.fetch_add (1);
    const double v[6] { master.integratedLufs, master.truePeakDb, master.seconds,
                        mix.integratedLufs,    mix.truePeakDb,    mix.seconds };
    for (size_t i = 0; i < 6; ++i)
        to[i].store (v[i], std::memory_order_relaxed);
    version.fetch_add (1);
}

// Tries again when the count was odd or moved meanwhile: 4 before and 6 after means a whole write
// fell in between. The writer never waits for a reader.
std::array<double, 6> load (const std::array<std::atomic<double>, 6>& from,
                            const std::atomic<unsigned>& version) noexcept
{
    std::array<double, 6> v {};
    for (;;)
    {
        const unsigned before = version.load();
        for (size_t i = 0; i < 6; ++i)
            v[i] = from[i].load (std::memory_order_relaxed);
        if ((before & 1u) == 0 && version.load() == before)
            return v;
    }
}

Level levelAt (const std::array<double, 6>& v, Heard heard) noexcept
{
    const size_t at = heard == Heard::master ? 0 : 3;
    return { v[at], v[at + 1], v[at + 2] };
}
} // namespace

// ---- What a pass that ended measured ----

void PassLevels::keep (const Pair& pair) noexcept
{
    store (values, version, pair.master, pair.mix);
    measured.store (pair.measured);
}

PassLevels::Pair PassLevels::last() const noexcept
{
    const auto v = load (values, version);
    return { levelAt (v, Heard::master), levelAt (v, Heard::mix), measured.load() };
}

// ---- The worker's meters, one pass at a time ----

struct PlaybackLevels::Meters
{
    juce::int64 tag = -1;
    juce::int64 first = 0; // the pass's first measured position
    juce::int64 to = 0; // everything before it has been seen
    juce::int64 blocksRead = -1; // the gating hops the figures were last read at
    std::unique_ptr<vt::LoudnessMeter> master, mix;
    Level masterLevel, mixLevel;
    juce::AudioBuffer<float> chunk;
};

PlaybackLevels::PlaybackLevels (double sampleRate, int channels, int maxBlock, int prerollSamples, PassLevels& kept)
    : rate (sampleRate),
      numChannels (juce::jlimit (1, 2, channels)),
      preroll (std::max (0, prerollSamples)),
      capacity (ringFor (sampleRate, maxBlock)),
      mask (capacity - 1),
      passes (kept)
{
    rings.assign ((size_t) (2 * numChannels), std::vector<float> ((size_t) capacity));
    worker = std::thread ([this] { work(); });
}

PlaybackLevels::~PlaybackLevels()
{
    {
        // Under the lock, so that the worker cannot test quit, miss the change and sleep through
        // the notify. It still makes a last round, which keeps the pass, before join() returns.
        const std::lock_guard<std::mutex> guard (lock);
        quit = true;
    }
    wake.notify_all();
    worker.join();
}

// ---- The audio thread's side ----

void PlaybackLevels::restart() noexcept
{
    // The tag tells apart two restarts at the same position. position is not set back, so the old
    // pass's unread frames stay where the worker expects them.
    ++tag;
    request.store (pack (tag, position), std::memory_order_release);
}

void PlaybackLevels::write (const float* const* master, const float* const* mix, int n, bool offline) noexcept
{
    if (n <= 0)
        return;
    if (! hasRoomFor (n) && offline)
    {
        std::unique_lock<std::mutex> guard (lock);
        wake.notify_one();
        measuredSome.wait_for (guard, std::chrono::seconds (10), [&] { return hasRoomFor (n) || quit.load(); });
    }
    if (! hasRoomFor (n))
    {
        // Dropped whole, with position left as it was, so the next accepted block follows the last
        // one without a gap.
        missed.fetch_add (n, std::memory_order_relaxed);
        return;
    }
    const float* const* signals[2] { master, mix };
    // In at most two runs: up to the ring's end, and on from its start.
    const auto at = position & mask;
    // With a ring of 32768, at 32700 and n 512, 68 frames go to the end and 444 to the start.
    const int first = (int) std::min<juce::int64> (n, capacity - at);
    for (int s = 0; s < 2; ++s)
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float* from = signals[s][ch];
            float* to = ring (s, ch).data();
            std::copy (from, from + first, to + at);
            std::copy (from + first, from + n, to);
        }
    position += n;
    // Stored after the copies: the worker's acquire of written then lets it see every sample below
    // that position.
    written.store (position, std::memory_order_release);
}

void PlaybackLevels::waitUntilMeasured() noexcept
{
    std::unique_lock<std::mutex> guard (lock);
    wake.notify_one();
    // Right after a restart the old pass may have reached this position already, but done still
    // has its tag, so a match also means that pass was ended.
    const auto wanted = pack (tag, position);
    // An offline render may wait; a worker that never comes does not hold it up for ever.
    measuredSome.wait_for (guard, std::chrono::seconds (10), [&] { return done.load() == wanted || quit.load(); });
}

// ---- Any thread ----

Level PlaybackLevels::current (Heard heard) const noexcept
{
    return levelAt (load (now, nowVersion), heard);
}

// ---- The worker ----

void PlaybackLevels::measure (Meters& m, juce::int64 from, juce::int64 to)
{
    const auto end = to;
    // Skips the preroll, though end still covers it. From 0 to 512 with first at 480, 32 frames
    // are metered and readTo becomes 512.
    from = std::max (from, m.first);
    // Must not exceed the length work() gives chunk.
    constexpr int kChunk = 4096;
    while (from < to)
    {
        const int n = (int) std::min<juce::int64> (kChunk, to - from);
        const auto at = from & mask;
        const int first = (int) std::min<juce::int64> (n, capacity - at);
        for (int s = 0; s < 2; ++s)
        {
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const float* start = ring (s, ch).data();
                float* d = m.chunk.getWritePointer (ch);
                std::copy (start + at, start + at + first, d);
                std::copy (start, start + (n - first), d + first);
            }
            (s == 0 ? m.master : m.mix)->add (m.chunk, 0, n);
        }
        from += n;
    }
    // What was read (or is not to be measured) may be written over again.
    readTo.store (std::max (readTo.load (std::memory_order_relaxed), end), std::memory_order_release);
}

// Figures go out before done, so whoever waited for done finds them in current(). Taking the lock
// before the notify closes the gap between a waiter's test and its sleep, also for write() waiting
// on readTo.
void PlaybackLevels::publish (const Meters& m, juce::int64 passTag, juce::int64 upTo)
{
    store (now, nowVersion, m.masterLevel, m.mixLevel);
    {
        const std::lock_guard<std::mutex> guard (lock);
        done.store (pack (passTag, upTo));
    }
    measuredSome.notify_all();
}

void PlaybackLevels::endPass (const Meters& m)
{
    // A pass whose master has no finite loudness, such as one too short for a gating block, leaves
    // the pair kept earlier in place.
    if (m.master == nullptr || ! m.masterLevel.isMeasured())
        return;
    passes.keep ({ m.masterLevel, m.mixLevel, true });
}

void PlaybackLevels::work()
{
    Meters m;
    m.chunk.setSize (numChannels, 4096);
    // The library completes a gating block every hop; its integrated loudness changes only
    // then, so reading it at each hop gives what reading it after every sample would.
    const juce::int64 hop = ((juce::int64) rate + 5) / 10;

    // always is for a pass's end, where the true peak may have grown since the last hop. At 48000
    // Hz a hop is 4800 frames: 10000 measured frames make 2 blocks, and the meters are next read
    // from 14400 on.
    auto readFigures = [&] (bool always)
    {
        const auto measuredFrames = std::max<juce::int64> (0, m.to - m.first);
        const auto blocks = measuredFrames / hop;
        if (always || blocks != m.blocksRead)
        {
            const auto a = m.master->levels(), b = m.mix->levels();
            m.masterLevel = { a.integratedLufs, a.truePeakDb, 0.0 };
            m.mixLevel = { b.integratedLufs, b.truePeakDb, 0.0 };
            m.blocksRead = blocks;
        }
        m.masterLevel.seconds = m.mixLevel.seconds = (double) measuredFrames / rate;
    };

    for (;;)
    {
        const bool ending = quit.load();
        // Read before written: restart() stores request after the writes that precede it, so until
        // is at least the asked pass's start.
        const auto asked = request.load (std::memory_order_acquire);
        const auto until = written.load (std::memory_order_acquire);
        // Masked to compare as pack() stores it. The first round comes in here for want of meters.
        if (tagOf (asked) != (m.tag & kTagMask) || m.master == nullptr)
        {
            // What was written before the new pass asked for belongs to the old one.
            const auto passStart = asked & kPositionMask;
            if (m.master != nullptr)
            {
                // With m.to at 1000, the new pass at 1500 and until at 1700, the old meters get
                // 1000 to 1499 and the new ones the rest.
                measure (m, m.to, std::min (until, passStart));
                m.to = std::max (m.to, std::min (until, passStart));
                readFigures (true);
                endPass (m);
            }
            m.tag = tagOf (asked);
            m.first = passStart + preroll;
            m.to = passStart;
            m.blocksRead = -1;
            m.master = std::make_unique<vt::LoudnessMeter> (numChannels, rate);
            m.mix = std::make_unique<vt::LoudnessMeter> (numChannels, rate);
            m.masterLevel = m.mixLevel = {};
        }
        if (until > m.to)
        {
            measure (m, m.to, until);
            m.to = until;
            readFigures (false);
        }
        publish (m, m.tag, m.to);
        if (ending)
        {
            readFigures (true);
            endPass (m);
            return;
        }
        std::unique_lock<std::mutex> guard (lock);
        // write() does not notify for a live block; the timeout brings the worker round then.
        wake.wait_for (guard, std::chrono::milliseconds (5),
                       [&] { return quit.load() || written.load() > m.to || request.load() != asked; });
    }
}

} // namespace vt::engine
