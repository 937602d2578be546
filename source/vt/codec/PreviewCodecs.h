#pragma once

#include "vt/codec/Codecs.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace vt::codec
{

// The codecs a master can be heard through while it plays: what the streaming services and the
// stores deliver (AAC 256, Opus 160, Vorbis q5, MP3 320), in that order.
const std::vector<Codec>& previewCodecs();

// Where the codec of that name ("opus-160") is in that list, or -1.
int previewCodecIndex (const juce::String& name);

// "AAC 256 kbit/s", "Vorbis q5": as a menu or a mark names it.
juce::String readableName (const Codec& codec);

// Why the codec cannot be heard on this machine (a library that is not installed), or empty.
// Opens the libraries the first time it is asked.
juce::String whyUnavailable (const Codec& codec);

} // namespace vt::codec
