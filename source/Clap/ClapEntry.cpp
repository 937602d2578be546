// The library's entry point: one plug-in, "VT Clipper", made for each host that asks.
#include "ClapPlugin.h"
#include "ClapPresetDiscovery.h"

#include <clap/entry.h>
#include <clap/plugin-factory.h>

#include <cstring>

namespace
{
const char* features[] { CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_DISTORTION,
                         CLAP_PLUGIN_FEATURE_MASTERING, CLAP_PLUGIN_FEATURE_STEREO, nullptr };

const clap_plugin_descriptor_t vtClipper {
    CLAP_VERSION_INIT,
    "audio.vantrel.vtclipper",
    JucePlugin_Name,
    JucePlugin_Manufacturer,
    JucePlugin_ManufacturerWebsite,
    "",
    JucePlugin_ManufacturerWebsite,
    VT_CLAP_VERSION,
    "Peak clipper at four times the host rate, with a soft knee, two shapes and a multiband mode",
    features,
};

const clap_plugin_factory_t factory {
    [] (const clap_plugin_factory_t*) -> uint32_t { return 1; },
    [] (const clap_plugin_factory_t*, uint32_t index) { return index == 0 ? &vtClipper : nullptr; },
    [] (const clap_plugin_factory_t*, const clap_host_t* host, const char* id) -> const clap_plugin_t*
    {
    if (host == nullptr || id == nullptr || std::strcmp (id, vtClipper.id) != 0
        || ! clap_version_is_compatible (host->clap_version))
        return nullptr;
    return (new ClapPlugin (host))->plugin();
    },
    };
} // namespace

const clap_plugin_descriptor_t& vt::clap::descriptor()
{
    return vtClipper;
}

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry {
    CLAP_VERSION_INIT,
    [] (const char*) { return true; },
    [] {},
    [] (const char* id) -> const void*
    {
    if (id == nullptr)
        return nullptr;
    if (std::strcmp (id, CLAP_PLUGIN_FACTORY_ID) == 0)
        return &factory;
    if (std::strcmp (id, CLAP_PRESET_DISCOVERY_FACTORY_ID) == 0
        || std::strcmp (id, CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT) == 0)
        return &presetDiscoveryFactory();
    return nullptr;
    },
    };
