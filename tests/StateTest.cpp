/*
 * Checks how ClipperProcessor saves its parameters to a binary block and takes them back from
 * valid, odd and damaged ones. Small helpers build the inputs: a processor is saved, its text is
 * unpacked, edited as XML or as plain text, and framed again with a header and a closing zero. The
 * tests then restore that block into a separate processor, usually one moved away from the
 * defaults first, so that an applied state and a refused one leave different values. Results are
 * read as parameter values, or as saved bytes where leftovers in the state tree matter too.
 */
#include "Processor/ClipperProcessor.h"
#include "Processor/presets/SetParameter.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
// Serves both as the expected order of the saved children and as the list of parameters that
// values() reads. A parameter missing here would go unnoticed by the comparisons, though
// BlockLayout's exact text and child count would fail.
const char* const kIdsInSavedOrder[] = { "bypass", "ceiling", "drive", "high", "low",   "match",
                                         "mid",    "mix",     "mode",  "out",  "shape", "soft" };

// Takes a snapshot in real units (decibels, percent, indices), not the normalised 0 to 1.
// Comparing two snapshots with EXPECT_EQ demands exact float equality for each id.
std::map<juce::String, float> values (ClipperProcessor& p)
{
    std::map<juce::String, float> result;
    for (auto* id : kIdsInSavedOrder)
        result[id] = p.apvts.getRawParameterValue (id)->load();
    return result;
}

// Takes the value in the parameter's own units, for example -6.1 for the ceiling.
void set (ClipperProcessor& p, const char* id, float value)
{
    vt::presets::setParameter (p.apvts, id, value);
}

juce::MemoryBlock save (ClipperProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// The text starts after eight header bytes (four of magic, four of length) and ends before the
// closing zero, hence the size less 9. The block must hold at least those nine bytes.
juce::String xmlText (const juce::MemoryBlock& block)
{
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}

// A block as copyXmlToBinary writes it, around any text.
juce::MemoryBlock blockFor (const juce::String& xml)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    // The length counts UTF-8 bytes, not characters, and leaves out the closing zero; the two
    // counts differ as soon as the text holds a non-ASCII character.
    out.writeInt ((int) xml.getNumBytesAsUTF8());
    out << xml;
    out.writeByte (0);
    return out.getMemoryBlock();
}

// Lets a test change one detail of a real saved state and leave the rest as the processor wrote
// it. The result is text without a frame, so it has to go through blockFor before a restore.
juce::String savedXmlWith (ClipperProcessor& p, std::function<void (juce::XmlElement&)> edit)
{
    auto block = save (p);
    auto xml = juce::parseXML (xmlText (block));
    edit (*xml);
    return xml->toString (juce::XmlElement::TextFormat().singleLine());
}

// Goes in through the host's entry point, which returns nothing: whether the block was accepted
// shows only in the target's values. Tests that need the answer itself call restoreState.
void restore (ClipperProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}
} // namespace

