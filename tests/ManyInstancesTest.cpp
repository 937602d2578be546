// A session as a DAW has it: 64 instances in one process, 8 of them with a codec preview on, all
// automated, at 48 kHz in blocks of 256, each block period played in real time by a pool of
// threads that share the instances out as a DAW's engine does. The suite plays two seconds;
// VT_SESSION_SECONDS=60 plays the minute whose figures docs/measurements.md gives.
#include "Material.h"
#include "Processor/ClipperProcessor.h"
#include "vt/codec/PreviewCodecs.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

int threadsNow()
{
    int n = 0;
    for (auto it = juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*",
                                                  juce::File::findDirectories);
         it != juce::RangedDirectoryIterator(); ++it)
        ++n;
    return n;
}

// Resident memory now and at its highest, in MiB.
std::pair<double, double> memoryMiB()
{
    std::ifstream status ("/proc/self/status");
    std::string key;
    double rss = 0, peak = 0;
    while (status >> key)
    {
        if (key == "VmRSS:")
            status >> rss;
        else if (key == "VmHWM:")
            status >> peak;
    }
    return { rss / 1024.0, peak / 1024.0 };
}

double cpuSeconds()
{
    rusage use {};
    getrusage (RUSAGE_SELF, &use);
    return (double) use.ru_utime.tv_sec + use.ru_utime.tv_usec * 1e-6 + (double) use.ru_stime.tv_sec
           + use.ru_stime.tv_usec * 1e-6;
}

int envOr (const char* name, int fallback)
{
    const char* text = std::getenv (name);
    return text != nullptr ? std::max (1, std::atoi (text)) : fallback;
}

// Each period, the pool's threads take instances off a shared count until none is left; the
// period's caller waits for them, then for the period's end.
class EnginePool
{
public:
    EnginePool (int threads, std::function<void (int)> work) : job (std::move (work))
    {
        for (int t = 0; t < threads; ++t)
            workers.emplace_back ([this] { serve(); });
    }
    ~EnginePool()
    {
        {
            const std::lock_guard<std::mutex> held (lock);
            quit = true;
        }
        wake.notify_all();
        for (auto& w : workers)
            w.join();
    }
    void runPeriod (int count)
    {
        std::unique_lock<std::mutex> held (lock);
        next = 0;
        total = count;
        done = 0;
        ++period;
        wake.notify_all();
        finished.wait (held, [&] { return done == total; });
    }

private:
    std::function<void (int)> job;
    std::vector<std::thread> workers;
    std::mutex lock;
    std::condition_variable wake, finished;
    int next = 0, total = 0, done = 0;
    long period = 0;
    bool quit = false;

    void serve()
    {
        long seen = 0;
        std::unique_lock<std::mutex> held (lock);
        for (;;)
        {
            wake.wait (held, [&] { return quit || (period != seen && next < total); });
            if (quit)
                return;
            while (next < total)
            {
                const int index = next++;
                held.unlock();
                job (index);
                held.lock();
                if (++done == total)
                    finished.notify_all();
            }
            seen = period;
        }
    }
};

struct SessionFigures
{
    double cpuPerAudioSecond = 0.0; // the process's processor time for each second of audio
    double memoryBeforeMiB = 0.0, memoryPlayingMiB = 0.0, peakMiB = 0.0;
    int threadsBefore = 0, threadsPlaying = 0, threadsAfter = 0;
    int previewDropOuts = 0, latePeriods = 0, periods = 0;
    double longestPeriodMs = 0.0, meanPeriodMs = 0.0; // the engine's work in a period
    bool finite = true;
};

struct Instance
{
    std::unique_ptr<ClipperProcessor> processor = std::make_unique<ClipperProcessor>();
    juce::AudioBuffer<float> block { 2, kBlock };
    bool finite = true;
};

// Every parameter but bypass moves, each at its own pace: the host writes them before each block.
void automate (ClipperProcessor& p, int index, long period)
{
    const auto& params = p.getParameters();
    for (int k = 1; k < params.size(); ++k)
    {
        const double phase = (double) period * kBlock / kRate * (0.05 + 0.01 * (index % 7) + 0.003 * k);
        params[k]->setValueNotifyingHost (
            (float) (0.5 + 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * phase)));
    }
}

void playBlock (Instance& in, const juce::AudioBuffer<float>& song, int index, long period)
{
    automate (*in.processor, index, period);
    const int from = (int) ((period * kBlock + index * 997) % (song.getNumSamples() - kBlock));
    for (int ch = 0; ch < 2; ++ch)
        in.block.copyFrom (ch, 0, song, ch % song.getNumChannels(), from, kBlock);
    juce::MidiBuffer midi;
    {
        const juce::ScopedLock held (in.processor->getCallbackLock());
        in.processor->processBlock (in.block, midi);
    }
    for (int ch = 0; ch < 2 && in.finite; ++ch)
        for (int i = 0; i < kBlock; ++i)
            in.finite = in.finite && std::isfinite (in.block.getSample (ch, i));
}

