/*
 * Runs audio through an encoder and straight back through its decoder in memory. Samples pushed in
 * are converted to a rate the encoder takes where needed, gathered into frames and encoded, and
 * each packet is decoded at once; the decode loses the encoder's priming, is converted back and
 * reaches the caller's sink, cut to the source's length. prepare must succeed before push, and
 * finish comes last, because it flushes what the converters, the encoder and the decoder still
 * hold. The stages report a refusal by the sink or a codec call by returning false.
 */
#include "vt/codec/CodecRoundTrip.h"

#include "vt/codec/FdkAacEncoder.h"
#include "vt/codec/Ffmpeg.h"

#include <algorithm>
#include <cmath>

namespace vt::codec
{

namespace
{
struct ContextDeleter
{
    // FFmpeg's free functions take the pointer's address in order to null it; here that is only
    // the by-value copy, as the unique_ptr lets go of its own.
    void operator() (AVCodecContext* c) const { ffmpeg().avcodec_free_context (&c); }
};
struct FrameDeleter
{
    void operator() (AVFrame* f) const { ffmpeg().av_frame_free (&f); }
};
struct PacketDeleter
{
    void operator() (AVPacket* p) const { ffmpeg().av_packet_free (&p); }
};
using Context = std::unique_ptr<AVCodecContext, ContextDeleter>;

juce::String ffmpegError (int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] {};
    ffmpeg().av_strerror (code, text, sizeof (text));
    return text;
}

// Whether the encoder can run at this rate. A missing encoder, or one that lists no rates, counts
// as yes, so that Coder::open gets to report the actual error.
bool takes (const Codec& codec, int rate)
{
    if (codec.library == Codec::Encoder::fdkAac)
    {
        // The rates an AAC stream can signal without an explicit frequency.
        for (const int r : { 96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000 })
            if (r == rate)
                return true;
        return false;
    }
    const AVCodec* encoder = ffmpeg().avcodec_find_encoder_by_name (codec.encoder);
    if (encoder == nullptr || encoder->supported_samplerates == nullptr)
        return true;
    for (const int* r = encoder->supported_samplerates; *r != 0; ++r)
        if (*r == rate)
            return true;
    return false;
}

// Float, planar where the encoder takes it: the decoded file's samples go in unchanged.
AVSampleFormat floatFormat (const AVCodec* codec)
{
    // Without a list nothing can be checked here, so planar float is assumed and avcodec_open2 has
    // the last word.
    if (codec->sample_fmts == nullptr)
        return AV_SAMPLE_FMT_FLTP;
    // The wanted formats are the outer loop, so planar wins even where the encoder lists
    // interleaved first.
    for (const auto wanted : { AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLT })
        for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == wanted)
                return wanted;
    return AV_SAMPLE_FMT_NONE;
}
} // namespace

// One encoder and decoder pair at one rate, which prepare builds anew each time. Either aac or
// encoder is in use, and the stages below choose their path by whether aac is null.
struct CodecRoundTrip::Coder
{
    Context encoder, decoder;
    std::unique_ptr<FdkAacEncoder> aac; // in place of FFmpeg's encoder, for AAC
    std::unique_ptr<AVFrame, FrameDeleter> frame, decoded;
    std::unique_ptr<AVPacket, PacketDeleter> packet;
    // Both count samples per channel; filled runs from 0 to frameSize and sendFrame sets it back
    // to 0.
    int frameSize = 0, filled = 0;
    bool smallLastFrame = false;
    juce::int64 sent = 0; // samples given to the encoder
    juce::int64 toSkip = 0; // the encoder's priming, still to come out of the decoder
    std::vector<float> deinterleaved;

