#include "ClapEditorHost.h"

#include <cstring>

// The window handed to the host: the processor's editor, scaled by the host's factor, at its
// own size.
class ClapEditorHost::Window : public juce::Component
{
public:
    explicit Window (juce::AudioProcessor& p) : processor (p), editor (p.createEditorIfNeeded())
    {
        setOpaque (true);
        if (editor != nullptr)
            addAndMakeVisible (*editor);
        fitToEditor();
    }

    ~Window() override
    {
        if (editor != nullptr)
            processor.editorBeingDeleted (editor.get());
    }

    juce::AudioProcessorEditor* content() const noexcept { return editor.get(); }

    // The size that holds the editor as scaled, in pixels.
    juce::Rectangle<int> editorArea() const
    {
        if (editor == nullptr)
            return { 1, 1 };
        return getLocalArea (editor.get(), editor->getLocalBounds()).getSmallestIntegerContainer().withZeroOrigin();
    }

    void fitToEditor()
    {
        const auto area = editorArea();
        if (editor != nullptr)
            editor->setTopLeftPosition (0, 0);
        setSize (area.getWidth(), area.getHeight());
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

private:
    juce::AudioProcessor& processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

ClapEditorHost::ClapEditorHost (const ClapHost& h, juce::AudioProcessor& p) : host (h), processor (p)
{
}

ClapEditorHost::~ClapEditorHost()
{
    destroy();
}

// Embedded in X11 only. Hosts ask this while scanning, often through a host that offers no
// extensions at all, and list the editor by the answer; whether this host can drive the
// editor's events is for create() to find out.
bool ClapEditorHost::isApiSupported (const char* api, bool floating) const noexcept
{
    return ! floating && api != nullptr && std::strcmp (api, CLAP_WINDOW_API_X11) == 0;
}

bool ClapEditorHost::create (const char* api, bool floating)
{
    jassert (host.onMainThread());
    // JUCE's message loop runs on the host's timer: without one the editor would never paint.
    if (window != nullptr || ! isApiSupported (api, floating) || host.timers == nullptr)
        return false;
    if (! host.timers->register_timer (host.host, kTimerMs, &timer))
        return false;
    loop = std::make_unique<vt::clap::HostDrivenMessageLoop> ([this] { watchDescriptors(); });
    window = std::make_unique<Window> (processor);
    if (auto* editor = window->content())
    {
        editor->setScaleFactor ((float) scale);
        editor->addComponentListener (this);
    }
    window->fitToEditor();
    watchDescriptors();
    return true;
}

void ClapEditorHost::destroy()
{
    if (window == nullptr)
        return;
    jassert (host.onMainThread());
    if (auto* editor = window->content())
        editor->removeComponentListener (this);
    window.reset();
    unwatchDescriptors();
    if (timer != CLAP_INVALID_ID)
        host.timers->unregister_timer (host.host, timer);
    timer = CLAP_INVALID_ID;
    // Whatever the closed window left waiting runs before the loop goes back to its own thread.
    loop->dispatchPending();
    loop.reset();
}

bool ClapEditorHost::setScale (double newScale)
{
    if (! (newScale > 0.0) || ! std::isfinite (newScale))
        return false;
    scale = newScale;
    if (window != nullptr && window->content() != nullptr)
    {
        window->content()->setScaleFactor ((float) scale);
        window->fitToEditor();
    }
    return true;
}

bool ClapEditorHost::getSize (uint32_t& width, uint32_t& height) const
{
    if (window == nullptr)
        return false;
    width = (uint32_t) window->getWidth();
    height = (uint32_t) window->getHeight();
    return true;
}

bool ClapEditorHost::adjustSize (uint32_t& width, uint32_t& height) const
{
    return getSize (width, height);
}

bool ClapEditorHost::setSize (uint32_t width, uint32_t height)
{
    uint32_t w = 0, h = 0;
    return getSize (w, h) && w == width && h == height;
}

bool ClapEditorHost::setParent (const clap_window_t& parent)
{
    if (window == nullptr || parent.api == nullptr || std::strcmp (parent.api, CLAP_WINDOW_API_X11) != 0)
        return false;
    window->addToDesktop (0, reinterpret_cast<void*> (parent.x11));
    window->setVisible (true);
    return true;
}

bool ClapEditorHost::show()
{
    if (window == nullptr)
        return false;
    window->setVisible (true);
    return true;
}

bool ClapEditorHost::hide()
{
    if (window == nullptr)
        return false;
    window->setVisible (false);
    return true;
}

void ClapEditorHost::onTimer (clap_id id)
{
    if (loop != nullptr && id == timer)
        loop->dispatchPending();
}

void ClapEditorHost::onDescriptor (int fd)
{
    if (loop != nullptr)
        vt::clap::HostDrivenMessageLoop::descriptorReady (fd);
}

void ClapEditorHost::watchDescriptors()
{
    const auto* fds = host.fds;
    if (fds == nullptr || window == nullptr)
        return;
    unwatchDescriptors();
    descriptors = vt::clap::HostDrivenMessageLoop::watchedDescriptors();
    for (int fd : descriptors)
        fds->register_fd (host.host, fd, CLAP_POSIX_FD_READ);
}

void ClapEditorHost::unwatchDescriptors()
{
    if (const auto* fds = host.fds)
        for (int fd : descriptors)
            fds->unregister_fd (host.host, fd);
    descriptors.clear();
}

// The editor changed its own size (its size button): the host is asked for a window to match.
void ClapEditorHost::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    if (! wasResized || window == nullptr)
        return;
    window->fitToEditor();
    if (const auto* gui = host.gui)
        gui->request_resize (host.host, (uint32_t) window->getWidth(), (uint32_t) window->getHeight());
}
