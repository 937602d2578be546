// A fixed, bounded set of damaged and odd saved states through the processor's restore, with a
// strict XML parser (expat) as the judge of what is well-formed: a refused block changes nothing
// (the next save gives the same bytes), an accepted one was well-formed XML with our root, and
// its restore writes well-formed XML again.
#include "Processor/ClipperProcessor.h"

#include <expat.h>
#include <gtest/gtest.h>

#include <random>

namespace
{
juce::MemoryBlock save (ClipperProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

juce::MemoryBlock blockFor (const void* text, size_t size)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) size);
    out.write (text, size);
    out.writeByte (0);
    return out.getMemoryBlock();
}

struct RootName
{
    std::string name;
    static void onStart (void* self, const XML_Char* element, const XML_Char**)
    {
        auto& root = *static_cast<RootName*> (self);
        if (root.name.empty())
            root.name = element;
    }
};

// The text as the block frames it (the length field, the bytes present, up to a zero byte),
// judged by expat; the root element's name when it is well-formed, nothing otherwise.
std::optional<std::string> wellFormedRoot (const juce::MemoryBlock& block)
{
    const auto* bytes = static_cast<const char*> (block.getData());
    const int size = (int) block.getSize();
    if (size <= 8 || juce::ByteOrder::littleEndianInt (bytes) != 0x21324356u)
        return {};
    const int length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length <= 0)
        return {};
    const auto* text = bytes + 8;
    const auto n = (size_t) (std::find (text, text + std::min (size - 8, length), '\0') - text);

    RootName root;
    auto* parser = XML_ParserCreate ("UTF-8"); // the block's text is UTF-8, whatever it declares
    XML_SetUserData (parser, &root);
    XML_SetStartElementHandler (parser, RootName::onStart);
    const bool ok = XML_Parse (parser, text, (int) n, XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree (parser);
    if (! ok)
        return {};
    return root.name;
}

bool isOurRoot (const std::string& name)
{
    return juce::String (name).equalsIgnoreCase ("VTClipper");
}

// Valid XML with odd values: what the restore must accept and limit to each parameter's range.
std::vector<juce::MemoryBlock> oddValues (const juce::String& good)
{
    std::vector<juce::MemoryBlock> blocks;
    for (const char* odd : { "nan", "inf", "-inf", "1e39", "-1e39", "", " 3 ", "0x10", "1e-45", "999999999999", "-0",
                             "3,5", "&#x31;&#x30;", "1.5e+2", "&amp;", "\xc3\xa9" })
    {
        const auto text = good.replace ("value=\"6.0\"",
                                        juce::String ("value=\"") + juce::String::fromUTF8 (odd) + "\"");
        blocks.push_back (blockFor (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    }
    return blocks;
}
} // namespace

TEST (StateFuzz, RefusedStatesChangeNothingAndAcceptedOnesAreWellFormed)
{
    ClipperProcessor source;
    source.apvts.getParameter ("drive")->setValueNotifyingHost (
        source.apvts.getParameter ("drive")->convertTo0to1 (6.0f));
    const auto good = save (source);
    const auto goodText = juce::String::fromUTF8 (static_cast<const char*> (good.getData()) + 8,
                                                  (int) good.getSize() - 9);

    std::vector<juce::MemoryBlock> blocks;
    // Cut at every point, and the text alone cut at every point behind a fresh header.
    for (size_t n = 0; n <= good.getSize(); ++n)
    {
        blocks.emplace_back (good.getData(), n);
        if (n > 8)
            blocks.push_back (blockFor (static_cast<const char*> (good.getData()) + 8, n - 8));
    }
    std::mt19937 rng (20270101);
    const auto pick = [&] (size_t n) { return (size_t) (rng() % (uint32_t) n); };
    for (int round = 0; round < 2000; ++round)
    {
        auto block = good;
        auto* bytes = static_cast<unsigned char*> (block.getData());
        for (int n = (int) pick (3) + 1; n > 0; --n) // one to three bytes changed, past the header
            bytes[8 + pick (block.getSize() - 9)] = round % 2 == 0 ? (unsigned char) rng()
                                                                   : (unsigned char) (bytes[0] ^ (1u << pick (8)));
        blocks.push_back (std::move (block));
    }
    for (int round = 0; round < 500; ++round)
    {
        juce::MemoryBlock noise (pick (300));
        for (size_t i = 0; i < noise.getSize(); ++i)
            static_cast<char*> (noise.getData())[i] = (char) rng();
        if (noise.getSize() > 8 && round % 2 == 0)
            std::memcpy (noise.getData(), good.getData(), 8);
        blocks.push_back (std::move (noise));
    }
    // A UTF-8 lead byte five bytes before the end, its sequence running past the data.
    auto leadByte = good;
    static_cast<unsigned char*> (leadByte.getData())[leadByte.getSize() - 5] = 0xe9;
    blocks.push_back (leadByte);
    const auto odd = oddValues (goodText);
    blocks.insert (blocks.end(), odd.begin(), odd.end());

    ClipperProcessor target;
    target.apvts.getParameter ("mode")->setValueNotifyingHost (1.0f);
    int accepted = 0, refused = 0;
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        const auto& block = blocks[i];
        SCOPED_TRACE ("block " + std::to_string (i));
        const auto root = wellFormedRoot (block);
        const auto before = save (target);

        const bool applied = target.restoreState (block.getData(), (int) block.getSize());

        ASSERT_EQ (applied, root.has_value() && isOurRoot (*root))
            << juce::String::toHexString (block.getData(), (int) block.getSize(), 0);
        if (! applied)
        {
            ++refused;
            ASSERT_EQ (save (target), before);
            continue;
        }
        ++accepted;
        const auto after = save (target);
        ASSERT_TRUE (wellFormedRoot (after).has_value());
        for (auto* p : target.getParameters())
        {
            auto* ranged = static_cast<juce::RangedAudioParameter*> (p);
            const float v = ranged->convertFrom0to1 (ranged->getValue());
            ASSERT_TRUE (std::isfinite (v))
                << ranged->getParameterID() << " from "
                << juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
            ASSERT_GE (v, ranged->getNormalisableRange().start);
            ASSERT_LE (v, ranged->getNormalisableRange().end);
        }
    }
    // The set holds both kinds in number; the odd values are all accepted.
    EXPECT_GT (accepted, (int) odd.size());
    EXPECT_GT (refused, 1000);
    for (const auto& block : odd)
        EXPECT_TRUE (target.restoreState (block.getData(), (int) block.getSize()));
}
