/*
 * Decides whether a run of bytes is a well-formed XML document, without building a tree or
 * changing any data. The bytes are first decoded as strict UTF-8 into code points; a Checker then
 * walks these once with a single position that its functions share and move forward. A false
 * result from a grammar function ends the whole check, so the position is put back only where an
 * optional part may be missing. Elements are followed with a stack of open names, which keeps
 * nesting in the data from using up the call stack.
 */
#include "WellFormedXml.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace vt
{

namespace
{
bool isXmlChar (char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
           || (c >= 0x10000 && c <= 0x10FFFF);
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no sequence cut short
// by the end of the data; and every code point an XML character.
std::optional<std::u32string> decodeUtf8 (const unsigned char* bytes, size_t size)
{
    std::u32string out; // grown as it goes: random data of any size fails within a few bytes
    for (size_t i = 0; i < size;)
    {
        const unsigned char lead = bytes[i];
        int extra = 0;
        char32_t c = 0, lowest = 0;
        // The lead byte gives the number of bytes to follow and the top bits of the code point.
        // 0xC0 and 0xC1 could only begin overlong forms, and 0xF5 upwards only values above
        // U+10FFFF, so both fall through to the refusal.
        if (lead < 0x80)
            c = lead;
        else if (lead >= 0xC2 && lead <= 0xDF)
            extra = 1, c = lead & 0x1Fu, lowest = 0x80;
        else if (lead >= 0xE0 && lead <= 0xEF)
            extra = 2, c = lead & 0x0Fu, lowest = 0x800;
        else if (lead >= 0xF0 && lead <= 0xF4)
            extra = 3, c = lead & 0x07u, lowest = 0x10000;
        else
            return {};
        // The sequence needs extra + 1 bytes, so with 2 bytes left a lead that asks for 2 more is
        // refused. As i is below size, the subtraction cannot wrap.
        if ((size_t) extra >= size - i)
            return {};
        for (int k = 1; k <= extra; ++k)
        {
            const unsigned char next = bytes[i + (size_t) k];
            if ((next & 0xC0u) != 0x80u)
                return {};
            // Each following byte adds six bits: 0xC3 0xA9 starts with 3 and becomes 3 * 64 + 0x29
            // = 0xE9.
            c = (c << 6) | (next & 0x3Fu);
        }
        // The lowest value for the length catches overlong forms: 0xE0 0x80 0xAF decodes to 0x2F,
        // which is below 0x800.
        if (c < lowest || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF || ! isXmlChar (c))
            return {};
        out.push_back (c);
        i += (size_t) extra + 1;
    }
    return out;
}

// The gaps at 0xD7 and 0xF7 leave out the multiplication and division signs, which lie among the
// accented letters.
bool isNameStart (char32_t c)
{
    return c == ':' || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xD6)
           || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D)
           || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F)
           || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF)
           || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool isNameChar (char32_t c)
{
    return isNameStart (c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 || (c >= 0x300 && c <= 0x36F)
           || (c >= 0x203F && c <= 0x2040);
}

bool isSpace (char32_t c)
{
    return c == 0x20 || c == 0x9 || c == 0xD || c == 0xA;
}

// A recursive-descent reader of the document's grammar over its code points. Every function
// consumes what it recognises and returns false at the first thing that breaks the grammar.
class Checker
{
public:
    explicit Checker (std::u32string textToCheck) : text (std::move (textToCheck)) { }

    // The parts have a fixed order: byte order mark, declaration, doctype, one root element, with
    // comments and the like allowed between and after. Empty text gets as far as the test for "<"
    // and fails there.
    bool document()
    {
        if (at (U"\uFEFF"))
            ++pos;
        if (atXmlDeclaration() && ! xmlDeclaration())
            return false;
        if (! misc())
            return false;
        if (at (U"<!DOCTYPE"))
        {
            if (! doctype() || ! misc())
                return false;
        }
        if (! at (U"<") || ! element())
            return false;
        // Anything left over after the root, such as a second element or stray text, leaves pos
        // short of the end.
        return misc() && pos == text.size();
    }

private:
    std::u32string text;
    size_t pos = 0;

    bool atEnd() const { return pos >= text.size(); }
    // Past the end this gives 0, which cannot be mistaken for text because decodeUtf8() refuses a
    // zero character.
    char32_t peek (size_t ahead = 0) const { return pos + ahead < text.size() ? text[pos + ahead] : 0; }

    // Needs no length check of its own: near the end peek() gives 0, which differs from every
    // character of the literal.
    bool at (const char32_t* literal) const
    {
        for (size_t k = 0; literal[k] != 0; ++k)
            if (peek (k) != literal[k])
                return false;
        return true;
    }

    // Moves only on a full match, so a caller can try one literal after another from the same
    // place.
    bool take (const char32_t* literal)
    {
        if (! at (literal))
            return false;
        pos += std::char_traits<char32_t>::length (literal);
        return true;
    }

    bool spaces() // at least one
    {
        const auto start = pos;
        while (! atEnd() && isSpace (peek()))
            ++pos;
        return pos > start;
    }

    void optionalSpaces() { spaces(); }

    bool name (std::u32string* out = nullptr)
    {
        if (atEnd() || ! isNameStart (peek()))
            return false;
        const auto start = pos;
        while (! atEnd() && isNameChar (peek()))
            ++pos;
        if (out != nullptr)
            *out = text.substr (start, pos - start);
        return true;
    }

    // The white space is part of the test, so that an instruction such as <?xml-stylesheet ...?>
    // is left to misc().
    bool atXmlDeclaration() const { return at (U"<?xml") && isSpace (peek (5)); }

    // <?xml version="1.x" encoding="..." standalone="yes|no"?>, in that order.
    bool xmlDeclaration()
    {
        pos += 5;
        std::u32string value;
        if (! spaces() || ! take (U"version") || ! equalsAndQuoted (value) || ! isVersion (value))
            return false;
        // Gives 1 when the attribute was read, 0 when it is absent and -1 when it is there but
        // broken. On 0 the position goes back to before the white space; otherwise a missing
        // encoding would use up the space that standalone needs in front of it.
        const auto pseudoAttribute = [this] (const char32_t* attributeName, std::u32string& out)
        {
            const auto mark = pos;
            if (spaces() && take (attributeName))
                return equalsAndQuoted (out) ? 1 : -1;
            pos = mark;
            return 0;
        };
        int found = pseudoAttribute (U"encoding", value);
        if (found < 0 || (found > 0 && ! isEncodingName (value)))
            return false;
        found = pseudoAttribute (U"standalone", value);
        if (found < 0 || (found > 0 && value != U"yes" && value != U"no"))
            return false;
        optionalSpaces();
        return take (U"?>");
    }

    bool equalsAndQuoted (std::u32string& value)
    {
        optionalSpaces();
        if (! take (U"="))
            return false;
        optionalSpaces();
        const auto quote = peek();
        if (quote != '"' && quote != '\'')
            return false;
        // Looks for the same kind of quote that opened the value, so the other kind may stand
        // inside it.
        const auto close = text.find (quote, ++pos);
        if (close == std::u32string::npos)
            return false;
        value = text.substr (pos, close - pos);
        pos = close + 1;
        return true;
    }

    // The version label as XML 1.0 up to its fourth edition has it (and common parsers read it): a
    // damaged label around intact data is no reason to lose the data.
    static bool isVersion (const std::u32string& v)
    {
        return ! v.empty()
               && std::all_of (v.begin(), v.end(),
                               [] (char32_t c)
                               {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.'
                   || c == ':' || c == '-';
                  });
    }

    static bool isEncodingName (const std::u32string& v)
    {
        const auto letter = [] (char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
        return ! v.empty() && letter (v[0])
               && std::all_of (v.begin(), v.end(),
                               [&] (char32_t c)
                               { return letter (c) || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-'; });
    }

    // Comments, processing instructions and white space, as around the root element.
    bool misc()
    {
        // Each turn either consumes something or returns, so the loop ends at the latest with the
        // text.
        for (;;)
        {
            if (spaces())
                continue;
            if (at (U"<!--"))
            {
                if (! comment())
                    return false;
            }
            else if (at (U"<?"))
            {
                if (! processingInstruction())
                    return false;
            }
            else
                return true;
        }
    }

    bool comment()
    {
        // Skips the opening "<!--" first, so that its dashes cannot also serve as the closing
        // ones: "<!-->" is refused.
        pos += 4;
        const auto end = text.find (U"--", pos);
        if (end == std::u32string::npos || peek (end - pos + 2) != '>')
            return false; // "--" may only close a comment
        pos = end + 3;
        return true;
    }

    bool processingInstruction()
    {
        pos += 2;
        std::u32string target;
        if (! name (&target))
            return false;
        // Setting bit 0x20 turns ASCII capitals into small letters, so "XML" and "Xml" are caught
        // as well.
        const bool reserved = target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm'
                              && (target[2] | 0x20) == 'l';
        if (reserved)
            return false; // the declaration only at the very start
        if (take (U"?>"))
            return true;
        // The target must be followed by the end or by white space; what comes after the space is
        // skipped unread up to the first "?>".
        if (! spaces())
            return false;
        const auto end = text.find (U"?>", pos);
        if (end == std::u32string::npos)
            return false;
        pos = end + 2;
        return true;
    }

    // <!DOCTYPE name (SYSTEM "..." | PUBLIC "..." "...")? >, without an internal subset.
    bool doctype()
    {
        // Skips "<!DOCTYPE". An internal subset's "[" fails at the final ">", so a document cannot
        // declare entities of its own, and reference() needs to know only the predefined ones.
        pos += 9;
        if (! spaces() || ! name())
            return false;
        // White space may also stand directly before ">", so without an external identifier the
        // position goes back and the optional spaces are read again.
        const auto mark = pos;
        if (spaces() && (at (U"SYSTEM") || at (U"PUBLIC")))
        {
            const bool isPublic = at (U"PUBLIC");
            pos += 6;
            if (! spaces() || ! quotedLiteral() || (isPublic && (! spaces() || ! quotedLiteral())))
                return false;
        }
        else
            pos = mark;
        optionalSpaces();
        return take (U">");
    }

    bool quotedLiteral()
    {
        const auto quote = peek();
        if (quote != '"' && quote != '\'')
            return false;
        const auto close = text.find (quote, pos + 1);
        if (close == std::u32string::npos)
            return false;
        pos = close + 1;
        return true;
    }

    // &name; for the five predefined entities, or &#digits; / &#xhex; of an XML character.
    bool reference()
    {
        ++pos; // '&'
        if (take (U"#"))
        {
            // Only a small x marks hexadecimal; with "&#X41;" the X is taken as a digit and
            // refused.
            const bool hex = take (U"x");
            char32_t value = 0;
            size_t digits = 0;
            for (; ! atEnd() && peek() != ';'; ++pos, ++digits)
            {
                const auto c = peek();
                const int digit = (c >= '0' && c <= '9')          ? (int) (c - '0')
                                  : hex && (c >= 'a' && c <= 'f') ? (int) (c - 'a' + 10)
                                  : hex && (c >= 'A' && c <= 'F') ? (int) (c - 'A' + 10)
                                                                  : -1;
                if (digit < 0)
                    return false;
                // For "&#x41;" the value goes from 4 to 4 * 16 + 1 = 65. Checking the limit after
                // every digit keeps it far from overflowing, however many digits follow.
                value = value * (hex ? 16u : 10u) + (char32_t) digit;
                if (value > 0x10FFFF)
                    return false;
            }
            // Refuses "&#;", which has no digits, and "&#0;", which is not an XML character.
            return digits > 0 && take (U";") && isXmlChar (value);
        }
        std::u32string entity;
        if (! name (&entity) || ! take (U";"))
            return false;
        return entity == U"lt" || entity == U"gt" || entity == U"amp" || entity == U"apos" || entity == U"quot";
    }

    bool attributeValue()
    {
        const auto quote = peek();
        if (quote != '"' && quote != '\'')
            return false;
        ++pos;
        // The other kind of quote and ">" are ordinary characters here; "<" must be written as a
        // reference.
        while (! atEnd() && peek() != quote)
        {
            if (peek() == '<')
                return false;
            if (peek() == '&')
            {
                if (! reference())
                    return false;
            }
            else
                ++pos;
        }
        // Also the place where a value that runs to the end of the text fails.
        return take (quote == '"' ? U"\"" : U"'");
    }

    // A start tag's attributes up to its end; true when the element closes itself ("/>").
    bool startTag (bool& selfClosing)
    {
        std::vector<std::u32string> seen;
        for (;;)
        {
            // White space is required before an attribute but not before the end of the tag, so it
            // is noted here and judged below: <a b="1"c="2"> is refused, <a> and <a > are not.
            const bool spaced = spaces();
            if (take (U"/>") || take (U">"))
            {
                // Before a plain ">" stands a name character, white space or a closing quote, none
                // of which is '/', so a slash here can only come from "/>".
                selfClosing = text[pos - 2] == '/';
                return true;
            }
            std::u32string attribute;
            if (! spaced || ! name (&attribute))
                return false;
            // An attribute name may appear only once in a tag; names are compared exactly,
            // including case.
            if (std::find (seen.begin(), seen.end(), attribute) != seen.end())
                return false;
            seen.push_back (std::move (attribute));
            optionalSpaces();
            if (! take (U"="))
                return false;
            optionalSpaces();
            if (! attributeValue())
                return false;
        }
    }

    // The root element and everything in it, with a stack of open names instead of recursion.
    bool element()
    {
        std::vector<std::u32string> open;
        // The first pass has to run before the stack can be tested, because it opens the root. For
        // <a><b/></a> the stack holds a, still a, then nothing; a self-closing root ends the loop
        // after one pass.
        do
        {
            if (! content (open))
                return false;
        } while (! open.empty());
        return true;
    }

    // One markup item or run of text inside (or, first, as) the root element.
    bool content (std::vector<std::u32string>& open)
    {
        if (! open.empty() && atEnd())
            return false; // an element left open
        // The longer openings are tried before the plain "<" further down, which would match all
        // of them.
        if (take (U"</"))
        {
            std::u32string closing;
            // The stack must not be empty before back() is read, so that test comes first. Only
            // the innermost open element may be closed: <a><b></a> is refused.
            if (open.empty() || ! name (&closing) || closing != open.back())
                return false;
            optionalSpaces();
            open.pop_back();
            return take (U">");
        }
        if (at (U"<!--"))
            return ! open.empty() && comment();
        if (at (U"<![CDATA["))
        {
            // Skips "<![CDATA["; up to the first "]]>" the content may hold "<" and "&" freely.
            pos += 9;
            const auto end = text.find (U"]]>", pos);
            if (open.empty() || end == std::u32string::npos)
                return false;
            pos = end + 3;
            return true;
        }
        if (at (U"<?"))
            return ! open.empty() && processingInstruction();
        if (take (U"<"))
        {
            std::u32string tag;
            bool selfClosing = false;
            if (! name (&tag) || ! startTag (selfClosing))
                return false;
            if (! selfClosing)
            {
                // Limits how many elements can be open at once. A self-closing element is never
                // pushed, so it is still accepted at the full depth.
                if ((int) open.size() >= kMaxXmlDepth)
                    return false;
                open.push_back (std::move (tag));
            }
            return true;
        }
        // Text and references are allowed only inside the root.
        if (open.empty())
            return false;
        if (peek() == '&')
            return reference();
        // Character data: anything but markup, and never "]]>".
        const auto start = pos;
        // At least one character is taken, since the end, "<" and "&" were dealt with above, so
        // element() makes progress on each call.
        while (! atEnd() && peek() != '<' && peek() != '&')
            ++pos;
        // Testing one run at a time is enough: a run ends only at "<", "&" or the end of the text,
        // so "]]>" cannot be split over two.
        return text.substr (start, pos - start).find (U"]]>") == std::u32string::npos;
    }
};
} // namespace

bool isWellFormedXml (const char* text, size_t numBytes)
{
    if (text == nullptr)
        return false;
    auto decoded = decodeUtf8 (reinterpret_cast<const unsigned char*> (text), numBytes);
    // Zero bytes decode successfully to empty text, which document() then refuses for want of a
    // root element.
    return decoded.has_value() && Checker (std::move (*decoded)).document();
}

} // namespace vt
