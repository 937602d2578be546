// The C tables a CLAP host calls the plug-in through. Each slot is a function named after it
// that finds the instance, checks what the host handed in, and forwards; each table names its
// slots one by one in the order the CLAP headers declare them.
#include "ClapExtensions.h"

#include "ClapEditorHost.h"
#include "ClapPlugin.h"

#include <cstring>

namespace
{
// Yields a reference, so p must belong to an instance that has not been destroyed; slots that
// ignore p can answer without one.
ClapPlugin& of (const clap_plugin_t* p)
{
    return ClapPlugin::of (p);
}

ClapEditorHost& editorOf (const clap_plugin_t* p)
{
    return of (p).editorHost();
}

// ---- clap.audio-ports: one port each way ----
namespace audioPorts
{
// The answer is 1 for inputs and outputs alike, so the host asks get for index 0 in each
// direction.
uint32_t count (const clap_plugin_t*, bool)
{
    return 1;
}

// The && stops at a null info, so portInfo receives a reference only when there is a struct behind
// it. Several later slots guard their out pointers the same way.
bool get (const clap_plugin_t* p, uint32_t index, bool isInput, clap_audio_port_info_t* info)
{
    return info != nullptr && of (p).portInfo (index, isInput, *info);
}

// Built at compile time, so the table is ready before any code runs and lasts as long as the
// library is loaded; the host can keep its address. The {} makes every slot null first, so a slot
// left out below would be null rather than an arbitrary address.
constexpr clap_plugin_audio_ports_t table = []
{
    clap_plugin_audio_ports_t t {};
    t.count = count;
    t.get = get;
    return t;
}();
} // namespace audioPorts

// ---- clap.audio-ports-config: stereo or mono ----
namespace audioPortsConfig
{
uint32_t count (const clap_plugin_t*)
{
    return ClapPlugin::kConfigs;
}

bool get (const clap_plugin_t*, uint32_t index, clap_audio_ports_config_t* config)
{
    return config != nullptr && ClapPlugin::configInfo (index, *config);
}

// The argument is a configuration's id, as the host read it from get, not the index that get
// takes.
bool select (const clap_plugin_t* p, clap_id configId)
{
    return of (p).selectConfig (configId);
}

constexpr clap_plugin_audio_ports_config_t table = []
{
    clap_plugin_audio_ports_config_t t {};
    t.count = count;
    t.get = get;
    t.select = select;
    return t;
}();
} // namespace audioPortsConfig

// ---- clap.preset-load (and its draft id): a factory preset or a user's file ----
namespace presetLoad
{
// Passes the location on even when it is null, since a preset inside the plug-in has none;
// locationKind tells the cases apart.
bool fromLocation (const clap_plugin_t* p, uint32_t locationKind, const char* location, const char* loadKey)
{
    return of (p).loadPreset (locationKind, location, loadKey);
}

// getExtension hands out this one table under both ids, so a change here also reaches hosts that
// ask for the draft.
constexpr clap_plugin_preset_load_t table = []
{
    clap_plugin_preset_load_t t {};
    t.from_location = fromLocation;
    return t;
}();
} // namespace presetLoad

// ---- clap.params: the processor's parameters, their text, and the host's changes ----
namespace params
{
uint32_t count (const clap_plugin_t* p)
{
    return of (p).parameters().count();
}

bool getInfo (const clap_plugin_t* p, uint32_t index, clap_param_info_t* info)
{
    return info != nullptr && of (p).parameters().info (index, *info);
}

bool getValue (const clap_plugin_t* p, clap_id id, double* value)
{
    return value != nullptr && of (p).parameterValue (id, *value);
}

// An unknown id, a missing buffer or a size of 0 gives false with nothing written; a size of 0
// leaves no room even for the terminator.
bool valueToText (const clap_plugin_t* p, clap_id id, double value, char* display, uint32_t size)
{
    const auto* parameter = of (p).parameters().find (id);
    if (parameter == nullptr || display == nullptr || size == 0)
        return false;
    // copyToUTF8 takes the buffer's size in bytes, terminator included, and cuts longer text to
    // fit: a size of 8 leaves at most 7 bytes of text.
    ClapParameters::textOf (*parameter, value).copyToUTF8 (display, size);
    return true;
}

// The inverse of valueToText. The value is written only once the text has been understood, so on
// false the host's number stays as it was.
bool textToValue (const clap_plugin_t* p, clap_id id, const char* display, double* value)
{
    const auto* parameter = of (p).parameters().find (id);
    if (parameter == nullptr || display == nullptr || value == nullptr)
        return false;
    const auto parsed = ClapParameters::valueOf (*parameter, juce::String::fromUTF8 (display));
    if (! parsed)
        return false;
    *value = *parsed;
    return true;
}

void flush (const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out)
{
    of (p).flush (in, out);
}

constexpr clap_plugin_params_t table = []
{
    clap_plugin_params_t t {};
    t.count = count;
    t.get_info = getInfo;
    t.get_value = getValue;
    t.value_to_text = valueToText;
    t.text_to_value = textToValue;
    t.flush = flush;
    return t;
}();
} // namespace params

// ---- clap.state: the processor's own bytes ----
namespace state
{
bool save (const clap_plugin_t* p, const clap_ostream_t* stream)
{
    return stream != nullptr && of (p).save (*stream);
}

bool load (const clap_plugin_t* p, const clap_istream_t* stream)
{
    return stream != nullptr && of (p).load (*stream);
}

constexpr clap_plugin_state_t table = []
{
    clap_plugin_state_t t {};
    t.save = save;
    t.load = load;
    return t;
}();
} // namespace state

// ---- clap.latency ----
namespace latency
{
uint32_t get (const clap_plugin_t* p)
{
    return of (p).latency();
}

constexpr clap_plugin_latency_t table = []
{
    clap_plugin_latency_t t {};
    t.get = get;
    return t;
}();
} // namespace latency

// ---- clap.render: offline or in real time; nothing needs real time ----
namespace render
{
// False leaves the host free to render faster or slower than real time.
bool hasHardRealtimeRequirement (const clap_plugin_t*)
{
    return false;
}

bool set (const clap_plugin_t* p, clap_plugin_render_mode mode)
{
    of (p).setRenderMode (mode);
    return true;
}

constexpr clap_plugin_render_t table = []
{
    clap_plugin_render_t t {};
    t.has_hard_realtime_requirement = hasHardRealtimeRequirement;
    t.set = set;
    return t;
}();
} // namespace render

// ---- clap.gui: the editor embedded in the host's X11 window (ClapEditorHost) ----
// Neither floating windows nor resize hints nor a transient parent nor a title; every other
// call goes to the editor's host side.
namespace gui
{
bool isApiSupported (const clap_plugin_t* p, const char* api, bool isFloating)
{
    return editorOf (p).isApiSupported (api, isFloating);
}

// Both pointers are checked before either is written, so a refusal leaves the host's variables as
// they were. The answer is constant, so no editor has to exist yet.
bool getPreferredApi (const clap_plugin_t*, const char** api, bool* isFloating)
{
    if (api == nullptr || isFloating == nullptr)
        return false;
    *api = CLAP_WINDOW_API_X11;
    *isFloating = false;
    return true;
}

bool create (const clap_plugin_t* p, const char* api, bool isFloating)
{
    return editorOf (p).create (api, isFloating);
}

void destroy (const clap_plugin_t* p)
{
    editorOf (p).destroy();
}

bool setScale (const clap_plugin_t* p, double scale)
{
    return editorOf (p).setScale (scale);
}

bool getSize (const clap_plugin_t* p, uint32_t* width, uint32_t* height)
{
    return width != nullptr && height != nullptr && editorOf (p).getSize (*width, *height);
}

bool canResize (const clap_plugin_t* p)
{
    return editorOf (p).canResize();
}

bool getResizeHints (const clap_plugin_t*, clap_gui_resize_hints_t*)
{
    return false;
}

// Width and height go in and out: the host puts its proposed size there and the editor may replace
// it.
bool adjustSize (const clap_plugin_t* p, uint32_t* width, uint32_t* height)
{
    return width != nullptr && height != nullptr && editorOf (p).adjustSize (*width, *height);
}

bool setSize (const clap_plugin_t* p, uint32_t width, uint32_t height)
{
    return editorOf (p).setSize (width, height);
}

bool setParent (const clap_plugin_t* p, const clap_window_t* window)
{
    return window != nullptr && editorOf (p).setParent (*window);
}

bool setTransient (const clap_plugin_t*, const clap_window_t*)
{
    return false;
}

// Empty, but the slot must still hold a function, since a host can call it without looking for
// null.
void suggestTitle (const clap_plugin_t*, const char*)
{
}

bool show (const clap_plugin_t* p)
{
    return editorOf (p).show();
}

bool hide (const clap_plugin_t* p)
{
    return editorOf (p).hide();
}

constexpr clap_plugin_gui_t table = []
{
    clap_plugin_gui_t t {};
    t.is_api_supported = isApiSupported;
    t.get_preferred_api = getPreferredApi;
    t.create = create;
    t.destroy = destroy;
    t.set_scale = setScale;
    t.get_size = getSize;
    t.can_resize = canResize;
    t.get_resize_hints = getResizeHints;
    t.adjust_size = adjustSize;
    t.set_size = setSize;
    t.set_parent = setParent;
    t.set_transient = setTransient;
    t.suggest_title = suggestTitle;
    t.show = show;
    t.hide = hide;
    return t;
}();
} // namespace gui

// ---- clap.timer-support: the host's timer drives the open editor's message loop ----
namespace timerSupport
{
void onTimer (const clap_plugin_t* p, clap_id timerId)
{
    editorOf (p).onTimer (timerId);
}

constexpr clap_plugin_timer_support_t table = []
{
    clap_plugin_timer_support_t t {};
    t.on_timer = onTimer;
    return t;
}();
} // namespace timerSupport

// ---- clap.posix-fd-support: and so do the descriptors JUCE watches ----
namespace posixFdSupport
{
// The flags are ignored: whether the descriptor is readable, writable or in error, the editor
// learns only which one it was.
void onFd (const clap_plugin_t* p, int fd, clap_posix_fd_flags_t)
{
    editorOf (p).onDescriptor (fd);
}

constexpr clap_plugin_posix_fd_support_t table = []
{
    clap_plugin_posix_fd_support_t t {};
    t.on_fd = onFd;
    return t;
}();
} // namespace posixFdSupport

// ---- clap_plugin: the instance's life, its audio, and the tables above by id ----
namespace plugin
{
bool init (const clap_plugin_t* p)
{
    return of (p).init();
}

// Ends the instance's life, so it must have been created with new. After this neither p nor a
// reference from of may be used.
void destroy (const clap_plugin_t* p)
{
    delete &of (p);
}

bool activate (const clap_plugin_t* p, double sampleRate, uint32_t minFrames, uint32_t maxFrames)
{
    return of (p).activate (sampleRate, minFrames, maxFrames);
}

void deactivate (const clap_plugin_t* p)
{
    of (p).deactivate();
}

// There is nothing to prepare, so the host's start is always accepted, and stopProcessing has
// nothing to undo.
bool startProcessing (const clap_plugin_t*)
{
    return true;
}

void stopProcessing (const clap_plugin_t*)
{
}

void reset (const clap_plugin_t* p)
{
    of (p).reset();
}

// Without data there are no buffers to work on, so the error status goes back and the instance is
// not touched.
clap_process_status process (const clap_plugin_t* p, const clap_process_t* data)
{
    return data != nullptr ? of (p).process (*data) : CLAP_PROCESS_ERROR;
}

// The result is an untyped address that the host casts to the struct belonging to the id, so each
// id must be paired with a table of its own type.
const void* getExtension (const clap_plugin_t*, const char* id)
{
    if (id == nullptr)
        return nullptr;
    // The host sees an extension only through an entry here; filling its table is not enough. The
    // array is local, but its pointers lead to constants that outlive the call.
    const std::pair<const char*, const void*> extensions[] {
        { CLAP_EXT_AUDIO_PORTS, &audioPorts::table },
        { CLAP_EXT_AUDIO_PORTS_CONFIG, &audioPortsConfig::table },
        { CLAP_EXT_PRESET_LOAD, &presetLoad::table },
        { CLAP_EXT_PRESET_LOAD_COMPAT, &presetLoad::table },
        { CLAP_EXT_PARAMS, &params::table },
        { CLAP_EXT_STATE, &state::table },
        { CLAP_EXT_LATENCY, &latency::table },
        { CLAP_EXT_RENDER, &render::table },
        { CLAP_EXT_GUI, &gui::table },
        { CLAP_EXT_TIMER_SUPPORT, &timerSupport::table },
        { CLAP_EXT_POSIX_FD_SUPPORT, &posixFdSupport::table },
    };
    for (const auto& [name, found] : extensions)
        if (std::strcmp (id, name) == 0)
            return found;
    return nullptr;
}

void onMainThread (const clap_plugin_t* p)
{
    of (p).onMainThread();
}

constexpr clap_plugin_t table = []
{
    clap_plugin_t t {};
    t.init = init;
    t.destroy = destroy;
    t.activate = activate;
    t.deactivate = deactivate;
    t.start_processing = startProcessing;
    t.stop_processing = stopProcessing;
    t.reset = reset;
    t.process = process;
    t.get_extension = getExtension;
    t.on_main_thread = onMainThread;
    return t;
}();
} // namespace plugin
} // namespace

// The table is const and shared by all instances, so an instance that needs its own descriptor and
// plugin_data must put them in a copy.
const clap_plugin_t& clapPluginCalls() noexcept
{
    return plugin::table;
}
