#pragma once

#include "ClapEventLoop.h"
#include "ClapHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <clap/ext/gui.h>

#include <memory>
#include <vector>

// The plug-in's editor embedded in the host's X11 window. JUCE's message loop runs on the
// host's main thread while it is open, driven by the host's timer (and, where the host
// offers it, by the descriptors JUCE watches).
class ClapEditorHost : private juce::ComponentListener
{
public:
    // The host is looked up later, at the plug-in's init; both outlive this.
    ClapEditorHost (const ClapHost& host, juce::AudioProcessor& processor);
    ~ClapEditorHost() override;

    static constexpr uint32_t kTimerMs = 16;

    bool isApiSupported (const char* api, bool floating) const noexcept;
    bool create (const char* api, bool floating);
    void destroy();
    bool setScale (double scale);
    bool getSize (uint32_t& width, uint32_t& height) const;
    bool canResize() const noexcept { return false; } // the editor's own button picks its size
    bool adjustSize (uint32_t& width, uint32_t& height) const;
    bool setSize (uint32_t width, uint32_t height);
    bool setParent (const clap_window_t& window);
    bool show();
    bool hide();

    void onTimer (clap_id timer);
    void onDescriptor (int fd);

private:
    class Window;
    const ClapHost& host;
    juce::AudioProcessor& processor;
    std::unique_ptr<vt::clap::HostDrivenMessageLoop> loop;
    std::unique_ptr<Window> window;
    clap_id timer = CLAP_INVALID_ID;
    std::vector<int> descriptors;
    double scale = 1.0;

    void watchDescriptors();
    void unwatchDescriptors();
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
};
