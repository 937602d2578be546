#pragma once

#include "vt/codec/Codecs.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace vt::codec
{

// The codecs a master can be heard through while it plays: what the streaming services and the
// stores deliver (AAC 256, Opus 160, Vorbis q5, MP3 320), in that order.
const std::vector<Codec>& previewCodecs();

// "AAC 256 kbit/s", "Vorbis q5": as a menu or a mark names it.
juce::String readableName (const Codec& codec);

// Why the codec cannot be heard on this machine (a library that is not installed), or empty.
// Opens the libraries the first time it is asked.
juce::String whyUnavailable (const Codec& codec);

} // namespace vt::codec
