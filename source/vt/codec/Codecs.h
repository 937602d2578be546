#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace vt::codec
{

// A lossy codec a delivered master is likely to meet, at the setting a service or a store uses.
struct Codec
{
    enum class Encoder
    {
        ffmpeg, // FFmpeg's libavcodec, by the encoder's name
        fdkAac, // the Fraunhofer AAC encoder, opened on its own
    };

    const char* name; // as the command line names it: "aac-256"
    Encoder library;
    const char* encoder; // FFmpeg's encoder, where FFmpeg encodes
    const char* decoder; // FFmpeg's float decoder for it
    int kbps; // constant or average bitrate; 0 where a quality is set instead
    int vorbisQuality; // libvorbis's -q, where kbps is 0
};

// The codecs by name, in the order they are listed.
const std::vector<Codec>& knownCodecs();

// The names the command line knows, for messages and help.
juce::String codecNames();

// "aac-256,opus-160" or "streaming" (aac-256, opus-160, vorbis-q5, mp3-320); each codec once.
// Empty, with the error set, where a name is not known. aacError: why the AAC encoder cannot
// be had, or empty where it can; an AAC name is then refused with it, and "streaming" goes on
// without AAC and sets the note to say so.
std::optional<std::vector<Codec>> parseCodecList (const juce::String& text, const juce::String& aacError,
                                                  juce::String& error, juce::String& note);

} // namespace vt::codec
