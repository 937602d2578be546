#pragma once

#include <cstddef>

namespace vt
{

// Whether the bytes are a well-formed XML 1.0 document in UTF-8: valid UTF-8 of XML characters
// only, one root element with every element closed in order, legal names, unique attributes,
// references that are the five predefined entities or legal character references, comments,
// processing instructions and CDATA sections as XML defines them, nothing but those and white
// space around the root. A document type declaration is accepted without an internal subset
// (no state of ours has one, and entity declarations would change what the text means); elements
// nested deeper than kMaxXmlDepth are refused, so that no reader recurses without bound.
// Reads exactly numBytes bytes, never past them; a zero byte is not an XML character.
bool isWellFormedXml (const char* text, size_t numBytes);

constexpr int kMaxXmlDepth = 256;

} // namespace vt
