#pragma once

#include "ClapExtensionsAbi.h"
#include "ClapHost.h"
#include "ClapParameterOutbox.h"
#include "ClapParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include "ClapEventLoop.h"

#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin.h>

#include <atomic>
#include <memory>

class ClapEditorHost;

namespace vt::clap
{
// The one plug-in this library holds.
const clap_plugin_descriptor_t& descriptor();
} // namespace vt::clap

// One instance of the plug-in inside a CLAP host: the JUCE processor, driven through the
// CLAP calls, with the host's extensions looked up once at init. The calls are the C tables'
// (ClapExtensions), which find the instance in plugin_data; this class knows none of them.
class ClapPlugin : private juce::AudioProcessorListener
{
public:
    // `calls` fills clap_plugin_t's slots; the descriptor and plugin_data are the instance's own.
    ClapPlugin (const clap_host_t* host, const clap_plugin_t& calls);
    ~ClapPlugin() override;

    const clap_plugin_t* plugin() const noexcept { return &clapPlugin; }
    static ClapPlugin& of (const clap_plugin_t* p) { return *static_cast<ClapPlugin*> (p->plugin_data); }

    const ClapHost& host() const noexcept { return hostSide; }
    juce::AudioProcessor& processor() noexcept { return *audioProcessor; }

    // clap_plugin
    bool init();
    bool activate (double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    void reset();
    clap_process_status process (const clap_process_t& process) noexcept;
    void onMainThread();

    // audio-ports and their configurations (stereo, or mono as the VST3 offers it), latency, render
    bool portInfo (uint32_t index, bool isInput, clap_audio_port_info_t& info) const;
    static constexpr uint32_t kConfigs = 2; // 0: stereo, 1: mono
    static bool configInfo (uint32_t index, clap_audio_ports_config_t& config);
    bool selectConfig (clap_id id);
    uint32_t latency() const noexcept { return (uint32_t) juce::jmax (0, audioProcessor->getLatencySamples()); }
    void setRenderMode (clap_plugin_render_mode mode);

    // params
    const ClapParameters& parameters() const noexcept { return params; }
    bool parameterValue (clap_id id, double& value) const;
    void flush (const clap_input_events_t* in, const clap_output_events_t* out) noexcept;

    // state: the processor's own bytes, as the VST3 keeps them.
    bool save (const clap_ostream_t& stream);
    bool load (const clap_istream_t& stream);
    // preset-load: a factory preset by name (inside the plug-in) or a user preset's file.
    bool loadPreset (uint32_t locationKind, const char* location, const char* loadKey);

    ClapEditorHost& editorHost() noexcept { return *editor; }

private:
    // JUCE's message loop runs on a thread of its own until an editor opens on the host's
    // main thread; both outlive the processor.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    vt::clap::BackgroundMessageThread messageThread;
    std::unique_ptr<juce::AudioProcessor> audioProcessor;
    ClapParameters params;
    ClapParameterOutbox outbox;
    std::unique_ptr<ClapEditorHost> editor;
    ClapHost hostSide;
    clap_plugin_t clapPlugin;
    juce::MidiBuffer noMidi;

    bool active = false;
    uint32_t portChannels = 2; // of each port: 2, or 1 in the mono configuration
    uint32_t announcedLatency = 0;
    std::atomic<bool> latencyChanged { false }, stateChanged { false };

    void afterRestore();
    void applyEvent (const clap_event_header_t& event) noexcept;
    void processRange (const clap_audio_buffer_t& output, int channels, uint32_t from, uint32_t to) noexcept;
    void announceLatency();

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override;
};
