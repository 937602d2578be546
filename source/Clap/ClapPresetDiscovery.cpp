/*
 * Lets a CLAP host list the presets without creating the plug-in. The factory makes a provider for
 * an indexer, and the provider's init declares two places to look: the plug-in itself and the
 * user's preset folder. For each place or file the host then asks for metadata, which describe
 * passes to the host's receiver. The load keys and locations given here are what
 * ClapPlugin::loadPreset later gets back, so the two must agree.
 */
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
    // provider_data is the indexer that create stored there.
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
    // A location inside the plug-in has no path, hence the nullptr above. If the indexer refuses
    // it, nothing more is declared.
    if (! indexer.declare_location (&indexer, &factory))
        return false;
    const clap_preset_discovery_filetype_t files { "VT Clipper preset", "a setting saved in the plug-in's window",
                                                   "vtpreset" };
    const clap_preset_discovery_location_t own { CLAP_PRESET_DISCOVERY_IS_USER_CONTENT, "Your presets",
                                                 CLAP_PRESET_DISCOVERY_LOCATION_FILE, userFolder().c_str() };
    // The && stops at the first refusal, so the folder is declared only after its file type was
    // accepted.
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
            // The name serves as the load key too, because loadPreset finds a factory preset by
            // comparing names. A false from the receiver means it wants no more; that ends the
            // list but is not an error.
            if (! receiver->begin_preset (receiver, preset.name.toRawUTF8(), preset.name.toRawUTF8()))
                break;
            // These calls describe the preset begun last, so they must follow its begin_preset.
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
    // No load key is needed, as loadPreset finds a user preset by its file alone.
    if (receiver->begin_preset (receiver, preset.name.toRawUTF8(), nullptr))
    {
        receiver->add_plugin_id (receiver, &plugin);
        receiver->set_flags (receiver, CLAP_PRESET_DISCOVERY_IS_USER_CONTENT);
    }
    return true;
}

// ---- clap_preset_discovery_provider: one for each indexer, which it keeps as its data ----
namespace presetProvider
{
bool init (const clap_preset_discovery_provider_t* provider)
{
    return declareLocations (provider);
}

void destroy (const clap_preset_discovery_provider_t* provider)
{
    // Matches the new in create. The indexer belongs to the host and is left alone.
    delete provider;
}

bool getMetadata (const clap_preset_discovery_provider_t*, uint32_t locationKind, const char* location,
                  const clap_preset_discovery_metadata_receiver_t* receiver)
{
    return describe (locationKind, location, receiver);
}

const void* getExtension (const clap_preset_discovery_provider_t*, const char*)
{
    return nullptr;
}

// Filled in by member name at compile time, so it does not depend on the order of the struct's
// fields. desc and provider_data stay null until create sets them in its copy.
constexpr clap_preset_discovery_provider_t table = []
{
    clap_preset_discovery_provider_t t {};
    t.init = init;
    t.destroy = destroy;
    t.get_metadata = getMetadata;
    t.get_extension = getExtension;
    return t;
}();
} // namespace presetProvider

// ---- clap.preset-discovery-factory: the one provider ----
namespace discoveryFactory
{
uint32_t count (const clap_preset_discovery_factory_t*)
{
    return 1;
}

const clap_preset_discovery_provider_descriptor_t* getDescriptor (const clap_preset_discovery_factory_t*,
                                                                  uint32_t index)
{
    return index == 0 ? &providerDescriptor : nullptr;
}

const clap_preset_discovery_provider_t* create (const clap_preset_discovery_factory_t*,
                                                const clap_preset_discovery_indexer_t* indexer, const char* providerId)
{
    // The null checks come first because strcmp must not be given a null pointer.
    if (indexer == nullptr || providerId == nullptr || std::strcmp (providerId, providerDescriptor.id) != 0)
        return nullptr;
    // Each provider is a copy of its own, since provider_data differs from one indexer to the
    // next. The host gives it back through destroy.
    auto* made = new clap_preset_discovery_provider_t (presetProvider::table);
    made->desc = &providerDescriptor;
    // The cast is needed only because provider_data is a plain void pointer; indexerOf turns it
    // back into a const reference.
    made->provider_data = const_cast<clap_preset_discovery_indexer_t*> (indexer);
    return made;
}

constexpr clap_preset_discovery_factory_t table = []
{
    clap_preset_discovery_factory_t t {};
    t.count = count;
    t.get_descriptor = getDescriptor;
    t.create = create;
    return t;
}();
} // namespace discoveryFactory
} // namespace

// The table is a constant with static lifetime, so the host may keep the reference while the
// library is loaded.
const clap_preset_discovery_factory_t& presetDiscoveryFactory()
{
    return discoveryFactory::table;
}