    // Opens the encoder before the decoder, because the decoder needs the configuration the
    // encoder produces. On the way it sets frameSize, smallLastFrame and toSkip, which the later
    // stages rely on. Returns the reason for a failure, or an empty string.
    juce::String open (const Codec& codec, int channels, int rate)
    {
        const AVCodec* dec = ffmpeg().avcodec_find_decoder_by_name (codec.decoder);
        if (dec == nullptr)
            return juce::String ("this FFmpeg has no ") + codec.decoder + " decoder";
        if (codec.library == Codec::Encoder::fdkAac)
        {
            aac = std::make_unique<FdkAacEncoder>();
            if (auto e = aac->open (channels, rate, codec.kbps); e.isNotEmpty())
                return e;
            frameSize = aac->frameLength();
            smallLastFrame = true; // it keeps a part frame until it is flushed
            toSkip = aac->delaySamples();
            AVChannelLayout layout {};
            ffmpeg().av_channel_layout_default (&layout, channels);
            if (auto e = openDecoder (codec, dec, rate, layout, aac->config(), aac->configSize()); e.isNotEmpty())
                return e;
            return openFrame (codec, AV_SAMPLE_FMT_FLTP, rate, layout);
        }

        const AVCodec* enc = ffmpeg().avcodec_find_encoder_by_name (codec.encoder);
        if (enc == nullptr)
            return juce::String ("this FFmpeg has no ") + codec.encoder + " encoder";
        const auto format = floatFormat (enc);
        if (format == AV_SAMPLE_FMT_NONE)
            return juce::String (codec.encoder) + " takes no float samples";

        encoder.reset (ffmpeg().avcodec_alloc_context3 (enc));
        auto* e = encoder.get();
        e->sample_rate = rate;
        e->sample_fmt = format;
        // One tick per sample, so that sendFrame can use its running sample count as the
        // timestamp.
        e->time_base = { 1, rate };
        ffmpeg().av_channel_layout_default (&e->ch_layout, channels);
        // A bitrate of 0 selects encoding by quality instead. FFmpeg takes that quality in lambda
        // units, hence the factor of 118: a quality of 5 becomes 590.
        if (codec.kbps > 0)
            e->bit_rate = codec.kbps * 1000;
        else
        {
            e->flags |= AV_CODEC_FLAG_QSCALE;
            e->global_quality = codec.vorbisQuality * FF_QP2LAMBDA;
        }
        if (const int r = ffmpeg().avcodec_open2 (e, enc, nullptr); r < 0)
            return juce::String (codec.name) + " cannot encode at " + juce::String (rate) + " Hz: " + ffmpegError (r);
        smallLastFrame = (enc->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0;
        // The encoder fills in its frame size, padding and extradata while opening, so they are
        // read only from here on. A frame size of 0 means it takes any length, and 1024 is used.
        frameSize = e->frame_size > 0 ? e->frame_size : 1024;
        toSkip = e->initial_padding;

        if (auto error = openDecoder (codec, dec, rate, e->ch_layout, e->extradata, e->extradata_size);
            error.isNotEmpty())
            return error;
        return openFrame (codec, format, rate, e->ch_layout);
    }

    // The float decoder, told what the encoder's stream holds.
    juce::String openDecoder (const Codec& codec, const AVCodec* dec, int rate, const AVChannelLayout& layout,
                              const uint8_t* extradata, int extradataSize)
    {
        decoder.reset (ffmpeg().avcodec_alloc_context3 (dec));
        auto* d = decoder.get();
        d->sample_rate = rate;
        ffmpeg().av_channel_layout_copy (&d->ch_layout, &layout);
        if (extradataSize > 0)
        {
            // The decoder context frees its extradata itself, so it gets a copy from FFmpeg's
            // allocator. The zeroed padding is required because bitstream readers may read past
            // the end, and the copy must be in place before avcodec_open2 parses it.
            d->extradata = (uint8_t*) ffmpeg().av_mallocz ((size_t) extradataSize + AV_INPUT_BUFFER_PADDING_SIZE);
            std::copy (extradata, extradata + extradataSize, d->extradata);
            d->extradata_size = extradataSize;
        }
        // The decoder takes the priming off itself only where a container tells it to; here the
        // encoder's own figure does.
        d->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
        if (const int r = ffmpeg().avcodec_open2 (d, dec, nullptr); r < 0)
            return juce::String (codec.decoder) + " cannot decode: " + ffmpegError (r);
        return {};
    }

    // The frame the encoder's input is gathered in, and the decoder's and the packets' storage.
    juce::String openFrame (const Codec& codec, AVSampleFormat format, int rate, const AVChannelLayout& layout)
    {
        frame.reset (ffmpeg().av_frame_alloc());
        decoded.reset (ffmpeg().av_frame_alloc());
        packet.reset (ffmpeg().av_packet_alloc());
        // The length, format and layout have to be set before av_frame_get_buffer, which sizes the
        // planes from them.
        frame->nb_samples = frameSize;
        frame->format = format;
        frame->sample_rate = rate;
        ffmpeg().av_channel_layout_copy (&frame->ch_layout, &layout);
        if (ffmpeg().av_frame_get_buffer (frame.get(), 0) < 0)
            return "out of memory for " + juce::String (codec.name);
        return {};
    }

    // Copies samples into the frame being filled; the number taken.
    int fill (const float* const* samples, int offset, int n, int channels)
    {
        // The encoder may still hold a reference to the buffer sent last; this gives the frame one
        // of its own, so that new samples do not overwrite audio waiting to be encoded. Once per
        // frame is enough, as a part-filled frame has not been sent.
        if (filled == 0 && ffmpeg().av_frame_make_writable (frame.get()) < 0)
            return -1;
        // Takes no more than fits: with 1000 of 1152 filled and 500 offered, 152 go in and the
        // caller comes back with the other 348.
        const int k = std::min (n, frameSize - filled);
        const bool planar = frame->format == AV_SAMPLE_FMT_FLTP;
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < k; ++i)
            {
                // Null samples write silence, which finishEncoding uses to pad the last frame.
                const float v = samples != nullptr ? samples[ch][offset + i] : 0.0f;
                if (planar)
                    reinterpret_cast<float*> (frame->extended_data[ch])[filled + i] = v;
                else
                    reinterpret_cast<float*> (frame->extended_data[0])[(filled + i) * channels + ch] = v;
            }
        filled += k;
        return k;
    }
};

