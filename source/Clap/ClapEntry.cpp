// The library's entry point: one plug-in, "VT Clipper", made for each host that asks.
#include "ClapExtensions.h"
#include "ClapPlugin.h"
#include "ClapPresetDiscovery.h"

#include <clap/entry.h>
#include <clap/plugin-factory.h>

#include <cstring>

namespace
{
// A host reads clap_entry, then asks getFactory for a factory by id and receives either the
// plug-in table here or the preset discovery factory. The plug-in factory offers vtClipper at
// index 0 and makes a new ClapPlugin when the host passes that descriptor's id back. The
// descriptor and both tables have static storage, so pointers to them hold for as long as the
// library is loaded.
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

// ---- clap.plugin-factory: the one plug-in, an instance for each host that asks ----
namespace pluginFactory
{
uint32_t getPluginCount (const clap_plugin_factory_t*)
{
    return 1;
}

const clap_plugin_descriptor_t* getPluginDescriptor (const clap_plugin_factory_t*, uint32_t index)
{
    return index == 0 ? &vtClipper : nullptr;
}

const clap_plugin_t* createPlugin (const clap_plugin_factory_t*, const clap_host_t* host, const char* pluginId)
{
    // The null tests come first because strcmp and the version check read through both pointers.
    if (host == nullptr || pluginId == nullptr || std::strcmp (pluginId, vtClipper.id) != 0
        || ! clap_version_is_compatible (host->clap_version))
        return nullptr;
    // Nothing here keeps the new object: the host gets only its clap_plugin_t, and ends its life
    // through that.
    return (new ClapPlugin (host, clapPluginCalls()))->plugin();
}

constexpr clap_plugin_factory_t table = []
{
    clap_plugin_factory_t t {};
    t.get_plugin_count = getPluginCount;
    t.get_plugin_descriptor = getPluginDescriptor;
    t.create_plugin = createPlugin;
    return t;
}();
} // namespace pluginFactory

// ---- clap_plugin_entry: the library's factories ----
namespace entry
{
bool init (const char*)
{
    return true;
}

void deinit()
{
}

const void* getFactory (const char* factoryId)
{
    if (factoryId == nullptr)
        return nullptr;
    if (std::strcmp (factoryId, CLAP_PLUGIN_FACTORY_ID) == 0)
        return &pluginFactory::table;
    // Hosts that know only the older compat id get the same factory as those using the current
    // one.
    if (std::strcmp (factoryId, CLAP_PRESET_DISCOVERY_FACTORY_ID) == 0
        || std::strcmp (factoryId, CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT) == 0)
        return &presetDiscoveryFactory();
    return nullptr;
}

constexpr clap_plugin_entry_t table = []
{
    clap_plugin_entry_t t {};
    t.clap_version = CLAP_VERSION;
    t.init = init;
    t.deinit = deinit;
    t.get_factory = getFactory;
    return t;
}();
} // namespace entry
} // namespace

const clap_plugin_descriptor_t& vt::clap::descriptor()
{
    return vtClipper;
}

// Hosts look this symbol up by its plain name, which extern "C" keeps unmangled and visible
// despite the const.
extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = entry::table;
