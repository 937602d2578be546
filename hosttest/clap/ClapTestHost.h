#pragma once

// A small CLAP host for the tests: loads a .clap, makes the plug-in, and plays the host's
// part of each extension the plug-in uses (parameters, latency, state, editor, timers,
// descriptors, thread checks), recording what the plug-in asks of it.
#include "source/Clap/ClapExtensionsAbi.h"

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class ClapLibrary
{
public:
    explicit ClapLibrary (const std::string& path);
    ~ClapLibrary();

    const clap_plugin_entry_t* entry() const noexcept { return entryPoint; }
    const clap_plugin_factory_t* factory() const noexcept { return pluginFactory; }
    std::string error;

private:
    void* handle = nullptr;
    const clap_plugin_entry_t* entryPoint = nullptr;
    const clap_plugin_factory_t* pluginFactory = nullptr;
};

struct ParamChange
{
    uint32_t time;
    clap_id id;
    double value;
};

class ClapInstance
{
public:
    // A host that offers its extensions, or (as a scanner's often does) none at all.
    ClapInstance (const ClapLibrary& library, const char* pluginId, bool offersExtensions = true);
    ~ClapInstance();

    const clap_plugin_t* plugin = nullptr;

    template <typename Extension>
    const Extension* extension (const char* id) const
    {
        return static_cast<const Extension*> (plugin->get_extension (plugin, id));
    }

    bool activate (double rate, uint32_t maxFrames);
    void deactivate();
    // One block, in place on `audio` (two channels), with these parameter events; what the
    // plug-in sends back is appended to `sent`.
    void process (std::vector<float>& left, std::vector<float>& right, const std::vector<ParamChange>& changes = {});
    // The same with one channel in and out (a mono configuration).
    void processMono (std::vector<float>& audio, const std::vector<ParamChange>& changes = {});
    uint32_t latency() const;

    // A block made ready beforehand, so that processing it makes no allocation of the host's.
    struct ReadyBlock
    {
        std::vector<float> left, right, outLeft, outRight;
        std::vector<clap_event_param_value_t> events;
        float* in[2] {};
        float* out[2] {};
        clap_audio_buffer_t input {}, output {};
        clap_input_events_t inEvents {};
        clap_output_events_t outEvents {};
        clap_process_t process {};
    };
    std::unique_ptr<ReadyBlock> ready (uint32_t frames, const std::vector<ParamChange>& changes);
    clap_process_status run (ReadyBlock& block); // on the calling thread, as the audio thread

    std::vector<clap_param_info_t> parameters() const;
    clap_id idOf (const std::string& name) const;
    double value (clap_id id) const;
    std::string text (clap_id id, double value) const;
    void flush (const std::vector<ParamChange>& changes);

    bool save (std::vector<char>& state) const;
    bool load (const std::vector<char>& state) const;

    // The host's records.
    std::atomic<int> restartsAsked { 0 }, latencyChanges { 0 }, rescans { 0 }, flushesAsked { 0 }, callbacksAsked { 0 },
        dirtyMarks { 0 }, resizesAsked { 0 };
    std::atomic<uint32_t> askedWidth { 0 }, askedHeight { 0 };
    std::vector<clap_event_param_value_t> sentValues;
    std::map<clap_id, uint32_t> timers; // id -> period
    std::vector<int> descriptors;
    // Calls a plug-in made on a thread the host would not have used for them.
    std::atomic<int> wrongThreadCalls { 0 };
    std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<bool> activeNow { false };
    // What the plug-in said of presets it was asked to load: their load keys (or locations).
    std::vector<std::string> presetsLoaded, presetErrors;

    void runTimers(); // each registered timer once, as the main thread's loop would
    void pollDescriptors(); // each ready descriptor handed to the plug-in

private:
    clap_host_t host {};
    void processChannels (std::vector<float>* const* channels, uint32_t count, const std::vector<ParamChange>& changes);
    int64_t steadyTime = 0;
};

// Marks the calling thread as the host's audio thread while it lives.
struct AudioThreadScope
{
    AudioThreadScope();
    ~AudioThreadScope();
};
