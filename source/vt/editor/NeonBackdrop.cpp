/*
 * Renders the backdrop into a cached image and draws that image on later paints. The returned
 * function compares the cache with the size needed, has render fill a new one on a mismatch, and
 * scales it back to the window. render layers glows, a fade along the bottom, two strand bundles
 * and the halo, in that order; kStrength scales the glows and bundles but not the fade and halo.
 */
#include "NeonBackdrop.h"

#include "vt/look/Look.h"

namespace vt
{

namespace
{
const juce::Colour kViolet { 0xffb45cff };
constexpr float kStrength = 0.55f;

void glow (juce::Graphics& g, juce::Rectangle<float> area, float cx, float cy, float radius, juce::Colour colour,
           float a)
{
    // Alpha falls from a at the centre to 0.3 a at half the radius and 0 at the radius. Beyond it
    // the colour stays transparent, so the whole area can be filled.
    juce::ColourGradient gradient (colour.withAlpha (a), cx, cy, colour.withAlpha (0.0f), cx + radius, cy, true);
    gradient.addColour (0.5, colour.withAlpha (0.3f * a));
    g.setGradientFill (gradient);
    g.fillRect (area);
}

// Strands that fan out from p1 and meet again at p2, swinging about the straight line between
// them. count has to be at least 2, since point divides by count - 1.
struct Bundle
{
    juce::Point<float> p1, p2;
    float amplitude, cycles, phase;
    int count;
    float spread, a;

    juce::Point<float> point (int strand, float t) const
    {
        const auto d = p2 - p1;
        const float length = std::max (std::hypot (d.x, d.y), 1.0f);
        const juce::Point<float> normal (-d.y / length, d.x / length);
        const float c = (float) strand / (float) (count - 1);
        // 0 at both ends, which pins the strands to p1 and p2. Rounding can bring the sine just
        // below 0 at t = 1, and a negative base with this exponent would give NaN.
        const float envelope = std::pow (std::max (std::sin (juce::MathConstants<float>::pi * t), 0.0f), 1.3f);
        // c runs from 0 to 1 across the strands, so a spread of 34 puts the outer ones 17 to
        // either side at full envelope, before the sine varies it.
        const float drift = (c - 0.5f) * spread * envelope * (1.0f + 0.35f * std::sin (5.0f * t + 2.0f * c));
        const float wave = amplitude * envelope
                           * std::sin (0.9f * c + juce::MathConstants<float>::twoPi * cycles * t + phase);
        return p1 + d * t + normal * (drift + wave);
    }

    juce::Path line (int strand, int steps) const
    {
        juce::Path p;
        p.startNewSubPath (point (strand, 0.0f));
        for (int i = 1; i <= steps; ++i)
            p.lineTo (point (strand, (float) i / (float) steps));
        return p;
    }

    void draw (juce::Graphics& g) const
    {
        // Ribbons between pairs of strands.
        for (int j = 0; j + 1 < count; j += 2)
        {
            // Out along one strand and back along its neighbour closes the outline. Six strands
            // give the pairs 0-1, 2-3 and 4-5.
            juce::Path ribbon = line (j, 120);
            for (int i = 120; i >= 0; --i)
                ribbon.lineTo (point (j + 1, (float) i / 120.0f));
            ribbon.closeSubPath();
            g.setGradientFill (
                juce::ColourGradient (kCyan.withAlpha (0.1f * a), p1, kViolet.withAlpha (0.16f * a), p2, false));
            g.fillPath (ribbon);
        }

        const juce::PathStrokeType glowStroke (5.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
        for (int s = 0; s < count; ++s)
        {
            // Strands 0 and 3 stand out: brighter, wider, and with a faint 5-pixel stroke beneath.
            const bool lead = s == 0 || s == 3;
            auto gradient = [&] (float scale)
            {
                auto stop = [scale] (juce::Colour c, float alpha)
                { return c.withAlpha (alpha).withMultipliedAlpha (scale); };
                juce::ColourGradient cg (stop (kCyan, (lead ? 0.9f : 0.45f) * a), p1,
                                         stop (kViolet, (lead ? 1.0f : 0.6f) * a), p2, false);
                cg.addColour (0.45, stop (kViolet.interpolatedWith (kCyan, 0.35f), (lead ? 1.0f : 0.5f) * a));
                return cg;
            };
            const auto path = line (s, 160);
            if (lead)
            {
                g.setGradientFill (gradient (0.16f));
                g.strokePath (path, glowStroke);
            }
            g.setGradientFill (gradient (1.0f));
            g.strokePath (path, juce::PathStrokeType (lead ? 1.3f : 0.7f, juce::PathStrokeType::mitered,
                                                      juce::PathStrokeType::butt));
        }
    }
};

void render (juce::Graphics& g, juce::Rectangle<float> area, int headerOffset)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const float R = x + w, B = y + h;

