#pragma once

#include "vt/codec/Codecs.h"
#include "vt/rate/RateConverter.h"

#include <functional>
#include <memory>

namespace vt::codec
{

// A lossy codec's round trip in memory, as a listener's player hears it: the audio is encoded
// with FFmpeg's libraries and decoded again by a float decoder (nothing clamped: a peak above
// full scale shows as one), streamed block by block. The decoded audio lines up with the
// source sample for sample and has its length: the encoder's priming is taken off the start
// and its padding off the end. A codec that cannot work at the source's rate (Opus works at
// 48 kHz; MP3 stops at 48 kHz) gets the audio converted by libsoxr to 48 kHz and back.
class CodecRoundTrip
{
public:
    // Receives the decoded audio: n samples of each channel.
    using Sink = std::function<bool (const float* const* samples, int n)>;

    CodecRoundTrip();
    ~CodecRoundTrip();

    // Empty on success, else why not. length: the source's samples, all of which will come.
    juce::String prepare (const Codec& codec, int channels, double rate, juce::int64 length);

    // False where the codec fails or the sink does.
    bool push (const float* const* samples, int n, const Sink& sink);
    // After the last input: the rest of the decoded audio, up to the source's length.
    bool finish (const Sink& sink);

    // The rate the codec ran at: the source's, or the one it was converted to.
    double codecRate() const noexcept { return rate; }
    bool converted() const noexcept { return converter != nullptr; }

private:
    struct Coder; // the encoder and the decoder, kept out of this header
    std::unique_ptr<Coder> coder;
    std::unique_ptr<vt::rate::RateConverter> converter, converterBack;
    double rate = 0;
    int channels = 0;
    juce::int64 length = 0, delivered = 0;
    std::vector<std::vector<float>> silence;

    // The stages of a round trip, from the source's frames to the sink.
    bool encode (const float* const* samples, int n, const Sink& sink);
    bool sendFrame (const Sink& sink);
    bool finishEncoding (const Sink& sink);
    bool receivePackets (const Sink& sink);
    bool decodeUnit (const unsigned char* data, int size, const Sink& sink);
    bool receiveDecoded (const Sink& sink);
    bool decodedAudio (const float* const* samples, int n, const Sink& sink);
    bool deliver (const float* const* samples, int n, const Sink& sink);
};

} // namespace vt::codec
