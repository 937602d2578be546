#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace vt
{

class Editor;

// Soft cyan and violet glows, two bundles of flowing neon strands, a fade along the
// bottom and a dark halo behind the logo. Rendered once per size into the editor's
// backdropCache at twice the size; later paints only draw the cached image.
std::function<void (juce::Graphics&, juce::Rectangle<int>)> makeNeonBackdrop (Editor& editor);

} // namespace vt