// Defined here because destroying the coder needs the complete Coder type.
CodecRoundTrip::CodecRoundTrip() = default;
CodecRoundTrip::~CodecRoundTrip() = default;

// Starts a new round trip and drops the state of an earlier one. sourceLength is in samples at the
// source's rate and caps what the sink receives. Only an empty result means that push may follow.
juce::String CodecRoundTrip::prepare (const Codec& codec, int numChannels, double sourceRate, juce::int64 sourceLength)
{
    if (ffmpeg().error.isNotEmpty())
        return ffmpeg().error;
    ffmpeg().av_log_set_level (AV_LOG_ERROR);
    channels = numChannels;
    length = sourceLength;
    delivered = 0;
    converter.reset();
    converterBack.reset();
    constexpr int maxBlock = 4096;
    silence.assign ((size_t) channels, std::vector<float> (maxBlock));

    const int sourceHz = (int) std::lround (sourceRate);
    // AAC from a 192000 Hz source, for example, is not in the list, so the codec runs at 48000
    // with a converter on either side.
    int codecHz = takes (codec, sourceHz) ? sourceHz : 48000;
    coder = std::make_unique<Coder>();
    auto error = coder->open (codec, channels, codecHz);
    if (error.isNotEmpty() && codecHz != 48000)
    {
        // A rate the encoder lists but not at this bitrate (MP3 at 320 kbps below 32 kHz).
        codecHz = 48000;
        coder = std::make_unique<Coder>();
        error = coder->open (codec, channels, codecHz);
    }
    if (error.isNotEmpty())
        return error;
    rate = codecHz;
    if (codecHz != sourceHz)
    {
        converter = std::make_unique<vt::rate::RateConverter>();
        converterBack = std::make_unique<vt::rate::RateConverter>();
        if (const char* e = converter->prepare (channels, sourceRate, rate, maxBlock))
            return "cannot convert for " + juce::String (codec.name) + ": " + e;
        // The converter back is fed whole decoded frames rather than the caller's blocks, so its
        // largest block follows the frame size, with a floor of 8192.
        const int decodedBlock = std::max (coder->frameSize, 8192);
        if (const char* e = converterBack->prepare (channels, rate, sourceRate, decodedBlock))
            return "cannot convert back from " + juce::String (codec.name) + ": " + e;
    }
    return {};
}

// Hands on decoded audio after the priming, up to the source's length.
bool CodecRoundTrip::deliver (const float* const* samples, int n, const Sink& sink)
{
    // With a length of 10000 and 9500 delivered, a block of 1024 is cut to 500. Anything later is
    // dropped but still returns true, so that the flush runs to its end instead of looking like a
    // failure.
    const int keep = (int) std::min<juce::int64> (n, length - delivered);
    if (keep <= 0)
        return true;
    delivered += keep;
    return sink (samples, keep);
}

