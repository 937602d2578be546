#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace vt::render
{

// FLAC through the reference codec (libFLAC).

// True when the file starts as a FLAC stream does ("fLaC"), whatever its name.
bool looksLikeFlac (const juce::File& file);

// Opens a FLAC file after decoding it once in full: every frame's checksum and the stream's
// MD5 signature must hold, and the audio must be as long as the stream says. A damaged file is
// refused (error says why) rather than rendered with a gap or a click where it is damaged.
std::unique_ptr<juce::AudioFormatReader> openFlac (const juce::File& file, juce::String& error);

// A writer of 16- or 24-bit FLAC to the file, which the encoder decodes again as it goes
// (libFLAC's verify mode). Samples come as JUCE's integer writers take them, left-justified in
// 32 bits. flush() ends the stream; nothing can be written after it. Empty (error says why)
// where the encoder cannot start.
std::unique_ptr<juce::AudioFormatWriter> createFlacWriter (const juce::File& file, double rate, int channels, int bits,
                                                           juce::String& error);

} // namespace vt::render
