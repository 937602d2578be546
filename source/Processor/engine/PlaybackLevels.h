#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vt::engine
{

// The loudness and true peak of one signal as a streaming service measures them (the render
// tool's meter, libebur128).
struct Level
{
    double integratedLufs = -HUGE_VAL; // gated; -inf until a gating block is in
    double truePeakDb = -HUGE_VAL;
    double seconds = 0.0; // how much was measured

    bool isMeasured() const noexcept { return std::isfinite (integratedLufs); }
};

// What is listened to on a platform: the master, or the mix it was made from at its own level.
enum class Heard
{
    master,
    mix
};

// The two levels of the last pass that measured something, kept across new paths (a host that
// prepares again before it bounces). Written by a measuring worker, read by any thread.
class PassLevels
{
public:
    struct Pair
    {
        Level master, mix;
        bool measured = false;
    };
    void keep (const Pair& pair) noexcept;
    Pair last() const noexcept;

private:
    // A sequence lock: odd while being written.
    std::atomic<unsigned> version { 0 };
    std::array<std::atomic<double>, 6> values {};
    std::atomic<bool> measured { false };
};

// The master and the mix beside it measured while they play, for the gain each platform gives
// them. The audio thread copies both into rings and nothing more; a worker measures them and
// publishes what it finds. A pass begins at each restart, after the paths' own latency (so that
// it measures what a render writes); a pass that ends having measured something is kept in
// PassLevels. The rings are plain samples: the worker says how far it has read, and the audio
// thread writes only where it has, so that neither reads what the other writes.
class PlaybackLevels
{
public:
    // Starts the worker; allocates. preroll: the paths' latency, left out at each pass's start.
    PlaybackLevels (double sampleRate, int channels, int maxBlock, int preroll, PassLevels& kept);
    ~PlaybackLevels();

    // The audio thread. A block the worker has no room for is left out of the measure, except
    // offline, where the block waits for the room (so that every pass of a render is measured
    // whole, as the render tool measures it). n: at most the maxBlock prepared for.
    void restart() noexcept;
    void write (const float* const* master, const float* const* mix, int n, bool offline) noexcept;
    // An offline render: waits until everything written is measured (and a pass that ended is kept).
    void waitUntilMeasured() noexcept;

    // Any thread: the pass playing.
    Level current (Heard heard) const noexcept;
    // Frames that came faster than they were measured and were left out, since construction.
    juce::int64 framesMissed() const noexcept { return missed.load (std::memory_order_relaxed); }

private:
    struct Meters; // the worker's

    const double rate;
    const int numChannels, preroll;
    const juce::int64 capacity, mask;
    PassLevels& passes;
    // [signal][channel][frame]
    std::vector<std::vector<float>> rings;

    juce::int64 position = 0; // the audio thread's: frames written, those left out not counted
    juce::int64 tag = 0;
    std::atomic<juce::int64> written { 0 };
    std::atomic<juce::int64> readTo { 0 }; // the worker has read everything before this
    std::atomic<juce::int64> request { 0 }; // tag << 48 | the pass's first position
    std::atomic<juce::int64> done { 0 }; // tag << 48 | measured up to here
    std::atomic<juce::int64> missed { 0 };

    std::array<std::atomic<double>, 6> now {}; // the pass playing: master then mix
    std::atomic<unsigned> nowVersion { 0 };

    std::atomic<bool> quit { false };
    std::mutex lock;
    std::condition_variable wake, measuredSome;
    std::thread worker;

    std::vector<float>& ring (int signal, int channel) noexcept
    {
        return rings[(size_t) (signal * numChannels + channel)];
    }
    bool hasRoomFor (int n) const noexcept
    {
        return position + n - readTo.load (std::memory_order_acquire) <= capacity;
    }
    void work();
    void measure (Meters& meters, juce::int64 from, juce::int64 to);
    void publish (const Meters& meters, juce::int64 passTag, juce::int64 upTo);
    void endPass (const Meters& meters);

    JUCE_DECLARE_NON_COPYABLE (PlaybackLevels)
};

} // namespace vt::engine