// The decoded audio, converted back to the source's rate where the codec ran at another.
bool CodecRoundTrip::decodedAudio (const float* const* samples, int n, const Sink& sink)
{
    // Converting before deliver matters, since the length it counts against is in samples at the
    // source's rate.
    return converterBack != nullptr
               ? converterBack->push (samples, n, [&] (float* const* b, int m) { return deliver (b, m, sink); })
               : deliver (samples, n, sink);
}

// Every frame the decoder has ready, after the encoder's priming, in planes.
bool CodecRoundTrip::receiveDecoded (const Sink& sink)
{
    auto& c = *coder;
    while (true)
    {
        const int r = ffmpeg().avcodec_receive_frame (c.decoder.get(), c.decoded.get());
        // Neither is an error: the decoder wants another packet, or it has been drained after the
        // null packet.
        if (r == AVERROR (EAGAIN) || r == AVERROR_EOF)
            return true;
        if (r < 0)
            return false;
        auto* f = c.decoded.get();
        // The priming can span several frames: with 1500 to skip and frames of 1024, the first is
        // dropped whole and the second loses 476 samples and keeps 548.
        int offset = (int) std::min<juce::int64> (f->nb_samples, c.toSkip);
        c.toSkip -= offset;
        const int k = f->nb_samples - offset;
        const float* planes[8] {};
        if (f->format == AV_SAMPLE_FMT_FLTP)
            for (int ch = 0; ch < channels; ++ch)
                planes[ch] = reinterpret_cast<const float*> (f->extended_data[ch]) + offset;
        else if (f->format == AV_SAMPLE_FMT_FLT)
        {
            // Interleaved samples are laid out as one plane after another, channel ch starting at
            // ch * k: three stereo samples become L L L R R R.
            c.deinterleaved.resize ((size_t) (k * channels));
            const auto* from = reinterpret_cast<const float*> (f->extended_data[0]) + offset * channels;
            for (int ch = 0; ch < channels; ++ch)
            {
                planes[ch] = c.deinterleaved.data() + ch * k;
                for (int i = 0; i < k; ++i)
                    c.deinterleaved[(size_t) (ch * k + i)] = from[i * channels + ch];
            }
        }
        else
            return false; // not a float decoder
        // A frame that was all priming has nothing to hand on, which counts as success. The frame
        // is released before the result is looked at, so a failure does not keep its buffer.
        const bool ok = k <= 0 || decodedAudio (planes, k, sink);
        ffmpeg().av_frame_unref (f);
        if (! ok)
            return false;
    }
}

// Every packet FFmpeg's encoder has ready, through the decoder; at the encoder's end, the
// decoder's tail too.
bool CodecRoundTrip::receivePackets (const Sink& sink)
{
    auto& c = *coder;
    while (true)
    {
        const int r = ffmpeg().avcodec_receive_packet (c.encoder.get(), c.packet.get());
        if (r == AVERROR (EAGAIN))
            return true;
        // Reached once finishEncoding has sent the null frame; the null packet then makes the
        // decoder give up its tail.
        if (r == AVERROR_EOF)
            return ffmpeg().avcodec_send_packet (c.decoder.get(), nullptr) >= 0 && receiveDecoded (sink);
        if (r < 0)
            return false;
        // The decoder is emptied after each packet, so it has room to accept the next one.
        const bool ok = ffmpeg().avcodec_send_packet (c.decoder.get(), c.packet.get()) >= 0 && receiveDecoded (sink);
        ffmpeg().av_packet_unref (c.packet.get());
        if (! ok)
            return false;
    }
}

// One of the AAC encoder's access units, to the decoder.
bool CodecRoundTrip::decodeUnit (const unsigned char* data, int size, const Sink& sink)
{
    auto& c = *coder;
    // The packet gets its own storage, including the zeroed padding FFmpeg's decoders expect after
    // the data.
    if (ffmpeg().av_new_packet (c.packet.get(), size) < 0)
        return false;
    std::copy (data, data + size, c.packet->data);
    const bool ok = ffmpeg().avcodec_send_packet (c.decoder.get(), c.packet.get()) >= 0 && receiveDecoded (sink);
    ffmpeg().av_packet_unref (c.packet.get());
    return ok;
}

