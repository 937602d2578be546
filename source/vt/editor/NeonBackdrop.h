#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace vt
{

// Soft cyan and violet glows, two bundles of flowing neon strands, a fade along the
// bottom and a dark halo behind the logo. Rendered once per size into the editor's cache at
// twice the size, or at the screen's pixels where the window is drawn larger than that; later
// paints only draw the cached image. headerOffset: how far the editor's header (and its logo)
// is moved down.
std::function<void (juce::Graphics&, juce::Rectangle<int>)> makeNeonBackdrop (juce::Image& cache,
                                                                              const int& headerOffset);

} // namespace vt
