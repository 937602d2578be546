/*
 * Picks a few entries out of knownCodecs() once, keeps them in a fixed order, and gives their
 * position, their display text and the library error that rules one out.
 */
#include "vt/codec/PreviewCodecs.h"

#include "vt/codec/FdkAac.h"
#include "vt/codec/Ffmpeg.h"

namespace vt::codec
{

const std::vector<Codec>& previewCodecs()
{
    static const std::vector<Codec> codecs = []
    {
        std::vector<Codec> chosen;
        // The names are the outer loop, so the list takes their order and not that of
        // knownCodecs(); a name not found there adds no entry.
        for (const char* name : { "aac-256", "opus-160", "vorbis-q5", "mp3-320" })
            for (const auto& c : knownCodecs())
                if (juce::String (c.name) == name)
                    chosen.push_back (c);
        return chosen;
    }();
    return codecs;
}

int previewCodecIndex (const juce::String& name)
{
    const auto& codecs = previewCodecs();
    for (size_t i = 0; i < codecs.size(); ++i)
        if (name == codecs[i].name)
            return (int) i;
    return -1;
}

juce::String readableName (const Codec& codec)
{
    const auto name = juce::String (codec.name).upToFirstOccurrenceOf ("-", false, false);
    const auto family = name == "aac" || name == "mp3" ? name.toUpperCase()
                                                       : name.substring (0, 1).toUpperCase() + name.substring (1);
    // A codec without a positive kbps is labelled by its vorbisQuality instead.
    return codec.kbps > 0 ? family + " " + juce::String (codec.kbps) + " kbit/s"
                          : family + " q" + juce::String (codec.vorbisQuality);
}

juce::String whyUnavailable (const Codec& codec)
{
    if (ffmpeg().error.isNotEmpty())
        return ffmpeg().error;
    // FFmpeg's error rules out every codec, fdkAac()'s only those encoded with it, so the others
    // never ask for that library here.
    if (codec.library == Codec::Encoder::fdkAac && ! fdkAac().available())
        return fdkAac().error;
    return {};
}

} // namespace vt::codec
