#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vt::render
{

// The picture's labels: single lines of text placed from the typeface's own glyph positions.
// JUCE's line layout unpacks a Unicode table of 4.5 MB the first time it lays out any text,
// which would be most of what a picture adds to a render's memory; short left-to-right labels
// need none of it. Text with a character the typeface has no glyph for goes through JUCE's
// layout after all, with its font fallback.

// The width of `text` in `font`, as the label would be drawn.
float labelWidth (const juce::Font& font, const juce::String& text);

// One line in the graphics context's current font and colour, placed in `area` as `justification`
// says; glyphs past the area's width are left out, or with `ellipsis`, replaced by "...".
void drawLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                juce::Justification justification, bool ellipsis = false);

} // namespace vt::render
