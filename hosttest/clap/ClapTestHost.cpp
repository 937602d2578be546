/*
 * Plays the part of a CLAP host inside the test process: it loads a plug-in library, creates an
 * instance, and drives it with audio, parameter events, states, timers and descriptors. Calls from
 * the plug-in find their ClapInstance through host_data and are mostly just recorded in its
 * counters and lists for tests to read. The audio thread is simulated by a per-thread flag that
 * AudioThreadScope raises around processing calls. The library has to outlive its instances,
 * because its destructor deinitialises the entry point, and activate has to succeed before audio
 * is processed.
 */
#include "ClapTestHost.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <poll.h>

namespace
{
// Separate for each thread, so a scope open on one does not make another look like the audio
// thread. The main-thread check goes by thread ID alone, so both can hold at once when a test
// processes on the main thread.
thread_local bool onAudioThread = false;

// Depends on host_data being set before the plug-in is created, and on the instance staying at its
// address for as long as the plug-in lives.
ClapInstance& instanceOf (const clap_host_t* host)
{
    return *static_cast<ClapInstance*> (host->host_data);
}

bool mainThread (const clap_host_t* host)
{
    return std::this_thread::get_id() == instanceOf (host).mainThread;
}

// Counts the violation rather than failing on the spot, so the call still takes effect and a test
// can check the counter afterwards.
void expectMainThread (const clap_host_t* host)
{
    if (! mainThread (host))
        ++instanceOf (host).wrongThreadCalls;
}

const clap_host_thread_check_t threadCheck {
    [] (const clap_host_t* host) { return mainThread (host); },
    [] (const clap_host_t*) { return onAudioThread; },
};

const clap_host_params_t hostParams {
    [] (const clap_host_t* host, clap_param_rescan_flags)
    {
    expectMainThread (host);
    ++instanceOf (host).rescans;
    },
    [] (const clap_host_t* host, clap_id, clap_param_clear_flags) { expectMainThread (host); },
    [] (const clap_host_t* host)
    {
    // CLAP allows a flush request from any thread but the audio thread, so this tests for that one
    // instead of for the main thread.
    if (onAudioThread)
        ++instanceOf (host).wrongThreadCalls;
    ++instanceOf (host).flushesAsked;
},
    };

const clap_host_latency_t hostLatency {
    [] (const clap_host_t* host)
    {
    expectMainThread (host);
    ++instanceOf (host).latencyChanges;
    },
    };

const clap_host_state_t hostState {
    [] (const clap_host_t* host)
    {
    expectMainThread (host);
    ++instanceOf (host).dirtyMarks;
    },
    };

const clap_host_gui_t hostGui {
    [] (const clap_host_t*) {},
    [] (const clap_host_t* host, uint32_t width, uint32_t height)
    {
    // No thread check here, since CLAP lets a resize be requested from any thread. The size is
    // accepted but only noted; nothing is resized.
    auto& instance = instanceOf (host);
    ++instance.resizesAsked;
    instance.askedWidth = width;
    instance.askedHeight = height;
    return true;
    },
    [] (const clap_host_t*) { return false; },
    [] (const clap_host_t*) { return false; },
    [] (const clap_host_t*, bool) {},
    };

const clap_host_timer_support_t hostTimers {
    [] (const clap_host_t* host, uint32_t period, clap_id* id)
    {
    expectMainThread (host);
    // IDs start at 1 and go one above the highest in use: with 1 and 2 registered the next is 3.
    // Once the highest is removed, its number is given out again.
    auto& instance = instanceOf (host);
    *id = instance.timers.empty() ? 1 : instance.timers.rbegin()->first + 1;
    instance.timers[*id] = period;
    return true;
    },
    [] (const clap_host_t* host, clap_id id)
    {
    expectMainThread (host);
    // False for an ID that is not registered, such as one removed twice.
    return instanceOf (host).timers.erase (id) == 1;
},
    };

const clap_host_posix_fd_support_t hostDescriptors {
    [] (const clap_host_t* host, int fd, clap_posix_fd_flags_t)
    {
    expectMainThread (host);
    // The flags are not kept, and a later modification is acknowledged without effect:
    // pollDescriptors watches for reading alone.
    instanceOf (host).descriptors.push_back (fd);
    return true;
    },
    [] (const clap_host_t* host, int, clap_posix_fd_flags_t)
    {
    expectMainThread (host);
    return true;
},
    [] (const clap_host_t* host, int fd)
{
    expectMainThread (host);
    auto& fds = instanceOf (host).descriptors;
    const auto it = std::find (fds.begin(), fds.end(), fd);
    if (it == fds.end())
        return false;
    fds.erase (it);
    return true;
    },
    };

const clap_host_preset_load_t hostPresetLoad {
    [] (const clap_host_t* host, uint32_t, const char* location, const char* key, int32_t, const char*)
    {
    expectMainThread (host);
    // The key names a preset inside a container and is preferred; without one the location is
    // recorded, and an empty string if both are null.
    instanceOf (host).presetErrors.push_back (key != nullptr ? key : location != nullptr ? location : "");
    },
    [] (const clap_host_t* host, uint32_t, const char* location, const char* key)
    {
    expectMainThread (host);
    instanceOf (host).presetsLoaded.push_back (key != nullptr ? key : location != nullptr ? location : "");
},
    };

const void* hostExtension (const clap_host_t*, const char* id)
{
    // The array is local, but the tables it points to are static, so the plug-in may keep the
    // pointer it gets.
    const std::pair<const char*, const void*> extensions[] {
        { CLAP_EXT_PRESET_LOAD, &hostPresetLoad },
        { CLAP_EXT_THREAD_CHECK, &threadCheck },
        { CLAP_EXT_PARAMS, &hostParams },
        { CLAP_EXT_LATENCY, &hostLatency },
        { CLAP_EXT_STATE, &hostState },
        { CLAP_EXT_GUI, &hostGui },
        { CLAP_EXT_TIMER_SUPPORT, &hostTimers },
        { CLAP_EXT_POSIX_FD_SUPPORT, &hostDescriptors },
    };
    // Compared by content, because the plug-in passes its own copy of the name. An unknown name
    // gives null, which tells the plug-in that the host lacks the extension.
    for (const auto& [name, table] : extensions)
        if (std::strcmp (id, name) == 0)
            return table;
    return nullptr;
}

// A host's list of input events, sorted by time.
struct InputEvents
{
    // The list's context points back to this object, so it has to stay in place, unmoved and
    // uncopied, while the plug-in reads from it.
    std::vector<clap_event_param_value_t> events;
    clap_input_events_t list { this,
                               [] (const clap_input_events_t* l)
                               { return (uint32_t) static_cast<const InputEvents*> (l->ctx)->events.size(); },
                               [] (const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t*
                               { return &static_cast<const InputEvents*> (l->ctx)->events[i].header; } };

    explicit InputEvents (const std::vector<ParamChange>& changes)
    {
        for (const auto& c : changes)
        {
            clap_event_param_value_t e {};
            e.header = { sizeof (e), c.time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
            e.param_id = c.id;
            // In CLAP -1 is the wildcard, so the value applies to the parameter as a whole and not
            // to a single note, port, channel or key.
            e.note_id = -1;
            e.port_index = e.channel = e.key = -1;
            e.value = c.value;
            events.push_back (e);
        }
        // CLAP wants events in time order. Stable, so changes at the same frame keep the caller's
        // order: times 64, 0, 64 become 0, 64, 64 with the first 64 still ahead of the second.
        std::stable_sort (events.begin(), events.end(),
                          [] (const auto& a, const auto& b) { return a.header.time < b.header.time; });
    }
};

// Copies the parameter values the plug-in sends into the caller's vector, as the event itself need
// not outlast the call. Other events are accepted and dropped.
struct OutputEvents
{
    std::vector<clap_event_param_value_t>& into;
    clap_output_events_t list { this, [] (const clap_output_events_t* l, const clap_event_header_t* e)
                                {
        if (e->space_id == CLAP_CORE_EVENT_SPACE_ID && e->type == CLAP_EVENT_PARAM_VALUE)
            static_cast<OutputEvents*> (l->ctx)->into.push_back (
                *reinterpret_cast<const clap_event_param_value_t*> (e));
        return true;
                               } };
};
} // namespace

AudioThreadScope::AudioThreadScope()
{
    onAudioThread = true;
}
AudioThreadScope::~AudioThreadScope()
{
    // Clears the flag rather than restoring its earlier value, so scopes on one thread should not
    // be nested: the end of the inner one also ends the outer one's role.
    onAudioThread = false;
}

ClapLibrary::ClapLibrary (const std::string& path)
{
    // RTLD_NOW makes an unresolved symbol fail here instead of at some later call; RTLD_LOCAL
    // keeps the plug-in's symbols from serving libraries loaded after it.
    handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        error = dlerror();
        return;
    }
    entryPoint = static_cast<const clap_plugin_entry_t*> (dlsym (handle, "clap_entry"));
    if (entryPoint == nullptr || ! entryPoint->init (path.c_str()))
    {
        error = "no clap_entry, or its init failed";
        // Keeps the destructor from calling deinit on an entry whose init did not succeed.
        entryPoint = nullptr;
        return;
    }
    pluginFactory = static_cast<const clap_plugin_factory_t*> (entryPoint->get_factory (CLAP_PLUGIN_FACTORY_ID));
}

ClapLibrary::~ClapLibrary()
{
    if (entryPoint != nullptr)
        entryPoint->deinit();
    // Left loaded, as hosts do: JUCE keeps process-wide state that a second load would meet.
}

ClapInstance::ClapInstance (const ClapLibrary& library, const char* pluginId, bool offersExtensions)
{
    host.clap_version = CLAP_VERSION;
    host.host_data = this;
    host.name = "VT Clipper test host";
    host.vendor = "Vantrel Audio";
    host.url = "https://vantrel.audio";
    host.version = "1";
    // Without extensions every query gets null, which shows how the plug-in copes with a bare
    // host.
    host.get_extension = offersExtensions ? hostExtension
                                          : [] (const clap_host_t*, const char*) -> const void* { return nullptr; };
    host.request_restart = [] (const clap_host_t* h) { ++instanceOf (h).restartsAsked; };
    host.request_process = [] (const clap_host_t*) {};
    host.request_callback = [] (const clap_host_t* h) { ++instanceOf (h).callbacksAsked; };
    if (library.factory() == nullptr)
        return;
    // The host structure has to be complete by now, as the plug-in may call back into it during
    // creation and init.
    plugin = library.factory()->create_plugin (library.factory(), &host, pluginId);
    if (plugin != nullptr && ! plugin->init (plugin))
    {
        // CLAP asks the host to destroy a plug-in whose init failed; the null pointer then keeps
        // the destructor from doing so again.
        plugin->destroy (plugin);
        plugin = nullptr;
    }
}

ClapInstance::~ClapInstance()
{
    if (plugin == nullptr)
        return;
    if (activeNow)
        deactivate();
    plugin->destroy (plugin);
}

bool ClapInstance::activate (double rate, uint32_t maxFrames)
{
    // CLAP fixes the rate and block size while a plug-in is active, so a second activation has to
    // end the first.
    if (activeNow)
        deactivate();
    activeNow = plugin->activate (plugin, rate, 1, maxFrames);
    if (activeNow)
    {
        AudioThreadScope audio;
        plugin->start_processing (plugin);
    }
    return activeNow;
}

void ClapInstance::deactivate()
{
    {
        // Stopping belongs to the audio thread and deactivating to the main thread, so the scope
        // closes between the two.
        AudioThreadScope audio;
        plugin->stop_processing (plugin);
    }
    plugin->deactivate (plugin);
    activeNow = false;
}

void ClapInstance::process (std::vector<float>& left, std::vector<float>& right,
                            const std::vector<ParamChange>& changes)
{
    std::vector<float>* channels[] { &left, &right };
    processChannels (channels, 2, changes);
}

void ClapInstance::processMono (std::vector<float>& audio, const std::vector<ParamChange>& changes)
{
    std::vector<float>* channels[] { &audio };
    processChannels (channels, 1, changes);
}

// Takes one or two channels, all as long as the first, and replaces their contents with the
// output. The pointer arrays below have room for two.
void ClapInstance::processChannels (std::vector<float>* const* channels, uint32_t count,
                                    const std::vector<ParamChange>& changes)
{
    AudioThreadScope audio;
    const auto frames = (uint32_t) channels[0]->size();
    // Separate input and output buffers, as most hosts hand them.
    std::vector<std::vector<float>> outputs (count, std::vector<float> (frames));
    float* in[2] {};
    float* out[2] {};
    for (uint32_t ch = 0; ch < count; ++ch)
    {
        in[ch] = channels[ch]->data();
        out[ch] = outputs[ch].data();
    }
    clap_audio_buffer_t input { in, nullptr, count, 0, 0 }, output { out, nullptr, count, 0, 0 };
    InputEvents events (changes);
    // Values sent by the plug-in are appended to sentValues, which is not cleared here and so
    // gathers them over several blocks.
    OutputEvents sent { sentValues };
    clap_process_t p {};
    p.steady_time = steadyTime;
    p.frames_count = frames;
    p.audio_inputs = &input;
    p.audio_outputs = &output;
    p.audio_inputs_count = 1;
    p.audio_outputs_count = 1;
    p.in_events = &events.list;
    p.out_events = &sent.list;
    plugin->process (plugin, &p);
    // Gives the plug-in a continuous clock: blocks of 512 frames start at 0, 512, 1024 and so on.
    steadyTime += frames;
    for (uint32_t ch = 0; ch < count; ++ch)
        *channels[ch] = outputs[ch];
}

// Allocates and links all that a process call needs ahead of time, so that run adds no allocation
// of its own. The block lives on the heap because its members point at one another: moving the
// returned pointer leaves their addresses intact.
std::unique_ptr<ClapInstance::ReadyBlock> ClapInstance::ready (uint32_t frames, const std::vector<ParamChange>& changes)
{
    auto b = std::make_unique<ReadyBlock>();
    b->left.assign (frames, 0.25f);
    b->right.assign (frames, -0.25f);
    b->outLeft.resize (frames);
    b->outRight.resize (frames);
    // Only the sorted events are taken over. The temporary's list would point back at an object
    // that is gone, so the block gets a list of its own below.
    b->events = InputEvents (changes).events;
    b->in[0] = b->left.data();
    b->in[1] = b->right.data();
    b->out[0] = b->outLeft.data();
    b->out[1] = b->outRight.data();
    b->input = { b->in, nullptr, 2, 0, 0 };
    b->output = { b->out, nullptr, 2, 0, 0 };
    b->inEvents = { b.get(),
                    [] (const clap_input_events_t* l)
                    { return (uint32_t) static_cast<const ReadyBlock*> (l->ctx)->events.size(); },
                    [] (const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t*
                    { return &static_cast<const ReadyBlock*> (l->ctx)->events[i].header; } };
    b->outEvents = { b.get(), [] (const clap_output_events_t*, const clap_event_header_t*) { return true; } };
    b->process.frames_count = frames;
    b->process.audio_inputs = &b->input;
    b->process.audio_outputs = &b->output;
    b->process.audio_inputs_count = 1;
    b->process.audio_outputs_count = 1;
    b->process.in_events = &b->inEvents;
    b->process.out_events = &b->outEvents;
    return b;
}

// Leaves the block's input and events untouched, so it can be run repeatedly. Neither the output
// nor steadyTime is carried over to the instance.
clap_process_status ClapInstance::run (ReadyBlock& block)
{
    AudioThreadScope audio;
    return plugin->process (plugin, &block.process);
}

uint32_t ClapInstance::latency() const
{
    const auto* l = extension<clap_plugin_latency_t> (CLAP_EXT_LATENCY);
    // The largest 32-bit value stands for a missing extension, so it cannot be mistaken for a
    // latency of zero.
    return l != nullptr ? l->get (plugin) : 0xffffffffu;
}

std::vector<clap_param_info_t> ClapInstance::parameters() const
{
    std::vector<clap_param_info_t> result;
    const auto* params = extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
    for (uint32_t i = 0, n = params->count (plugin); i < n; ++i)
    {
        clap_param_info_t info {};
        // Indices for which the plug-in gives no information are left out, so a position in the
        // result need not equal the plug-in's index.
        if (params->get_info (plugin, i, &info))
            result.push_back (info);
    }
    return result;
}

// Takes the first exact match, and asks the plug-in for its whole parameter list at each call.
clap_id ClapInstance::idOf (const std::string& name) const
{
    for (const auto& info : parameters())
        if (name == info.name)
            return info.id;
    return CLAP_INVALID_ID;
}

double ClapInstance::value (clap_id id) const
{
    // Remains the result if the plug-in does not write a value, which makes an unknown ID stand
    // out from a real zero.
    double v = -12345.0;
    extension<clap_plugin_params_t> (CLAP_EXT_PARAMS)->get_value (plugin, id, &v);
    return v;
}

std::string ClapInstance::text (clap_id id, double v) const
{
    char display[256] {};
    if (! extension<clap_plugin_params_t> (CLAP_EXT_PARAMS)->value_to_text (plugin, id, v, display, sizeof (display)))
        return "(none)";
    return display;
}

// Delivers changes without audio. CLAP expects this on the main thread while inactive and on the
// audio thread while active; no scope is opened here, so the caller sets the role.
void ClapInstance::flush (const std::vector<ParamChange>& changes)
{
    InputEvents events (changes);
    OutputEvents sent { sentValues };
    extension<clap_plugin_params_t> (CLAP_EXT_PARAMS)->flush (plugin, &events.list, &sent.list);
}

bool ClapInstance::save (std::vector<char>& state) const
{
    state.clear();
    // Written in small pieces, as a host's stream may take them.
    clap_ostream_t stream { &state,
                            [] (const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t
                            {
        auto& into = *static_cast<std::vector<char>*> (s->ctx);
        // At most 100 bytes are taken per call, so a write of 250 needs three: 100, 100 and 50.
        // The plug-in has to go on from the count returned.
        const auto n = std::min<uint64_t> (size, 100);
        into.insert (into.end(), static_cast<const char*> (data), static_cast<const char*> (data) + n);
        return (int64_t) n;
                           } };
    return extension<clap_plugin_state_t> (CLAP_EXT_STATE)->save (plugin, &stream);
}

bool ClapInstance::load (const std::vector<char>& state) const
{
    struct Reader
    {
        const std::vector<char>& bytes;
        size_t at = 0;
    } reader { state };
    clap_istream_t stream { &reader,
                            [] (const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t
                            {
        auto& r = *static_cast<Reader*> (s->ctx);
        // A state of 200 bytes is read as 77, 77 and 46, then 0, which marks the end of the
        // stream. The position never passes the size, so the subtraction cannot wrap.
        const auto n = std::min<uint64_t> ({ size, 77, r.bytes.size() - r.at });
        if (n > 0)
            std::memcpy (buffer, r.bytes.data() + r.at, n);
        r.at += n;
        return (int64_t) n;
                           } };
    return extension<clap_plugin_state_t> (CLAP_EXT_STATE)->load (plugin, &stream);
}

void ClapInstance::runTimers()
{
    const auto* support = extension<clap_plugin_timer_support_t> (CLAP_EXT_TIMER_SUPPORT);
    // Iterates over a copy, because a callback may register or remove timers and so change the
    // map. Each timer fires once per call, whatever its period.
    const auto ids = timers;
    for (const auto& [id, period] : ids)
        support->on_timer (plugin, id);
}

void ClapInstance::pollDescriptors()
{
    const auto* support = extension<clap_plugin_posix_fd_support_t> (CLAP_EXT_POSIX_FD_SUPPORT);
    std::vector<pollfd> fds;
    for (int fd : descriptors)
        fds.push_back ({ fd, POLLIN, 0 });
    // A timeout of zero only looks at what is ready now, so the call never waits. The callbacks
    // below may change descriptors freely, as the loop runs over fds.
    if (fds.empty() || poll (fds.data(), fds.size(), 0) <= 0)
        return;
    for (const auto& p : fds)
        if ((p.revents & POLLIN) != 0)
            support->on_fd (plugin, p.fd, CLAP_POSIX_FD_READ);
}
