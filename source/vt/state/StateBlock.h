#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace vt
{

// The XML inside a saved-state block as juce::AudioProcessor::copyXmlToBinary writes it (a magic
// number, a length, the text and a zero byte), or nothing unless the text is well-formed. Framed
// as JUCE's own reader frames it: more than 8 bytes, the magic number, a length above 0, of which
// only the bytes present are used, up to the text's terminating zero. Never reads past the data.
std::unique_ptr<juce::XmlElement> xmlFromStateBlock (const void* data, int sizeInBytes);

} // namespace vt
