/*
 * Draws the logo as vectors in a 360-unit square, or as the picture where it is shown small.
 * drawLogo measures the area in screen pixels and chooses; drawLogoFigure fits the square into the
 * area and paints disc, ring, two lines and the wave on top.
 */
#include "LogoFigure.h"

#include <cmath>

namespace vt
{

namespace
{
constexpr float kSide = 360.0f;

// A sine whose peaks are flattened by a soft clip, as the picture's 200 short segments.
juce::Path clippedWave()
{
    juce::Path wave;
    for (int i = 0; i <= 200; ++i)
    {
        const double x = 60.0 + i * 1.2;
        // One and a half periods. At i = 100, x is 180, s is -1.6 and c about 0.967, so y is
        // 247.7.
        const double s = 1.6 * std::sin (i / 200.0 * 2.0 * 3.14159265 * 1.5);
        const double a = std::abs (s);
        // Linear up to 0.6, then bending towards 1 with the same slope at the join. c stays below
        // 1, which keeps the wave's centre line between the lines at 110 and 250.
        const double c = a < 0.6 ? a : 0.6 + 0.4 * (1.0 - std::exp (-(a - 0.6) / 0.4));
        const double y = 180.0 - (s < 0.0 ? -c : c) * 70.0;
        if (i == 0)
            wave.startNewSubPath ((float) x, (float) y);
        else
            wave.lineTo ((float) x, (float) y);
    }
    return wave;
}
} // namespace

void drawLogoFigure (juce::Graphics& g, juce::Rectangle<float> area)
{
    const juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (juce::RectanglePlacement (juce::RectanglePlacement::centred)
                        .getTransformToFit ({ 0.0f, 0.0f, kSide, kSide }, area));

    const juce::Rectangle<float> ring (12.0f, 12.0f, 336.0f, 336.0f);
    g.setColour (juce::Colour (0xff10131c));
    g.fillEllipse (ring);
    g.setColour (juce::Colour (0xff19f0d8));
    g.drawEllipse (ring, 10.0f);

    g.setColour (juce::Colour (0xff3d8bff));
    g.drawLine (60.0f, 110.0f, 300.0f, 110.0f, 3.0f);
    g.drawLine (60.0f, 250.0f, 300.0f, 250.0f, 3.0f);

    g.setColour (juce::Colour (0xff19f0d8));
    g.strokePath (clippedWave(),
                  juce::PathStrokeType (12.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void drawLogo (juce::Graphics& g, const juce::Image& picture, juce::Rectangle<int> area)
{
    // With a 360-pixel picture the limit is 180: an area of 160 shows the picture at scale 1, but
    // at scale 1.5 its 240 screen pixels bring the figure.
    const float shown = (float) std::min (area.getWidth(), area.getHeight())
                        * g.getInternalContext().getPhysicalPixelScaleFactor();
    if (shown > 0.5f * (float) std::min (picture.getWidth(), picture.getHeight()))
        drawLogoFigure (g, area.toFloat());
    else
        g.drawImageWithin (picture, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                           juce::RectanglePlacement::centred);
}

} // namespace vt
