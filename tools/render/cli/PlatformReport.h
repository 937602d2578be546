#pragma once

#include "core/Summary.h"

#include <juce_core/juce_core.h>

namespace vt::render
{

// --platforms in the summary: a line per platform, each led by a line break (none without).
juce::String platformLines (const Summary& s);
// The same in the JSON summary: each platform's figures by its name.
juce::var platformsObject (const Summary& s);

} // namespace vt::render