    glow (g, area, x - 40, B - 125, 200, kCyan, 0.18f * kStrength);
    glow (g, area, x + 30, B - 35, 230, kViolet, 0.32f * kStrength);
    glow (g, area, R - 90, y - 40, 250, kViolet, 0.24f * kStrength);
    glow (g, area, R - 300, y - 60, 200, kCyan, 0.08f * kStrength);

    // The background is fully opaque from B - 2 down. The bundles come later and so lie over the
    // fade.
    g.setGradientFill (juce::ColourGradient (kBg.withAlpha (0.0f), 0, B - 44, kBg, 0, B - 2, false));
    g.fillRect (x, B - 44, w, 44.0f);

    Bundle { { x - 50, B - 90 }, { x + 186, B - 14 }, 10, 0.62f, 2.5f, 6, 34, 0.85f * kStrength }.draw (g);
    Bundle { { R - 330, y + 34 }, { R + 40, y + 2 }, 11, 1.0f, 0.3f, 6, 16, 0.8f * kStrength }.draw (g);

    // Keep the logo readable over the glows.
    const float cy = y + h / 2.0f + (float) headerOffset;
    // The centre height matches the logo's area in paint, which headerOffset moves as well. The
    // halo reaches 135 pixels and still has alpha 0xcc at 62 % of that, about 84 pixels out.
    juce::ColourGradient halo (kBg.withAlpha ((juce::uint8) 0xeb), x + 95, cy, kBg.withAlpha ((juce::uint8) 0), x + 230,
                               cy, true);
    halo.addColour (0.62, kBg.withAlpha ((juce::uint8) 0xcc));
    g.setGradientFill (halo);
    g.fillRect (area);
}
} // namespace

std::function<void (juce::Graphics&, juce::Rectangle<int>)> makeNeonBackdrop (juce::Image& cache,
                                                                              const int& headerOffset)
{
    // Captures references: cache and headerOffset must outlive the returned function.
    return [&cache, &headerOffset] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        if (area.isEmpty())
            return;

        // Twice the window's pixels where it is drawn at 200 % or less (the glows smoothed by
        // drawing them smaller), one image pixel per screen pixel where it is drawn larger.
        const float density = std::max (2.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
        const int width = juce::roundToInt (density * (float) area.getWidth());
        const int height = juce::roundToInt (density * (float) area.getHeight());
        // Size alone decides; a changed headerOffset shows once the cache is rendered again. A 900
        // by 500 window needs 1800 by 1000 at scale 1 or 2, and 2700 by 1500 at scale 3.
        if (! cache.isValid() || cache.getWidth() != width || cache.getHeight() != height)
        {
            cache = juce::Image (juce::Image::ARGB, width, height, true);
            juce::Graphics cg (cache);
            // Taken from the rounded size, so the drawing fills the image to its edges.
            cg.addTransform (juce::AffineTransform::scale ((float) width / (float) area.getWidth(),
                                                           (float) height / (float) area.getHeight()));
            render (cg, area.toFloat(), headerOffset);
        }

        if (! g.getClipBounds().isEmpty())
            g.drawImageTransformed (cache,
                                    juce::AffineTransform::scale ((float) area.getWidth() / (float) cache.getWidth(),
                                                                  (float) area.getHeight() / (float) cache.getHeight())
                                        .translated ((float) area.getX(), (float) area.getY()));
        };
}

} // namespace vt
