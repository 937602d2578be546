/*
 * Turns float audio into AAC access units through the library's C functions. Samples gather as
 * interleaved 16-bit values until a frame is full, and then one shared routine passes them to the
 * encoder and hands any output to the sink. A successful open must come first, then any number of
 * encode calls, then one finish, which feeds the remainder and flushes.
 */
#include "vt/codec/FdkAacEncoder.h"

#include <algorithm>
#include <cmath>

namespace vt::codec
{

FdkAacEncoder::~FdkAacEncoder()
{
    if (encoder != nullptr)
        fdkAac().close (&encoder);
}

// Call it once per object, as the handle is overwritten. If a later step fails, the handle stays
// set and the destructor closes it.
juce::String FdkAacEncoder::open (int numChannels, int rate, int kbps)
{
    const auto& fdk = fdkAac();
    if (! fdk.available())
        return fdk.error;
    channels = numChannels;
    if (channels < 1 || channels > 2 || fdk.open (&encoder, 0, (unsigned) channels) != fdk::ok)
        return "the AAC encoder cannot open for " + juce::String (channels) + " channels";
    const std::pair<fdk::Param, unsigned> settings[] {
        { fdk::audioObjectType, 2 }, // AAC-LC
        { fdk::channelMode, (unsigned) channels }, // mono or stereo
        { fdk::sampleRate, (unsigned) rate },
        { fdk::bitrateMode, 0 }, // constant bitrate
        { fdk::bitrate, (unsigned) kbps * 1000u },
        { fdk::afterburner, 1 },
        { fdk::transport, 0 }, // raw access units
    };
    for (const auto& [param, value] : settings)
        if (fdk.setParam (encoder, param, value) != fdk::ok)
            return "the AAC encoder refuses " + juce::String (kbps) + " kbps at " + juce::String (rate) + " Hz";
    // A call with nothing but the handle applies the settings.
    if (fdk.encode (encoder, nullptr, nullptr, nullptr, nullptr) != fdk::ok || fdk.info (encoder, &info) != fdk::ok
        || info.frameLength == 0)
        return "the AAC encoder cannot start at " + juce::String (rate) + " Hz, " + juce::String (kbps) + " kbps";
    // The frame length counts samples per channel, so 1024 in stereo means 2048 interleaved
    // values.
    interleaved.reserve ((size_t) (channels * (int) info.frameLength));
    bitstream.resize (std::max (info.maxOutBufBytes, 8192u));
    return {};
}

// Counts here are interleaved samples over all channels, while the buffer sizes are in bytes. A
// failing encoder and a refusing sink both give -1.
int FdkAacEncoder::call (int numInSamples, const PacketSink& sink, bool& ended)
{
    void* inBuffers[] { interleaved.data() };
    int inIds[] { fdk::inAudioData }, inSizes[] { (int) (interleaved.size() * sizeof (fdk::Pcm)) },
        inElementSizes[] { (int) sizeof (fdk::Pcm) };
    void* outBuffers[] { bitstream.data() };
    int outIds[] { fdk::outBitstreamData }, outSizes[] { (int) bitstream.size() }, outElementSizes[] { 1 };
    // Flushing takes no input buffer.
    const fdk::BufDesc in { numInSamples >= 0 ? 1 : 0, inBuffers, inIds, inSizes, inElementSizes };
    const fdk::BufDesc out { 1, outBuffers, outIds, outSizes, outElementSizes };
    const fdk::InArgs args { numInSamples, 0 };
    fdk::OutArgs result {};
    const auto error = fdkAac().encode (encoder, &in, &out, &args, &result);
    if (error == fdk::encodeEof)
    {
        ended = true;
        return 0;
    }
    if (error != fdk::ok)
        return -1;
    // The encoder may take input without producing a unit yet, and the sink is then not called.
    // The next call reuses this buffer, so a sink must use or copy the bytes before it returns.
    if (result.numOutBytes > 0 && ! sink (bitstream.data(), result.numOutBytes))
        return -1;
    return result.numInSamples;
}

bool FdkAacEncoder::encode (const float* const* samples, int n, const PacketSink& sink)
{
    const auto frame = (size_t) (channels * (int) info.frameLength);
    for (int i = 0; i < n; ++i)
    {
        // The encoder takes 16-bit samples, as a service's does from a delivered file.
        for (int ch = 0; ch < channels; ++ch)
            interleaved.push_back (
                (fdk::Pcm) juce::jlimit (-32768.0f, 32767.0f, std::round (samples[ch][i] * 32768.0f)));
        // Full scale is uneven in 16 bits: 1.0 scales to 32768 and is held to 32767, while -1.0
        // fits as -32768.
        if (interleaved.size() == frame)
        {
            bool ended = false;
            const int taken = call ((int) frame, sink, ended);
            if (taken < 0)
                return false;
            // Only what the encoder reports as taken is dropped; the rest stays at the front for
            // the next call.
            interleaved.erase (interleaved.begin(), interleaved.begin() + taken);
        }
    }
    return true;
}

bool FdkAacEncoder::finish (const PacketSink& sink)
{
    bool ended = false;
    while (! interleaved.empty())
    {
        const int taken = call ((int) interleaved.size(), sink, ended);
        if (taken <= 0)
            break; // the encoder keeps less than a frame to itself until it is flushed
        interleaved.erase (interleaved.begin(), interleaved.begin() + taken);
    }
    interleaved.clear();
    // Each flush call can bring out one more unit, until the encoder reports its end. The frame
    // count bounds the loop should that report never come.
    for (int frames = 0; ! ended; ++frames)
        if (call (-1, sink, ended) < 0 || frames > 64)
            return false;
    return true;
}

} // namespace vt::codec
