/*
 * Stops the process when one step runs past its time, and names the seed, case and step in play,
 * both then and on a crash signal. A Watch notes the step and sets a deadline, and its destructor
 * clears it; one detached thread polls that deadline. There is a single step and a single
 * deadline, so watches must not overlap, and setCase has to come first for the report to carry the
 * right case.
 */
#include "Watchdog.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace vt::hostfuzz
{

namespace
{
using Clock = std::chrono::steady_clock;

struct Watcher
{
    std::mutex lock;
    std::string step;
    unsigned long long seed = 0;
    int index = 0;
    std::atomic<long long> deadline { 0 }; // in the clock's ticks; 0: nothing watched

    Watcher()
    {
        std::thread ([this] { watch(); }).detach();
    }

    // abort() raises SIGABRT, so where reportCrash is installed the crash text follows this
    // message.
    [[noreturn]] void stuck()
    {
        const std::lock_guard<std::mutex> held (lock);
        std::fprintf (stderr, "host-sequence fuzzer: seed %llu case %d stuck for more than %.0f s in: %s\n", seed,
                      index, Watchdog::boundSeconds(), step.c_str());
        std::fflush (stderr);
        std::abort();
    }

    void watch()
    {
        for (;;)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
            const auto due = deadline.load();
            if (due != 0 && Clock::now().time_since_epoch().count() > due)
                stuck();
        }
    }
};

// What a crash prints: the case and the step, kept where a signal handler can read them.
char crashText[512] = "host-sequence fuzzer: crashed before its first case\n";

void reportCrash (int signal)
{
    std::fputs (crashText, stderr);
    // With the default action back, raising the signal again ends the process by that signal, so
    // its exit status shows the cause.
    std::signal (signal, SIG_DFL);
    std::raise (signal);
}

void noteForACrash (unsigned long long seed, int index, const std::string& step)
{
    std::snprintf (crashText, sizeof (crashText), "host-sequence fuzzer: seed %llu case %d crashed in: %s\n", seed,
                   index, step.c_str());
}

Watcher& watcher()
{
    // Not under a sanitizer, whose own handlers say more.
#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
    static const bool handlers = []
    {
        for (int s : { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT })
            std::signal (s, reportCrash);
        return true;
    }();
    (void) handlers;
#endif
    static auto* w = new Watcher(); // never destroyed: its thread outlives every test
    return *w;
}
} // namespace

void Watchdog::setCase (unsigned long long seed, int index)
{
    auto& w = watcher();
    const std::lock_guard<std::mutex> held (w.lock);
    w.seed = seed;
    w.index = index;
}

double Watchdog::boundSeconds()
{
    // Text that is not a number reads as 0, which makes a step due at once.
    const char* text = std::getenv ("VT_HOST_FUZZ_STEP_SECONDS");
    return text != nullptr ? std::atof (text) : 60.0;
}

Watchdog::Watch::Watch (const std::string& step)
{
    auto& w = watcher();
    {
        const std::lock_guard<std::mutex> held (w.lock);
        w.step = step;
        noteForACrash (w.seed, w.index, step);
    }
    const auto bound = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (boundSeconds()));
    // Set after the step is stored, so a report names this step and not the one before.
    w.deadline = (Clock::now() + bound).time_since_epoch().count();
}

Watchdog::Watch::~Watch()
{
    watcher().deadline = 0;
}

} // namespace vt::hostfuzz