TEST (State, BlockLayout)
{
    ClipperProcessor processor;
    const auto block = save (processor);
    const auto* bytes = static_cast<const uint8_t*> (block.getData());
    ASSERT_GT (block.getSize(), 9u);

    // The magic number 0x21324356 is stored lowest byte first, so it appears as 56 43 32 21.
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    // The top byte is widened to unsigned before its shift, because shifting an int by 24 could
    // reach the sign bit.
    const uint32_t length = bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | ((uint32_t) bytes[7] << 24);
    EXPECT_EQ (length, block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    // One line: JUCE's declaration, a space, then the tree with values as JUCE writes them.
    const auto text = xmlText (block);
    // Compared as exact text, so a changed default, order or number format fails here. The
    // ceiling's long fraction is the stored float written out in full, not a rounded -0.3.
    EXPECT_EQ (text, "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <VTClipper>"
                     "<PARAM id=\"bypass\" value=\"0.0\"/><PARAM id=\"ceiling\" value=\"-0.2999992370605469\"/>"
                     "<PARAM id=\"drive\" value=\"0.0\"/><PARAM id=\"high\" value=\"100.0\"/>"
                     "<PARAM id=\"low\" value=\"100.0\"/><PARAM id=\"match\" value=\"1.0\"/>"
                     "<PARAM id=\"mid\" value=\"100.0\"/><PARAM id=\"mix\" value=\"100.0\"/>"
                     "<PARAM id=\"mode\" value=\"0.0\"/><PARAM id=\"out\" value=\"0.0\"/>"
                     "<PARAM id=\"shape\" value=\"1.0\"/><PARAM id=\"soft\" value=\"25.0\"/></VTClipper>");
    EXPECT_FALSE (text.containsAnyOf ("\r\n\t"));

    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumAttributes(), 0);
    ASSERT_EQ (xml->getNumChildElements(), 12);
    int i = 0;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_EQ (child->getNumAttributes(), 2);
        EXPECT_EQ (child->getAttributeName (0), "id");
        EXPECT_EQ (child->getAttributeName (1), "value");
        // The index moves on with each child, so this checks the order as well as the presence of
        // the ids.
        EXPECT_EQ (child->getStringAttribute ("id"), kIdsInSavedOrder[i++]);
        EXPECT_EQ (child->getNumChildElements(), 0);
    }
}

TEST (State, RoundTripsChangedValues)
{
    ClipperProcessor source;
    set (source, "mode", 1);
    set (source, "drive", 7.3f);
    set (source, "ceiling", -6.1f);
    set (source, "soft", 80);
    set (source, "mix", 42.5f);
    set (source, "shape", 0);

    ClipperProcessor copy;
    restore (copy, save (source));
    EXPECT_EQ (values (copy), values (source));

    // The opposite direction: a state holding only defaults must also overwrite, taking drive from
    // 3 back to 0. This would fail if saving or restoring skipped values that equal their default.
    ClipperProcessor fresh, freshCopy;
    set (freshCopy, "drive", 3);
    restore (freshCopy, save (fresh));
    EXPECT_EQ (values (freshCopy), values (fresh));
}

