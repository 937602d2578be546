/*
 * Measures and draws single-line labels glyph by glyph. labelWidth and drawLabel both start from
 * glyphLine, which turns text into glyph numbers and positions, or gives nothing when it can't,
 * and then both fall back to JUCE's own text functions. drawLabel also shortens the line with
 * fitTo before placing it.
 */
#include "picture/PictureText.h"

#include <optional>

namespace vt::render
{
namespace
{
// Keeps x one entry longer than glyphs: three glyphs may have x = 0, 7, 12, 20, where 20 is the
// width.
struct GlyphLine
{
    juce::Array<int> glyphs;
    juce::Array<float> x; // each glyph's left edge, then where the line ends
    juce::String text; // a character per glyph, or empty where the two do not pair up

    float width() const { return x.isEmpty() ? 0.0f : x.getLast(); }

    // The first `count` glyphs, then `tail` after them.
    void cut (int count, const GlyphLine* tail)
    {
        // Read before the removal, which takes this entry too. Cutting 0, 7, 12, 20 to two glyphs
        // leaves 0, 7; then either 12 is put back or the tail's positions follow, shifted by 12.
        const float end = x[count];
        glyphs.removeRange (count, glyphs.size());
        x.removeRange (count, x.size());
        const bool paired = text.isNotEmpty() && (tail == nullptr || tail->text.isNotEmpty());
        text = paired ? text.substring (0, count) + (tail != nullptr ? tail->text : juce::String()) : juce::String();
        if (tail == nullptr)
        {
            x.add (end);
            return;
        }
        glyphs.addArray (tail->glyphs);
        for (auto tx : tail->x)
            x.add (end + tx);
    }
};

std::optional<GlyphLine> glyphLine (const juce::Font& font, const juce::String& text)
{
    const auto typeface = font.getTypefacePtr();
    if (typeface == nullptr)
        return std::nullopt;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (! typeface->getNominalGlyphForCodepoint (*p).has_value())
            return std::nullopt;
    GlyphLine line;
    typeface->getGlyphPositions (font.getMetricsKind(), text, line.glyphs, line.x, font.getHeight(),
                                 font.getHorizontalScale());
    // width() and cut() rely on the extra end position.
    if (line.x.size() != line.glyphs.size() + 1)
        return std::nullopt;
    // A ligature, for one, makes fewer glyphs than characters, and then no character can be named
    // per glyph.
    if (line.glyphs.size() == text.length())
        line.text = text;
    return line;
}

// Keeps what fits in `width`: whole glyphs, and with `ellipsis`, "..." after them.
void fitTo (GlyphLine& line, float width, bool ellipsis, const juce::Font& font)
{
    if (line.width() <= width)
        return;
    const auto dots = ellipsis ? glyphLine (font, "...") : std::nullopt;
    // Makes room for the dots first: with a width of 100 and dots of 9, glyphs are kept while
    // their right edge is at most 91.
    const float room = width - (dots ? dots->width() : 0.0f);
    int keep = 0;
    while (keep < line.glyphs.size() && line.x[keep + 1] <= room)
        ++keep;
    line.cut (keep, dots ? &*dots : nullptr);
}
} // namespace

float labelWidth (const juce::Font& font, const juce::String& text)
{
    if (const auto line = glyphLine (font, text))
        return line->width();
    return juce::GlyphArrangement::getStringWidth (font, text);
}

void drawLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                juce::Justification justification, bool ellipsis)
{
    const auto font = g.getCurrentFont();
    auto line = glyphLine (font, text);
    if (! line)
    {
        g.drawText (text, area, justification, ellipsis);
        return;
    }
    fitTo (*line, (float) area.getWidth(), ellipsis, font);

    // Uses the width after fitting, so a shortened line is justified by what is really drawn.
    const auto placed = justification.appliedToRectangle (juce::Rectangle<float> (line->width(), font.getHeight()),
                                                          area.toFloat());
    const float left = placed.getX(), baseline = placed.getY() + font.getAscent();

    juce::GlyphArrangement arrangement;
    for (int i = 0; i < line->glyphs.size(); ++i)
    {
        // The glyph number decides the shape, so 0 will do where no character is known.
        const auto c = line->text.isEmpty() ? juce::juce_wchar (0) : line->text[i];
        arrangement.addGlyph (juce::PositionedGlyph (font, c, line->glyphs[i], left + line->x[i], baseline,
                                                     line->x[i + 1] - line->x[i],
                                                     juce::CharacterFunctions::isWhitespace (c)));
    }
    arrangement.draw (g);
}

} // namespace vt::render