// Periods of kBlock samples, each on the pool and then waited out to its deadline. A period
// whose work runs past its deadline is late, a drop-out of the audio device: the next period
// starts at once and the deadlines after it from there, as a device goes on after one.
void playInRealTime (std::vector<Instance>& instances, const juce::AudioBuffer<float>& song, int threads,
                     double seconds, SessionFigures& f)
{
    long period = 0;
    EnginePool pool (threads, [&] (int i) { playBlock (instances[(size_t) i], song, i, period); });
    using Clock = std::chrono::steady_clock;
    const auto periodLength = std::chrono::duration_cast<Clock::duration> (
        std::chrono::duration<double> (kBlock / kRate));
    auto deadline = Clock::now() + periodLength;
    f.periods = (int) (seconds * kRate / kBlock);
    double workMs = 0.0;
    for (; period < f.periods; ++period)
    {
        const auto began = Clock::now();
        pool.runPeriod ((int) instances.size());
        const auto ended = Clock::now();
        const double ms = std::chrono::duration<double, std::milli> (ended - began).count();
        workMs += ms;
        f.longestPeriodMs = std::max (f.longestPeriodMs, ms);
        if (ended > deadline)
        {
            ++f.latePeriods;
            deadline = ended;
        }
        std::this_thread::sleep_until (deadline);
        deadline += periodLength;
        if (period == f.periods / 2)
        {
            f.threadsPlaying = threadsNow();
            f.memoryPlayingMiB = memoryMiB().first;
        }
    }
    f.meanPeriodMs = workMs / std::max (1, f.periods);
}

SessionFigures playSession (int count, int previews, double seconds, int threads)
{
    SessionFigures f;
    f.threadsBefore = threadsNow();
    f.memoryBeforeMiB = memoryMiB().first;
    const auto song = loudMaterial (kRate, 8.0);
    {
        std::vector<Instance> instances ((size_t) count);
        for (size_t i = 0; i < instances.size(); ++i)
        {
            auto& p = *instances[i].processor;
            p.setRateAndBufferSizeDetails (kRate, kBlock);
            p.prepareToPlay (kRate, kBlock);
            if ((int) i < previews)
                p.changeMonitoring ([&] (auto& m) { m.codec = (int) i % (int) vt::codec::previewCodecs().size(); });
        }
        const double cpuBefore = cpuSeconds();
        playInRealTime (instances, song, threads, seconds, f);
        f.cpuPerAudioSecond = (cpuSeconds() - cpuBefore) / seconds;
        f.peakMiB = memoryMiB().second;
        for (auto& in : instances)
        {
            if (const auto* preview = in.processor->playingPreview())
                f.previewDropOuts += preview->dropOuts();
            f.finite = f.finite && in.finite;
        }
    }
    f.threadsAfter = threadsNow();
    return f;
}

void print (const char* what, const SessionFigures& f, int count)
{
    std::cout << what << ": " << count << " instances, " << f.periods << " periods, processor time "
              << f.cpuPerAudioSecond << " s per second of audio (" << f.cpuPerAudioSecond / count
              << " per instance), memory " << f.memoryBeforeMiB << " MiB before, " << f.memoryPlayingMiB
              << " MiB playing, " << f.peakMiB << " MiB at most; threads " << f.threadsBefore << " before, "
              << f.threadsPlaying << " playing, " << f.threadsAfter << " after; a period's work " << f.meanPeriodMs
              << " ms on average, " << f.longestPeriodMs << " ms at most (of " << 1000.0 * kBlock / kRate << "); "
              << f.latePeriods << " late periods, " << f.previewDropOuts << " preview drop-outs" << std::endl;
}
} // namespace

TEST (ManyInstances, ASessionOf64WithEightPreviewsPlaysAndLeavesNothingBehind)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr double suiteSeconds = 0.5; // every instance torn down is what counts there
#else
    constexpr double suiteSeconds = 2.0;
#endif
    const double seconds = std::getenv ("VT_SESSION_SECONDS") != nullptr ? envOr ("VT_SESSION_SECONDS", 2)
                                                                         : suiteSeconds;
    const int threads = envOr ("VT_SESSION_THREADS",
                               (int) std::min (4u, std::max (1u, std::thread::hardware_concurrency())));
    std::cout << "on " << threads << " engine threads" << std::endl;
    // One instance alone first, plain and with a preview: the session's cost is measured against them.
    const auto plain = playSession (1, 0, std::min (seconds, 10.0), 1);
    print ("one instance", plain, 1);
    const auto previewed = playSession (1, 1, std::min (seconds, 10.0), 1);
    print ("one instance with a preview", previewed, 1);
    const auto session = playSession (64, 8, seconds, threads);
    print ("session", session, 64);
    const double expected = 56 * plain.cpuPerAudioSecond + 8 * previewed.cpuPerAudioSecond;
    std::cout << "the session's processor time as a ratio to its instances played alone: "
              << session.cpuPerAudioSecond / expected << std::endl;

    EXPECT_TRUE (session.finite);
    // Each preview starts one worker of its own beside the engine's threads, and every thread
    // ends with its instance.
    const int shared = plain.threadsPlaying - plain.threadsBefore - 1; // JUCE's timer thread
    EXPECT_EQ (previewed.threadsPlaying - previewed.threadsBefore, 1 + shared + 1);
    EXPECT_EQ (session.threadsPlaying - session.threadsBefore, threads + shared + 8);
    EXPECT_EQ (session.threadsAfter, session.threadsBefore);
}
