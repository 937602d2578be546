#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace vt::clap
{

// JUCE's message loop on a thread of its own, shared by every instance in the process, for
// as long as no editor is open (the processor's timers and asynchronous updates need one).
class BackgroundMessageThread
{
public:
    BackgroundMessageThread();
    ~BackgroundMessageThread();

private:
    struct Shared;
    std::unique_ptr<Shared> shared;
};

// While an editor is open: the host's main thread is JUCE's message thread, and the host's
// timer and file-descriptor calls drive JUCE's message loop (the background thread stops).
class HostDrivenMessageLoop
{
public:
    // fdsChanged is called on the main thread when JUCE starts or stops watching a descriptor.
    explicit HostDrivenMessageLoop (std::function<void()> fdsChanged);
    ~HostDrivenMessageLoop();

    // Runs what is waiting: messages, timers, repaints.
    void dispatchPending();
    // A descriptor that JUCE watches (the X server's connection, its message queue) is ready.
    static void descriptorReady (int fd);
    static std::vector<int> watchedDescriptors();

private:
    struct Shared;
    std::unique_ptr<Shared> shared;
};

} // namespace vt::clap
