#include "files/AiffChunks.h"

namespace vt::render
{

namespace
{
juce::String chunkName (juce::uint32 id)
{
    const char c[5] = { (char) (id >> 24), (char) (id >> 16), (char) (id >> 8), (char) id, 0 };
    return juce::String (c);
}

juce::uint32 readId (juce::InputStream& in)
{
    return (juce::uint32) in.readIntBigEndian();
}

// Walks the entries of a MARK or COMT chunk; true if every one lies inside [from, end).
bool entriesFit (juce::InputStream& in, juce::int64 from, juce::int64 end, bool comments, int& count)
{
    in.setPosition (from);
    if (from + 2 > end)
        return false;
    count = (juce::uint16) in.readShortBigEndian();
    juce::int64 pos = from + 2;
    for (int i = 0; i < count; ++i)
    {
        if (comments)
        {
            // time stamp (4), marker (2), text length (2), text padded to an even length
            if (pos + 8 > end)
                return false;
            in.setPosition (pos + 6);
            const int length = (juce::uint16) in.readShortBigEndian();
            pos += 8 + length + (length & 1);
        }
        else
        {
            // identifier (2), position (4), Pascal string padded to an even total length
            if (pos + 7 > end)
                return false;
            in.setPosition (pos + 6);
            const int length = (juce::uint8) in.readByte();
            pos += 7 + length + ((length & 1) == 0 ? 1 : 0);
        }
        if (pos > end)
            return false;
    }
    return true;
}
} // namespace

juce::String checkAiffChunks (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (in.failedToOpen())
        return {};
    const auto size = in.getTotalLength();
    if (size < 12 || readId (in) != 0x464f524d) // FORM
        return {};
    in.readIntBigEndian();
    const auto form = readId (in);
    if (form != 0x41494646 && form != 0x41494643) // AIFF, AIFC
        return {};

    const auto damaged = [&] (juce::uint32 id, const juce::String& why)
    { return file.getFullPathName() + " is damaged: its " + chunkName (id) + " chunk " + why; };

    for (juce::int64 pos = 12; pos + 8 <= size;)
    {
        in.setPosition (pos);
        const auto id = readId (in);
        const auto length = (juce::int64) (juce::uint32) in.readIntBigEndian();
        const auto body = pos + 8, end = body + length;

        if (id == 0x4d41524b || id == 0x434f4d54) // MARK, COMT
        {
            const bool comments = id == 0x434f4d54;
            int count = 0;
            if (! entriesFit (in, body, std::min (end, size), comments, count))
                return damaged (id, "claims " + juce::String (count) + (comments ? " comments" : " markers") + " in "
                                        + juce::String (length) + " bytes, more than it holds");
        }
        else if (id == 0x494e5354 && end > size) // INST
            return damaged (id, "claims " + juce::String (length) + " bytes, more than the file holds");

        // The sound data may run past the end of a truncated file, which is refused later
        // with both lengths; nothing after it can be read.
        if (end > size)
            break;
        pos = end + (end & 1);
    }
    return {};
}

} // namespace vt::render
