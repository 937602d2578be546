/*
 * Holds the table of lossy codecs and turns a comma-separated list of names into copies of its
 * entries. The parser looks each name up in the table and quotes the known names in its error
 * message. Failure is an empty optional with the error text set, while leaving AAC out of the
 * streaming group sets only the note.
 */
#include "vt/codec/Codecs.h"

namespace vt::codec
{

const std::vector<Codec>& knownCodecs()
{
    static const std::vector<Codec> codecs {
        { "aac-256", Codec::Encoder::fdkAac, "", "aac", 256, 0 },
        { "aac-128", Codec::Encoder::fdkAac, "", "aac", 128, 0 },
        { "mp3-320", Codec::Encoder::ffmpeg, "libmp3lame", "mp3float", 320, 0 },
        { "mp3-128", Codec::Encoder::ffmpeg, "libmp3lame", "mp3float", 128, 0 },
        { "opus-160", Codec::Encoder::ffmpeg, "libopus", "opus", 160, 0 },
        { "opus-96", Codec::Encoder::ffmpeg, "libopus", "opus", 96, 0 },
        { "vorbis-q5", Codec::Encoder::ffmpeg, "libvorbis", "vorbis", 0, 5 },
    };
    return codecs;
}

juce::String codecNames()
{
    juce::StringArray known;
    for (const auto& c : knownCodecs())
        known.add (c.name);
    return known.joinIntoString (", ") + ", and streaming (aac-256, opus-160, vorbis-q5, mp3-320)";
}

std::optional<std::vector<Codec>> parseCodecList (const juce::String& text, const juce::String& aacError,
                                                  juce::String& error, juce::String& note)
{
    juce::StringArray names;
    names.addTokens (text, ",", {});
    names.trim();
    // Empty pieces are dropped, so "aac-256,,opus-96" names two codecs.
    names.removeEmptyStrings();
    std::vector<Codec> chosen;
    // Keeps a codec's first mention and its place: "opus-160,streaming" gives opus-160, aac-256,
    // vorbis-q5, mp3-320 when AAC is available.
    auto add = [&chosen] (const Codec& c)
    {
        for (const auto& already : chosen)
            if (juce::String (already.name) == c.name)
                return;
        chosen.push_back (c);
    };
    for (const auto& name : names)
    {
        if (name == "streaming")
        {
            // This order is the order of the result. Each name has to match a table entry, since
            // one that matches none adds nothing and raises no error.
            for (const char* n : { "aac-256", "opus-160", "vorbis-q5", "mp3-320" })
                for (const auto& c : knownCodecs())
                    if (juce::String (c.name) == n && (c.library != Codec::Encoder::fdkAac || aacError.isEmpty()))
                        add (c);
            if (aacError.isNotEmpty())
                note = "streaming is checked without AAC: " + aacError;
            continue;
        }
        const auto& all = knownCodecs();
        const auto found = std::find_if (all.begin(), all.end(), [&] (const Codec& c) { return name == c.name; });
        if (found == all.end())
        {
            error = "unknown codec '" + name + "': the known ones are " + codecNames();
            return {};
        }
        if (found->library == Codec::Encoder::fdkAac && aacError.isNotEmpty())
        {
            error = name + " cannot be checked: " + aacError;
            return {};
        }
        add (*found);
    }
    // Reached when the text holds no names, as with "" or " , ".
    if (chosen.empty())
    {
        error = "no codec named in '" + text + "'";
        return {};
    }
    return chosen;
}

} // namespace vt::codec
