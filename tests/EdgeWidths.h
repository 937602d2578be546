#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <array>
#include <vector>

namespace vt::test
{

// The widths of the edges between two colours in an area of a picture: for every step along a
// row or a column from a pixel of one colour to the next pixel of the other, the count of pixels
// between them. A figure painted at the window's own pixels keeps its edges about one pixel wide
// at any size; a picture enlarged to that size widens them with the enlargement. Pixels of any
// third colour (not on the way from one to the other) break the step.
struct EdgeWidths
{
    std::vector<int> widths; // in the order found

    // The width that a given share of the edges stay within: 0.5 for the median.
    int within (double share) const
    {
        if (widths.empty())
            return 0;
        auto sorted = widths;
        const auto at = sorted.begin() + (std::ptrdiff_t) (share * (double) (sorted.size() - 1));
        std::nth_element (sorted.begin(), at, sorted.end());
        return *at;
    }
};

inline EdgeWidths edgeWidths (const juce::Image& image, juce::Rectangle<int> area, juce::Colour from, juce::Colour to)
{
    area = area.getIntersection (image.getBounds());
    using Rgb = std::array<double, 3>;
    const auto rgb = [] (juce::Colour c) {
        return Rgb { (double) c.getRed(), (double) c.getGreen(), (double) c.getBlue() };
    };
    const Rgb a = rgb (from), b = rgb (to);
    double length = 0.0;
    for (size_t i = 0; i < 3; ++i)
        length += (b[i] - a[i]) * (b[i] - a[i]);

    // 0 near the first colour, 2 near the second, 1 between them; -1 for any other colour.
    const auto kindOf = [&] (juce::Point<int> p)
    {
        const auto c = rgb (image.getPixelAt (p.x, p.y));
        double along = 0.0;
        for (size_t i = 0; i < 3; ++i)
            along += (c[i] - a[i]) * (b[i] - a[i]);
        const double t = along / length;
        double off = 0.0;
        for (size_t i = 0; i < 3; ++i)
            off += (c[i] - a[i] - t * (b[i] - a[i])) * (c[i] - a[i] - t * (b[i] - a[i]));
        if (off > 0.0625 * length)
            return -1;
        return t < 0.1 ? 0 : t > 0.9 ? 2 : 1;
    };

    EdgeWidths result;
    const auto scan = [&] (juce::Point<int> start, juce::Point<int> step, int count)
    {
        int lastEnd = -1, lastAt = 0;
        for (int i = 0; i < count; ++i)
        {
            const int kind = kindOf (start + step * i);
            if (kind == 1)
                continue;
            if (kind >= 0 && lastEnd >= 0 && kind != lastEnd)
                result.widths.push_back (i - lastAt - 1);
            lastEnd = kind;
            lastAt = i;
        }
    };
    for (int y = area.getY(); y < area.getBottom(); ++y)
        scan ({ area.getX(), y }, { 1, 0 }, area.getWidth());
    for (int x = area.getX(); x < area.getRight(); ++x)
        scan ({ x, area.getY() }, { 0, 1 }, area.getHeight());
    return result;
}

} // namespace vt::test
