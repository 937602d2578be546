// JUCE's Linux message-loop internals need the X headers that its plug-in wrappers include.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "ClapEventLoop.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_plugin_client/detail/juce_LinuxMessageThread.h>
#include <juce_events/native/juce_EventLoopInternal_linux.h>

namespace vt::clap
{

// Gives JUCE's Linux message loop two owners: BackgroundMessageThread holds JUCE's own message
// thread, while HostDrivenMessageLoop runs events only when its caller pumps it. Each keeps JUCE's
// internal types inside a Shared struct, where a SharedResourcePointer joins all holders to one
// object that goes with the last of them. The caller runs dispatchPending regularly, passes ready
// descriptors to descriptorReady, and fetches watchedDescriptors again whenever fdsChanged is
// called.
struct BackgroundMessageThread::Shared
{
    juce::SharedResourcePointer<juce::detail::MessageThread> thread;
};

BackgroundMessageThread::BackgroundMessageThread() : shared (std::make_unique<Shared>())
{
}
BackgroundMessageThread::~BackgroundMessageThread() = default;

struct HostDrivenMessageLoop::Shared : private juce::LinuxEventLoopInternal::Listener
{
    explicit Shared (std::function<void()> changed) : fdsChanged (std::move (changed))
    {
        // Registering waits for the constructor body, when fdsChanged is already set, because the
        // listener list can call back from here on.
        juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (*this);
    }
    ~Shared() override { juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this); }

    void fdCallbacksChanged() override
    {
        if (fdsChanged)
            fdsChanged();
    }

    juce::SharedResourcePointer<juce::detail::HostDrivenEventLoop> loop;
    std::function<void()> fdsChanged;
};

HostDrivenMessageLoop::HostDrivenMessageLoop (std::function<void()> fdsChanged)
    : shared (std::make_unique<Shared> (std::move (fdsChanged)))
{
}

HostDrivenMessageLoop::~HostDrivenMessageLoop() = default;

void HostDrivenMessageLoop::dispatchPending()
{
    shared->loop->processPendingEvents();
}

void HostDrivenMessageLoop::descriptorReady (int fd)
{
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
}

std::vector<int> HostDrivenMessageLoop::watchedDescriptors()
{
    return juce::LinuxEventLoopInternal::getRegisteredFds();
}

} // namespace vt::clap
