/*
 * Unpacks the XML text from a saved-state block and hands it to JUCE's parser only after the
 * strict check has accepted it.
 */
#include "StateBlock.h"

#include "WellFormedXml.h"

#include <algorithm>

namespace vt
{

namespace
{
constexpr juce::uint32 kXmlBlockMagic = 0x21324356; // as copyXmlToBinary writes it
}

std::unique_ptr<juce::XmlElement> xmlFromStateBlock (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != kXmlBlockMagic)
        return {};
    // A stored length above the int range turns negative here and is refused below.
    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (length <= 0)
        return {};
    const auto* text = static_cast<const char*> (data) + 8;
    // With 20 bytes of data and a stored length of 100, only the 12 bytes after the header are
    // searched.
    const auto* end = std::find (text, text + std::min (sizeInBytes - 8, length), '\0');
    const auto size = (size_t) (end - text);
    if (! isWellFormedXml (text, size))
        return {};
    return juce::parseXML (juce::String::fromUTF8 (text, (int) size));
}

} // namespace vt
