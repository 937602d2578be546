/*
 * Decodes a whole FLAC file into memory, first as the stored integers and then, on request, as
 * float audio. The libFLAC callbacks share one context: stream info gives the rate and bit depth,
 * each frame appends its samples, and an error sets a flag. The float conversion relies on that
 * bit depth for its scale.
 */
#pragma once

// A FLAC file decoded straight through libFLAC, apart from the render tool's own reader: what
// any player would hear.

#include <FLAC/stream_decoder.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

struct DecodedFlac
{
    bool ok = false; // every frame decoded and the MD5 signature held
    double rate = 0;
    int bits = 0;
    std::vector<std::vector<int>> samples; // per channel, as stored
};

inline DecodedFlac decodeFlac (const juce::File& file)
{
    DecodedFlac d;
    bool failed = false;
    // libFLAC takes plain function pointers, so the lambdas capture nothing and reach the locals
    // through this pointer.
    struct Context
    {
        DecodedFlac* d;
        bool* failed;
    } context { &d, &failed };
    auto* decoder = FLAC__stream_decoder_new();
    // Takes effect only if set before the decoder is initialised.
    FLAC__stream_decoder_set_md5_checking (decoder, true);
    auto onWrite = [] (const FLAC__StreamDecoder*, const FLAC__Frame* f, const FLAC__int32* const buffer[], void* c)
    {
        auto& out = static_cast<Context*> (c)->d->samples;
        // Allocates the channels at the first frame; at later frames with the same count it keeps
        // what was already appended.
        out.resize (f->header.channels);
        for (unsigned ch = 0; ch < f->header.channels; ++ch)
            out[ch].insert (out[ch].end(), buffer[ch], buffer[ch] + f->header.blocksize);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    auto onMetadata = [] (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* c)
    {
        if (m->type == FLAC__METADATA_TYPE_STREAMINFO)
        {
            static_cast<Context*> (c)->d->rate = m->data.stream_info.sample_rate;
            static_cast<Context*> (c)->d->bits = (int) m->data.stream_info.bits_per_sample;
        }
    };
    auto onError = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* c)
    { *static_cast<Context*> (c)->failed = true; };
    const bool started = FLAC__stream_decoder_init_file (decoder, file.getFullPathName().toRawUTF8(), onWrite,
                                                         onMetadata, onError, &context)
                         == FLAC__STREAM_DECODER_INIT_STATUS_OK;
    // This can return true although frames were damaged, hence the separate error flag.
    const bool ran = started && FLAC__stream_decoder_process_until_end_of_stream (decoder);
    // The MD5 comparison happens in finish, so its result counts too.
    const bool md5 = started && FLAC__stream_decoder_finish (decoder);
    FLAC__stream_decoder_delete (decoder);
    d.ok = ran && md5 && ! failed;
    return d;
}

// The decoded samples as floats, scaled as a WAV reader scales them.
inline juce::AudioBuffer<float> flacAudio (const DecodedFlac& d)
{
    const int channels = (int) d.samples.size(), n = channels > 0 ? (int) d.samples[0].size() : 0;
    juce::AudioBuffer<float> b (channels, n);
    // At 16 bits the divisor is 32768: -32768 becomes -1.0 and 16384 becomes 0.5.
    const double scale = 1.0 / (double) (1 << (d.bits - 1));
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < n; ++i)
            b.setSample (ch, i, (float) (d.samples[(size_t) ch][(size_t) i] * scale));
    return b;
}
