#pragma once

#include "ClapExtensionsAbi.h"

// The factory through which CLAP hosts find the presets: one provider, whose presets are the
// factory presets inside the plug-in and the user's preset files.
const clap_preset_discovery_factory_t& presetDiscoveryFactory();
