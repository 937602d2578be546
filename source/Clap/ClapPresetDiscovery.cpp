#include "ClapPresetDiscovery.h"

#include "ClapPlugin.h"
#include "Processor/presets/Presets.h"

#include <cstring>

namespace
{
const clap_preset_discovery_provider_descriptor_t providerDescriptor {
    CLAP_VERSION_INIT,
    "audio.vantrel.vtclipper.presets",
    "VT Clipper presets",
    JucePlugin_Manufacturer,
};

const clap_preset_discovery_indexer_t& indexerOf (const clap_preset_discovery_provider_t* provider)
{
    return *static_cast<const clap_preset_discovery_indexer_t*> (provider->provider_data);
}

// The folder stays the same for the life of the library, so the location can point into it.
const std::string& userFolder()
{
    static const std::string folder = vt::presets::userPresetFolder().getFullPathName().toStdString();
    return folder;
}

bool declareLocations (const clap_preset_discovery_provider_t* provider)
{
    const auto& indexer = indexerOf (provider);
    const clap_preset_discovery_location_t factory { CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT, "Factory presets",
                                                     CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr };
    if (! indexer.declare_location (&indexer, &factory))
        return false;
    const clap_preset_discovery_filetype_t files { "VT Clipper preset", "a setting saved in the plug-in's window",
                                                   "vtpreset" };
    const clap_preset_discovery_location_t own { CLAP_PRESET_DISCOVERY_IS_USER_CONTENT, "Your presets",
                                                 CLAP_PRESET_DISCOVERY_LOCATION_FILE, userFolder().c_str() };
    return indexer.declare_filetype (&indexer, &files) && indexer.declare_location (&indexer, &own);
}

bool describe (uint32_t kind, const char* location, const clap_preset_discovery_metadata_receiver_t* receiver)
{
    if (receiver == nullptr)
        return false;
    const clap_universal_plugin_id_t plugin { "clap", vt::clap::descriptor().id };
    if (kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN)
    {
        for (const auto& preset : vt::presets::factoryPresets())
        {
            if (! receiver->begin_preset (receiver, preset.name.toRawUTF8(), preset.name.toRawUTF8()))
                break;
            receiver->add_plugin_id (receiver, &plugin);
            receiver->set_flags (receiver, CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT);
            receiver->set_description (receiver, preset.purpose.toRawUTF8());
        }
        return true;
    }
    if (kind != CLAP_PRESET_DISCOVERY_LOCATION_FILE || location == nullptr)
        return false;
    // One file, one preset: its name is the one it was saved under.
    const auto preset = vt::presets::userPresetIn (juce::File (juce::String::fromUTF8 (location)));
    if (! preset.readable)
    {
        receiver->on_error (receiver, 0, "not a VT Clipper preset");
        return false;
    }
    if (receiver->begin_preset (receiver, preset.name.toRawUTF8(), nullptr))
    {
        receiver->add_plugin_id (receiver, &plugin);
        receiver->set_flags (receiver, CLAP_PRESET_DISCOVERY_IS_USER_CONTENT);
    }
    return true;
}

const clap_preset_discovery_provider_t* createProvider (const clap_preset_discovery_factory_t*,
                                                        const clap_preset_discovery_indexer_t* indexer, const char* id)
{
    if (indexer == nullptr || id == nullptr || std::strcmp (id, providerDescriptor.id) != 0)
        return nullptr;
    auto* provider = new clap_preset_discovery_provider_t {};
    provider->desc = &providerDescriptor;
    provider->provider_data = const_cast<clap_preset_discovery_indexer_t*> (indexer);
    provider->init = [] (const clap_preset_discovery_provider_t* p) { return declareLocations (p); };
    provider->destroy = [] (const clap_preset_discovery_provider_t* p) { delete p; };
    provider->get_metadata = [] (const clap_preset_discovery_provider_t*, uint32_t kind, const char* location,
                                 const clap_preset_discovery_metadata_receiver_t* receiver)
    { return describe (kind, location, receiver); };
    provider->get_extension = [] (const clap_preset_discovery_provider_t*, const char*) -> const void*
    { return nullptr; };
    return provider;
}

const clap_preset_discovery_factory_t factory {
    [] (const clap_preset_discovery_factory_t*) -> uint32_t { return 1; },
    [] (const clap_preset_discovery_factory_t*, uint32_t index) { return index == 0 ? &providerDescriptor : nullptr; },
    createProvider,
};
} // namespace

const clap_preset_discovery_factory_t& presetDiscoveryFactory()
{
    return factory;
}
