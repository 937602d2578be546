/*
 * Deletes registered files when SIGINT, SIGTERM or SIGHUP arrives, then exits. Each
 * InterruptCleanup takes one slot of a fixed table, copies its path there and marks it ready; the
 * handler unlinks the paths of ready slots. The claimed flag settles which object owns a slot, and
 * the ready flag tells the handler that the path is complete.
 */
#include "files/Interrupt.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace vt::render
{

namespace
{
// Fixed storage: the signal handler may only read memory and call unlink and _exit.
constexpr int kSlots = 256;
constexpr size_t kMaxPath = 4096;
char paths[kSlots][kMaxPath];
std::atomic<bool> claimed[kSlots];
std::atomic<bool> ready[kSlots];

extern "C" void onInterrupt (int signal)
{
    for (int i = 0; i < kSlots; ++i)
        if (ready[i].load (std::memory_order_acquire))
            ::unlink (paths[i]);
    ::_exit (128 + signal);
}
} // namespace

void deleteTemporaryFilesOnInterrupt()
{
    struct sigaction action
    {
    };
    action.sa_handler = onInterrupt;
    sigemptyset (&action.sa_mask);
    // Holds back all three signals while one is handled, so the cleanup does not interrupt itself.
    sigaddset (&action.sa_mask, SIGINT);
    sigaddset (&action.sa_mask, SIGTERM);
    sigaddset (&action.sa_mask, SIGHUP);
    for (int s : { SIGINT, SIGTERM, SIGHUP })
    {
        // A signal its parent chose to ignore (a background job under a plain shell) stays ignored.
        struct sigaction previous
        {
        };
        if (sigaction (s, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        sigaction (s, &action, nullptr);
    }
}

InterruptCleanup::InterruptCleanup (const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();
    // A path too long for a slot stays unregistered, as does one that finds all 256 taken.
    if (path.size() >= kMaxPath)
        return;
    for (int i = 0; i < kSlots; ++i)
    {
        bool expected = false;
        if (claimed[i].compare_exchange_strong (expected, true))
        {
            std::memcpy (paths[i], path.c_str(), path.size() + 1);
            ready[i].store (true, std::memory_order_release);
            slot = i;
            return;
        }
    }
}

InterruptCleanup::~InterruptCleanup()
{
    if (slot < 0)
        return;
    // Ready is cleared first: once claimed is false, another object may overwrite the path.
    ready[slot].store (false, std::memory_order_release);
    claimed[slot].store (false, std::memory_order_release);
}

} // namespace vt::render
