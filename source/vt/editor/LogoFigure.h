#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vt
{

// The logo's figure as lines and curves, as scripts/make-logo.sh draws it into the 360-pixel
// resources/logo.png: a clipped wave in a ring, fitted and centred in area. For windows drawn so
// large that the picture would be enlarged.
void drawLogoFigure (juce::Graphics& g, juce::Rectangle<float> area);

// The logo where the editor shows it: the picture while it has a pixel for every pixel on the
// screen, else the figure.
void drawLogo (juce::Graphics& g, const juce::Image& picture, juce::Rectangle<int> area);

} // namespace vt