TEST (State, RestoreCases)
{
    ClipperProcessor reference;
    set (reference, "drive", 9);
    set (reference, "soft", 60);

    // One edit to the reference's saved state and what the restore should make of it. Parameters
    // not named in changes are expected to keep the target's earlier value, apart from "out" when
    // the state applies.
    struct Case
    {
        const char* what;
        std::function<void (juce::XmlElement&)> edit;
        std::map<juce::String, float> changes; // against the target's values before the restore
        // Whether the state as a whole is accepted; it decides which value "out" is checked
        // against.
        bool applies;
    };
    // A missing child and a missing value differ: without its child, drive stays at the target's
    // 2, while a child without a value gives 0. Unreadable text also gives 0 and not the default,
    // as soft shows: "abc" reads 0 where the default is 25. Numbers beyond the range stop at its
    // end, so both 99 and the huge exponent leave drive at 18.
    const std::vector<Case> cases {
        { "lower-case root",
          [] (auto& x) { x.setTagName ("vtclipper"); },
          { { "drive", 9.0f }, { "soft", 60.0f } },
          true },
        { "other root", [] (auto& x) { x.setTagName ("OtherPlugin"); }, {}, false },
        { "no drive child",
          [] (auto& x) { x.removeChildElement (x.getChildByAttribute ("id", "drive"), true); },
          { { "soft", 60.0f } },
          true },
        { "non-numeric value",
          [] (auto& x) { x.getChildByAttribute ("id", "soft")->setAttribute ("value", "abc"); },
          { { "drive", 9.0f }, { "soft", 0.0f } },
          true },
        { "out of range",
          [] (auto& x) { x.getChildByAttribute ("id", "drive")->setAttribute ("value", 99.0); },
          { { "drive", 18.0f }, { "soft", 60.0f } },
          true },
        { "no value attribute",
          [] (auto& x) { x.getChildByAttribute ("id", "drive")->removeAttribute ("value"); },
          { { "drive", 0.0f }, { "soft", 60.0f } },
          true },
        { "huge exponent",
          [] (auto& x) { x.getChildByAttribute ("id", "drive")->setAttribute ("value", "1e0000012345678901"); },
          { { "drive", 18.0f }, { "soft", 60.0f } },
          true },
        { "not a number",
          [] (auto& x) { x.getChildByAttribute ("id", "drive")->setAttribute ("value", "nan"); },
          { { "drive", 0.0f }, { "soft", 60.0f } },
          true },
        { "infinite",
          [] (auto& x) { x.getChildByAttribute ("id", "drive")->setAttribute ("value", "-inf"); },
          { { "drive", 0.0f }, { "soft", 60.0f } },
          true },
        { "tiny exponent",
          [] (auto& x) { x.getChildByAttribute ("id", "soft")->setAttribute ("value", "7E-99999999999"); },
          { { "drive", 9.0f }, { "soft", 0.0f } },
          true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ClipperProcessor target;
        // Both values differ from the reference, which has drive at 9 and out at 0, so an applied
        // state cannot be mistaken for an untouched target.
        set (target, "drive", 2);
        set (target, "out", -4);
        auto expected = values (target);
        for (auto& [id, v] : c.changes)
            expected[id] = v;

        restore (target, blockFor (savedXmlWith (reference, c.edit)));
        const auto got = values (target);
        for (auto* id : kIdsInSavedOrder)
        {
            // No edit touches "out", so it shows whether the rest of the state arrived: 0 when
            // applied, still -4 when refused.
            if (c.applies && juce::String (id) == "out")
                EXPECT_FLOAT_EQ (got.at (id), 0.0f) << id; // the reference's value
            else
                EXPECT_NEAR (got.at (id), expected.at (id), 1e-5f) << id;
        }
    }
}

TEST (State, UnknownChildIsKeptAndWrittenAgain)
{
    ClipperProcessor source;
    // Stands for a state holding a parameter this processor does not have.
    const auto xml = savedXmlWith (source,
                                   [] (auto& x)
                                   {
        auto* extra = x.createNewChildElement ("PARAM");
        extra->setAttribute ("id", "futureKnob");
        extra->setAttribute ("value", 3.5);
    });

    ClipperProcessor target;
    set (target, "drive", 5);
    restore (target, blockFor (xml));
    // Drive falls from 5 to the source's 0, which proves the state was applied; otherwise a kept
    // child would say little.
    EXPECT_FLOAT_EQ (target.apvts.getRawParameterValue ("drive")->load(), 0.0f);

    auto again = juce::parseXML (xmlText (save (target)));
    ASSERT_NE (again, nullptr);
    auto* extra = again->getChildByAttribute ("id", "futureKnob");
    ASSERT_NE (extra, nullptr);
    EXPECT_EQ (extra->getDoubleAttribute ("value"), 3.5);
    // The twelve known parameters plus the extra one: the unknown child is neither dropped nor
    // written twice.
    EXPECT_EQ (again->getNumChildElements(), 13);
}

TEST (State, BrokenBlocksChangeNothing)
{
    ClipperProcessor source;
    const auto good = save (source);

    // Replaces only bytes 4 to 7, so the text stays intact and the length field alone decides the
    // outcome. 0x80000000 is negative when read as a signed int.
    auto withLength = [&] (uint32_t length)
    {
        auto b = good;
        std::memcpy (static_cast<char*> (b.getData()) + 4, &length, 4);
        return b;
    };
    auto truncated = [&] (size_t size) { return juce::MemoryBlock (good.getData(), size); };
    auto badMagic = good;
    static_cast<char*> (badMagic.getData())[0] = 0x57;

    const std::vector<std::pair<const char*, juce::MemoryBlock>> blocks {
        { "empty", {} },
        { "eight bytes", truncated (8) },
        { "bad magic", badMagic },
        { "zero length", withLength (0) },
        { "negative length", withLength (0x80000000u) },
        { "cut in the middle", truncated (good.getSize() / 2) },
        { "not xml", blockFor ("this is not xml at all") },
        { "other root", blockFor ("<Other><PARAM id=\"drive\" value=\"5\"/></Other>") },
        { "truncated UTF-8", [&]
          {
        // Valid XML up to a cut multi-byte character: JUCE's reader would run past the end.
        auto b = blockFor ("<VTClipper><PARAM id=\"drive\" value=\"5\"/>x");
        // The last byte is the closing zero, so size - 2 is the final "x". 0xe2 announces a
        // three-byte character, and only the zero follows it.
        static_cast<char*> (b.getData())[b.getSize() - 2] = (char) 0xe2;
        return b;
         }() },
        };

    for (const auto& [what, block] : blocks)
    {
        ClipperProcessor target;
        // The good block holds 0 for both drive and mode, so a restore that wrongly went through
        // would show in either.
        set (target, "drive", 4);
        set (target, "mode", 1);
        const auto before = values (target);
        restore (target, block);
        EXPECT_EQ (values (target), before) << what;
    }

    // A length field larger than the data: the bytes that are there are used.
    ClipperProcessor target;
    set (target, "drive", 4);
    // The claimed length is four times the whole block, so the reader has to limit it to the bytes
    // present. Drive going from 4 to 0 shows that the state was applied, not refused.
    restore (target, withLength ((uint32_t) good.getSize() * 4));
    EXPECT_FLOAT_EQ (target.apvts.getRawParameterValue ("drive")->load(), 0.0f);

    // No block at all.
    target.setStateInformation (nullptr, 0);
    // Mode was already 0 after the restore above; the empty call must leave it there.
    EXPECT_FLOAT_EQ (target.apvts.getRawParameterValue ("mode")->load(), 0.0f);
}

namespace
{
// What counts as a readable state: JUCE's block with valid UTF-8 text whose root is ours.
bool isReadable (const juce::MemoryBlock& block)
{
    const auto* bytes = static_cast<const char*> (block.getData());
    const int size = (int) block.getSize();
    // Eight bytes are the header alone, with no text to read.
    if (size <= 8)
        return false;
    const int length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    // The text is checked before JUCE decodes it, and only over the bytes that exist, whatever the
    // length field claims. A zero or negative length skips this check and is turned down by
    // getXmlFromBinary below, which also tests the magic number.
    if (length > 0 && ! juce::CharPointer_UTF8::isValidString (bytes + 8, std::min (size - 8, length)))
        return false;
    const auto xml = juce::AudioProcessor::getXmlFromBinary (bytes, size);
    return xml != nullptr && xml->getTagName().equalsIgnoreCase ("VTClipper");
}
} // namespace

// Random and mutated blocks of many sizes: never a crash, never a change from an
// unreadable block, and every parameter always finite and in its range.
TEST (State, FuzzedBlocks)
{
    // One target lives through all rounds, so each block meets whatever state the earlier ones
    // left behind. The fixed seed repeats the same blocks on each run, and the round number in a
    // failure message is enough to find the block again.
    ClipperProcessor source;
    set (source, "drive", 6);
    const auto good = save (source);

    ClipperProcessor target;
    std::mt19937 rng (1234);
    // Gives 0 to n - 1; n must be above zero, since it is the divisor.
    auto pick = [&] (int n) { return (int) (rng() % (uint32_t) n); };

    for (int round = 0; round < 100000; ++round)
    {
        juce::MemoryBlock block;
        switch (round % 4)
        {
            case 0: // noise of any size, sometimes behind a valid header
            {
                // Multiples of 64 all land in this case, so one noise block in sixteen may reach
                // 4095 bytes and the others stay below 200. Size 0 can occur too.
                block.setSize ((size_t) pick (round % 64 == 0 ? 4096 : 200));
                for (size_t i = 0; i < block.getSize(); ++i)
                    static_cast<char*> (block.getData())[i] = (char) rng();
                // With a valid magic number and length in front, the noise gets past the header
                // checks and reaches the text handling.
                if (block.getSize() > 8 && pick (2) == 0)
                    std::memcpy (block.getData(), good.getData(), 8);
                break;
            }
            case 1: // the good block with bytes changed
            {
                block = good;
                // One to six writes at any position, header and closing zero included. Positions
                // may repeat and a byte may receive its old value, so a block can come out
                // unchanged.
                for (int n = pick (6) + 1; n > 0; --n)
                    static_cast<char*> (block.getData())[pick ((int) block.getSize())] = (char) rng();
                break;
            }
            case 2: // the good block cut short or with its tail repeated
            {
                // The + 1 allows the full size, so the range runs from an empty block to an uncut
                // one.
                block = juce::MemoryBlock (good.getData(), (size_t) pick ((int) good.getSize() + 1));
                // About one block in three gets bytes from the front of the good block added,
                // which can put a second header in the middle of the data.
                if (pick (3) == 0)
                    block.append (good.getData(), (size_t) pick ((int) good.getSize()));
                break;
            }
            default: // the text with a few characters removed
            {
                auto text = xmlText (good);
                for (int n = pick (3) + 1; n > 0; --n)
                {
                    // Each pass removes one to four characters, fewer at the end of the text.
                    // Three passes take at most twelve, so the text never runs empty and pick
                    // keeps a positive argument.
                    const int at = pick (text.length());
                    text = text.substring (0, at) + text.substring (at + 1 + pick (4));
                }
                // Framed anew, so the length matches the shortened text and only the text itself
                // is damaged.
                block = blockFor (text);
                break;
            }
        }

        const auto before = values (target);
        const bool readable = isReadable (block);

        target.setStateInformation (block.getData(), (int) block.getSize());

        // Checked in one direction only. isReadable relies on JUCE's lenient parser, so a block it
        // calls readable may still be refused by the processor, and the test expects nothing
        // specific of it.
        if (! readable)
        {
            ASSERT_EQ (values (target), before) << "round " << round;
        }

        for (auto* p : target.getParameters())
        {
            // The cast is unchecked and relies on the processor's parameters all being ranged
            // ones.
            auto* ranged = static_cast<juce::RangedAudioParameter*> (p);
            // getValue gives the normalised value; it is converted back so that it can be held
            // against the range's real limits.
            const float v = ranged->convertFrom0to1 (ranged->getValue());
            ASSERT_TRUE (std::isfinite (v)) << "round " << round;
            ASSERT_GE (v, ranged->getNormalisableRange().start) << "round " << round;
            ASSERT_LE (v, ranged->getNormalisableRange().end) << "round " << round;
        }
    }
}

// Damaged session files: text that is not well-formed XML is refused whole, where a lenient
// parser would apply part of it and write its debris back out in every later save.
TEST (State, TextThatIsNotWellFormedChangesNothing)
{
    // Drive at 9 puts value="9.0" into the text, which many of the cases below search for and
    // damage.
    ClipperProcessor source;
    set (source, "drive", 9);
    const auto good = xmlText (save (source));
    // If the searched text is absent, the result is still the good state; the restore then accepts
    // it and the case fails, so a changed save format does not go unnoticed.
    const auto replaced = [&] (const char* from, const char* to) { return good.replace (from, to); };
    // Bytes that are not UTF-8 cannot pass through a juce::String, which would encode them anew.
    const auto withBytes = [&] (const std::string& from, const std::string& to)
    {
        // The searched text must be present here: std::string::replace throws when find comes back
        // without a position.
        auto text = good.toStdString();
        text.replace (text.find (from), from.size(), to);
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt ((int) text.size());
        out.write (text.data(), text.size());
        out.writeByte (0);
        return out.getMemoryBlock();
    };

    // Each case breaks one rule in text that is otherwise complete, or nearly so. In the overlong
    // form, c0 bc would decode to 3c, the "<" character, which UTF-8 allows only as a single byte.
    const std::vector<std::pair<const char*, juce::MemoryBlock>> blocks {
        { "an element left open",
          blockFor (replaced ("<PARAM id=\"high\" value=\"100.0\"/>", "<PARAM id=\"high\" value=\"100.0\">")) },
        { "an attribute name starting with a digit", blockFor (replaced (" value=\"25.0\"", " 0value=\"25.0\"")) },
        { "a character reference XML forbids", blockFor (replaced ("value=\"9.0\"", "value=\"9&#14;\"")) },
        { "an undeclared entity", blockFor (replaced ("value=\"9.0\"", "value=\"9&nine;\"")) },
        { "an attribute twice", blockFor (replaced ("id=\"drive\"", "id=\"drive\" id=\"drive\"")) },
        { "a closing tag of another name", blockFor (replaced ("</VTClipper>", "</VTClipper2>")) },
        { "text after the root", blockFor (good + "<PARAM id=\"drive\" value=\"1\"/>") },
        { "cut inside the root's opening tag", blockFor ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <VTClipper") },
        { "a double hyphen in a comment", blockFor (replaced ("<VTClipper>", "<VTClipper><!-- a -- b -->")) },
        { "a raw '<' in a value", blockFor (replaced ("value=\"9.0\"", "value=\"<9\"")) },
        { "a control character", blockFor (replaced ("value=\"9.0\"", "value=\"9\x01\"")) },
        { "invalid UTF-8 in a value", withBytes ("value=\"9.0\"", "value=\"9\xc3\x28\"") },
        { "an overlong UTF-8 form", withBytes ("<VTClipper>", "<VTClipper>\xc0\xbc") },
        { "a second declaration", blockFor (replaced ("<VTClipper>", "<?xml version=\"1.0\"?><VTClipper>")) },
    };
    for (const auto& [what, block] : blocks)
    {
        SCOPED_TRACE (what);
        ClipperProcessor target;
        set (target, "drive", 4);
        set (target, "mode", 1);
        // Compares saved bytes instead of values, so a stray element or attribute left in the
        // state tree is caught even when no parameter moved.
        const auto before = save (target);
        EXPECT_FALSE (target.restoreState (block.getData(), (int) block.getSize()));
        EXPECT_EQ (save (target), before);
    }

    // A lead byte whose sequence would run past the data, five bytes before its end: nothing past
    // the block may be read (under the sanitizers, a block of exactly its size).
    auto cut = blockFor (good);
    // The byte at size - 5 becomes the lead of a three-byte character, and the copy below drops
    // the last three bytes. The lead then has one byte after it where it needs two, and the length
    // field claims two bytes more than are present.
    static_cast<unsigned char*> (cut.getData())[cut.getSize() - 5] = 0xe9;
    // A copy of its own, so that the memory ends where the data does and a read beyond it leaves
    // the allocation.
    const juce::MemoryBlock exact (cut.getData(), cut.getSize() - 3);
    ClipperProcessor target;
    EXPECT_FALSE (target.restoreState (exact.getData(), (int) exact.getSize()));

    // What well-formed XML may hold is still read: comments, white space, character references
    // and the predefined entities, a document type without an internal subset.
    const auto lenient = juce::String (
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE VTClipper>\n<!-- saved by hand -->\n"
        "<VTClipper>\n  <PARAM id=\"drive\" value=\"&#x37;&#46;5\"/>\n"
        "  <PARAM id='soft' value=\"40\" ></PARAM>\n</VTClipper>\n");
    const auto block = blockFor (lenient);
    // The same target has just refused a block, so this also shows that a refusal does not stop a
    // later restore.
    EXPECT_TRUE (target.restoreState (block.getData(), (int) block.getSize()));
    // &#x37; is the character "7" and &#46; is ".", so with the plain 5 the value reads "7.5".
    EXPECT_FLOAT_EQ (target.apvts.getRawParameterValue ("drive")->load(), 7.5f);
    // This value comes from an element with single quotes, a space before ">" and a separate
    // closing tag.
    EXPECT_FLOAT_EQ (target.apvts.getRawParameterValue ("soft")->load(), 40.0f);
}
