/*
 * Holds a fixed table of codecs and turns a comma-separated list of names into copies of its
 * entries. The word streaming stands for four of them. Failure comes back as an empty result with
 * the error text filled in, and that text takes its names from the same table the lookup uses.
 */
#include "Codecs.h"

namespace vt::render
{

const std::vector<Codec>& knownCodecs()
{
    static const std::vector<Codec> codecs {
        { "aac-256", "aac", "aac", 256, 0 },
        { "aac-128", "aac", "aac", 128, 0 },
        { "mp3-320", "libmp3lame", "mp3float", 320, 0 },
        { "mp3-128", "libmp3lame", "mp3float", 128, 0 },
        { "opus-160", "libopus", "opus", 160, 0 },
        { "opus-96", "libopus", "opus", 96, 0 },
        { "vorbis-q5", "libvorbis", "vorbis", 0, 5 },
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

std::optional<std::vector<Codec>> parseCodecList (const juce::String& text, juce::String& error)
{
    juce::StringArray names;
    names.addTokens (text, ",", {});
    names.trim();
    names.removeEmptyStrings();
    std::vector<Codec> chosen;
    auto add = [&chosen] (const Codec& c)
    {
        for (const auto& already : chosen)
            if (juce::String (already.name) == c.name)
                return;
        chosen.push_back (c);
    };
    // The first mention of a codec fixes its place and later ones are dropped:
    // "opus-96,streaming,opus-96" gives opus-96, aac-256, opus-160, vorbis-q5, mp3-320.
    for (const auto& name : names)
    {
        if (name == "streaming")
        {
            for (const char* n : { "aac-256", "opus-160", "vorbis-q5", "mp3-320" })
                for (const auto& c : knownCodecs())
                    if (juce::String (c.name) == n)
                        add (c);
            continue;
        }
        const auto& all = knownCodecs();
        const auto found = std::find_if (all.begin(), all.end(), [&] (const Codec& c) { return name == c.name; });
        if (found == all.end())
        {
            error = "unknown codec '" + name + "': the known ones are " + codecNames();
            return {};
        }
        add (*found);
    }
    // Text with nothing between its commas, such as " , ", ends up here, since trimming and
    // dropping empty names left the loop nothing to do.
    if (chosen.empty())
    {
        error = "no codec named in '" + text + "'";
        return {};
    }
    return chosen;
}

} // namespace vt::render
