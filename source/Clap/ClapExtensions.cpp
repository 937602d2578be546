// The extension tables a CLAP host asks the plug-in for, each call handed to the instance.
#include "ClapExtensions.h"

#include "ClapEditorHost.h"
#include "ClapPlugin.h"

#include <cstring>

namespace
{
ClapPlugin& of (const clap_plugin_t* p)
{
    return ClapPlugin::of (p);
}

const clap_plugin_audio_ports_t audioPortsTable {
    [] (const clap_plugin_t*, bool) -> uint32_t { return 1; },
    [] (const clap_plugin_t* p, uint32_t index, bool isInput, clap_audio_port_info_t* info)
    { return info != nullptr && of (p).portInfo (index, isInput, *info); },
};

const clap_plugin_audio_ports_config_t portConfigsTable {
    [] (const clap_plugin_t*) { return ClapPlugin::kConfigs; },
    [] (const clap_plugin_t*, uint32_t index, clap_audio_ports_config_t* config)
    { return config != nullptr && ClapPlugin::configInfo (index, *config); },
    [] (const clap_plugin_t* p, clap_id id) { return of (p).selectConfig (id); },
};

const clap_plugin_preset_load_t presetLoadTable {
    [] (const clap_plugin_t* p, uint32_t kind, const char* location, const char* key)
    { return of (p).loadPreset (kind, location, key); },
};

const clap_plugin_params_t paramsTable {
    [] (const clap_plugin_t* p) { return of (p).parameters().count(); },
    [] (const clap_plugin_t* p, uint32_t index, clap_param_info_t* info)
    { return info != nullptr && of (p).parameters().info (index, *info); },
    [] (const clap_plugin_t* p, clap_id id, double* value)
    { return value != nullptr && of (p).parameterValue (id, *value); },
    [] (const clap_plugin_t* p, clap_id id, double value, char* display, uint32_t size)
    {
    const auto* parameter = of (p).parameters().find (id);
    if (parameter == nullptr || display == nullptr || size == 0)
        return false;
    ClapParameters::textOf (*parameter, value).copyToUTF8 (display, size);
    return true;
    },
    [] (const clap_plugin_t* p, clap_id id, const char* display, double* value)
    {
    const auto* parameter = of (p).parameters().find (id);
    if (parameter == nullptr || display == nullptr || value == nullptr)
        return false;
    const auto parsed = ClapParameters::valueOf (*parameter, juce::String::fromUTF8 (display));
    if (! parsed)
        return false;
    *value = *parsed;
    return true;
},
    [] (const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out)
{ of (p).flush (in, out); },
    };

const clap_plugin_state_t stateTable {
    [] (const clap_plugin_t* p, const clap_ostream_t* stream) { return stream != nullptr && of (p).save (*stream); },
    [] (const clap_plugin_t* p, const clap_istream_t* stream) { return stream != nullptr && of (p).load (*stream); },
};

const clap_plugin_latency_t latencyTable {
    [] (const clap_plugin_t* p) { return of (p).latency(); },
};

const clap_plugin_render_t renderTable {
    [] (const clap_plugin_t*) { return false; },
    [] (const clap_plugin_t* p, clap_plugin_render_mode mode)
    {
    of (p).setRenderMode (mode);
    return true;
    },
    };

ClapEditorHost& gui (const clap_plugin_t* p)
{
    return of (p).editorHost();
}

const clap_plugin_gui_t guiTable {
    [] (const clap_plugin_t* p, const char* api, bool floating) { return gui (p).isApiSupported (api, floating); },
    [] (const clap_plugin_t*, const char** api, bool* floating)
    {
    if (api == nullptr || floating == nullptr)
        return false;
    *api = CLAP_WINDOW_API_X11;
    *floating = false;
    return true;
    },
    [] (const clap_plugin_t* p, const char* api, bool floating) { return gui (p).create (api, floating); },
    [] (const clap_plugin_t* p) { gui (p).destroy(); },
    [] (const clap_plugin_t* p, double scale) { return gui (p).setScale (scale); },
    [] (const clap_plugin_t* p, uint32_t* width, uint32_t* height) {
    return width != nullptr && height != nullptr && gui (p).getSize (*width, *height);
},
    [] (const clap_plugin_t* p) { return gui (p).canResize(); },
    [] (const clap_plugin_t*, clap_gui_resize_hints_t*) { return false; },
    [] (const clap_plugin_t* p, uint32_t* width, uint32_t* height) {
    return width != nullptr && height != nullptr && gui (p).adjustSize (*width, *height);
    }, [] (const clap_plugin_t* p, uint32_t width, uint32_t height) { return gui (p).setSize (width, height); },
    [] (const clap_plugin_t* p, const clap_window_t* window) {
    return window != nullptr && gui (p).setParent (*window);
    }, [] (const clap_plugin_t*, const clap_window_t*) { return false; }, [] (const clap_plugin_t*, const char*) {},
    [] (const clap_plugin_t* p) { return gui (p).show(); }, [] (const clap_plugin_t* p) { return gui (p).hide(); },
    };

const clap_plugin_timer_support_t timersTable {
    [] (const clap_plugin_t* p, clap_id timer) { gui (p).onTimer (timer); },
};

const clap_plugin_posix_fd_support_t descriptorsTable {
    [] (const clap_plugin_t* p, int fd, clap_posix_fd_flags_t) { gui (p).onDescriptor (fd); },
};
} // namespace

const void* extensionTable (const char* id) noexcept
{
    if (id == nullptr)
        return nullptr;
    const std::pair<const char*, const void*> extensions[] {
        { CLAP_EXT_AUDIO_PORTS, &audioPortsTable },
        { CLAP_EXT_AUDIO_PORTS_CONFIG, &portConfigsTable },
        { CLAP_EXT_PRESET_LOAD, &presetLoadTable },
        { CLAP_EXT_PRESET_LOAD_COMPAT, &presetLoadTable },
        { CLAP_EXT_PARAMS, &paramsTable },
        { CLAP_EXT_STATE, &stateTable },
        { CLAP_EXT_LATENCY, &latencyTable },
        { CLAP_EXT_RENDER, &renderTable },
        { CLAP_EXT_GUI, &guiTable },
        { CLAP_EXT_TIMER_SUPPORT, &timersTable },
        { CLAP_EXT_POSIX_FD_SUPPORT, &descriptorsTable },
    };
    for (const auto& [name, table] : extensions)
        if (std::strcmp (id, name) == 0)
            return table;
    return nullptr;
}
