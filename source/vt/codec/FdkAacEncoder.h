#pragma once

#include "vt/codec/FdkAac.h"

#include <functional>
#include <vector>

namespace vt::codec
{

// AAC-LC at a constant bitrate with the afterburner on, as raw access units, through the
// Fraunhofer encoder: the AAC that Android's encoder and most services' pipelines make.
class FdkAacEncoder
{
public:
    // Receives one access unit.
    using PacketSink = std::function<bool (const unsigned char* data, int size)>;

    FdkAacEncoder() = default;
    ~FdkAacEncoder();

    // Empty on success, else why not.
    juce::String open (int channels, int rate, int kbps);

    // Samples per frame, the encoder's delay (in samples, before the decoder's first sample of
    // the source) and the AudioSpecificConfig a decoder of raw access units needs.
    int frameLength() const noexcept { return (int) info.frameLength; }
    int delaySamples() const noexcept { return (int) info.nDelay; }
    const unsigned char* config() const noexcept { return info.confBuf; }
    int configSize() const noexcept { return (int) info.confSize; }

    // n samples of each channel, any n: the encoder keeps what does not fill a frame.
    bool encode (const float* const* samples, int n, const PacketSink& sink);
    // After the last samples: the rest of the frames and the encoder's delay line.
    bool finish (const PacketSink& sink);

private:
    fdk::Handle encoder = nullptr;
    fdk::InfoStruct info {};
    int channels = 0;
    std::vector<fdk::Pcm> interleaved;
    std::vector<unsigned char> bitstream;

    // numInSamples: interleaved samples in `interleaved`, or -1 to flush. The result: the
    // samples the encoder took, or -1 where it failed; `ended` once flushing is through.
    int call (int numInSamples, const PacketSink& sink, bool& ended);

    JUCE_DECLARE_NON_COPYABLE (FdkAacEncoder)
};

} // namespace vt::codec
