#pragma once

// The table of the plug-in's extension with this id (audio-ports, params, state, latency,
// render, gui, timer and descriptor support), each call handed to the instance; nothing for an
// extension the plug-in does not have.
const void* extensionTable (const char* id) noexcept;
