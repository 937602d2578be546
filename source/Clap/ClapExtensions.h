#pragma once

#include <clap/plugin.h>

// The calls a CLAP host makes into an instance: clap_plugin_t's own (without the descriptor
// and plugin_data, which the instance fills in), whose get_extension gives the table of each
// extension the plug-in has (audio-ports and their configurations, preset-load, params, state,
// latency, render, gui, timer and descriptor support) and nothing for any other. Every call
// finds the ClapPlugin in plugin_data and hands itself to it.
const clap_plugin_t& clapPluginCalls() noexcept;