// The filled frame, to the encoder.
bool CodecRoundTrip::sendFrame (const Sink& sink)
{
    auto& c = *coder;
    // The timestamp is the position of the frame's first sample: 0, 1024, 2048 for frames of 1024.
    c.frame->pts = c.sent;
    c.sent += c.frame->nb_samples;
    bool ok = false;
    if (c.aac != nullptr)
        ok = c.aac->encode (reinterpret_cast<const float* const*> (c.frame->extended_data), c.frame->nb_samples,
                            [&] (const unsigned char* data, int size) { return decodeUnit (data, size, sink); });
    else
        ok = ffmpeg().avcodec_send_frame (c.encoder.get(), c.frame.get()) >= 0 && receivePackets (sink);
    c.filled = 0;
    return ok;
}

// The end: the last frame, then the encoder's and the decoder's tails, and the conversion's.
bool CodecRoundTrip::finishEncoding (const Sink& sink)
{
    auto& c = *coder;
    // With nothing gathered, no empty frame is sent and only the flush remains.
    if (c.filled > 0)
    {
        // An encoder that allows a short last frame gets just what is there; for others, 500
        // samples of 1152 are padded with 652 zeros, whose decode deliver cuts at the length. The
        // shortened nb_samples is not restored, so prepare has to come before any further audio.
        if (c.smallLastFrame)
            c.frame->nb_samples = c.filled;
        else
            c.fill (nullptr, 0, c.frameSize - c.filled, channels);
        if (! sendFrame (sink))
            return false;
    }
    const auto unit = [&] (const unsigned char* data, int size) { return decodeUnit (data, size, sink); };
    // FFmpeg's encoder reaches the decoder's tail through receivePackets when it reports its end.
    // The AAC encoder has no such signal, so the decoder is flushed here after its last unit.
    const bool flushed = c.aac != nullptr
                             ? c.aac->finish (unit) && ffmpeg().avcodec_send_packet (c.decoder.get(), nullptr) >= 0
                                   && receiveDecoded (sink)
                             : ffmpeg().avcodec_send_frame (c.encoder.get(), nullptr) >= 0 && receivePackets (sink);
    if (! flushed)
        return false;
    // Flushed last, because the decoder's tail has only just gone into it.
    return converterBack == nullptr
           || converterBack->finish ([&] (float* const* b, int m) { return deliver (b, m, sink); });
}

// Takes samples at the codec's rate, after any conversion. A null pointer is the signal to finish,
// not a block of silence.
bool CodecRoundTrip::encode (const float* const* samples, int n, const Sink& sink)
{
    if (samples == nullptr)
        return finishEncoding (sink);
    auto& c = *coder;
    for (int done = 0; done < n;)
    {
        const int k = c.fill (samples, done, n - done, channels);
        if (k < 0)
            return false;
        done += k;
        // A frame goes out as soon as it is full: 3000 samples into an empty frame of 1024 send
        // two frames and leave 952 waiting for the next call.
        if (c.filled == c.frameSize && ! sendFrame (sink))
            return false;
    }
    return true;
}

// Takes audio at the source's rate. The sink runs inside this call, not at all while a frame is
// still filling, or several times when a block completes more than one.
bool CodecRoundTrip::push (const float* const* samples, int n, const Sink& sink)
{
    if (converter != nullptr)
        return converter->push (samples, n, [&] (float* const* s, int k) { return encode (s, k, sink); });
    return encode (samples, n, sink);
}

// The input converter's tail has to pass through encode before the null call ends the encoder.
// Since the output is filled up to the length, an open-ended stream such as CodecPreview's,
// prepared with a huge length, is dropped without calling this.
bool CodecRoundTrip::finish (const Sink& sink)
{
    if (converter != nullptr && ! converter->finish ([&] (float* const* s, int k) { return encode (s, k, sink); }))
        return false;
    if (! encode (nullptr, 0, sink))
        return false;
    // A decoder that gave back less than went in (none should): silence up to the length.
    std::vector<const float*> zeros;
    for (auto& s : silence)
        zeros.push_back (s.data());
    // Goes straight to deliver, as this silence is already at the source's rate. A shortfall of
    // 10000 samples is filled in blocks of 4096, 4096 and 1808.
    while (delivered < length)
        if (! deliver (zeros.data(),
                       (int) std::min<juce::int64> ((juce::int64) silence.front().size(), length - delivered), sink))
            return false;
    return true;
}

} // namespace vt::codec
