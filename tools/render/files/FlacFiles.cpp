/*
 * Reads and writes FLAC through libFLAC, behind JUCE's reader and writer classes. Opening a file
 * finds the span between its leading and trailing tags, decodes that span from end to end to check
 * it and count its samples, then starts a fresh decoder that serves reads frame by frame. libFLAC
 * hands its results to static callbacks that share one Decoding record by pointer, so that record
 * must stay in place and outlive its decoder. Writing shifts JUCE's left-justified samples down to
 * the file's width, and the file is complete only once the stream has been finished.
 */
#include "files/FlacFiles.h"

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace vt::render
{

namespace
{
const char* const kFormatName = "FLAC file";

struct DecoderDeleter
{
    void operator() (FLAC__StreamDecoder* d) const { FLAC__stream_decoder_delete (d); }
};
using Decoder = std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter>;

// Where the FLAC stream lies in a file: taggers put an ID3v2 tag before it, an ID3v1 or APE tag
// after it, which the stream decoder must not see.
struct StreamSpan
{
    juce::int64 start = 0, end = 0;
};

// Built byte by byte, so the result does not depend on the machine's byte order: the bytes 20 01
// 00 00 (hex) give 0x120, or 288.
juce::uint32 littleEndian32 (const unsigned char* b)
{
    return (juce::uint32) b[0] | ((juce::uint32) b[1] << 8) | ((juce::uint32) b[2] << 16) | ((juce::uint32) b[3] << 24);
}

// ID3v2: "ID3", a version below 0xFF, flags, and a size in four 7-bit bytes; a footer of ten more
// bytes when its flag says so. Tags may follow each other.
juce::int64 afterId3v2Tags (juce::FileInputStream& in)
{
    juce::int64 start = 0;
    // Each turn steps over one tag or returns, and the loop ends at the latest where ten bytes can
    // no longer be read.
    for (;;)
    {
        unsigned char h[10] {};
        if (! in.setPosition (start) || in.read (h, 10) != 10 || std::memcmp (h, "ID3", 3) != 0 || h[3] == 0xFF
            || h[4] == 0xFF || ((h[6] | h[7] | h[8] | h[9]) & 0x80) != 0)
            return start;
        // Seven bits a byte: size bytes 00 00 02 01 give 2 * 128 + 1 = 257, so the tag takes 267
        // bytes with its header, or 277 with a footer as well.
        const auto size = ((juce::int64) h[6] << 21) | ((juce::int64) h[7] << 14) | ((juce::int64) h[8] << 7) | h[9];
        start += 10 + size + ((h[5] & 0x10) != 0 ? 10 : 0);
    }
}

// An ID3v1 tag ("TAG", the last 128 bytes) and an APEv2 tag (its 32-byte footer "APETAGEX" with the
// tag's size, and a header of 32 bytes when its flags say so) before it, in either order found.
juce::int64 beforeTrailingTags (juce::FileInputStream& in, juce::int64 start, juce::int64 end)
{
    // Goes round again after a tag is removed, since that may uncover another one before it.
    // Measuring against start keeps the search out of the leading tags.
    for (bool found = true; found;)
    {
        found = false;
        unsigned char t[32] {};
        if (end - start >= 128 && in.setPosition (end - 128) && in.read (t, 3) == 3 && std::memcmp (t, "TAG", 3) == 0)
            end -= 128, found = true;
        if (end - start >= 32 && in.setPosition (end - 32) && in.read (t, 32) == 32
            && std::memcmp (t, "APETAGEX", 8) == 0)
        {
            // The stored size counts the items and the footer but not the header: 200 with the
            // header flag set takes 232 bytes off the end.
            const auto size = (juce::int64) littleEndian32 (t + 12)
                              + ((littleEndian32 (t + 20) & 0x80000000u) != 0 ? 32 : 0);
            // A size below the footer's own 32 bytes, or above what is left, is not believed and
            // the bytes stay in the span. The lower bound also makes sure that each tag found
            // shortens it.
            if (size >= 32 && size <= end - start)
                end -= size, found = true;
        }
    }
    return end;
}

// The leading tags are measured first, because their end limits how far back the trailing search
// may go. A file that does not open gives an empty span.
StreamSpan flacStreamSpan (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};
    StreamSpan span;
    span.start = afterId3v2Tags (in);
    span.end = beforeTrailingTags (in, span.start, in.getTotalLength());
    return span;
}

struct FileCloser
{
    void operator() (std::FILE* f) const { std::fclose (f); }
};

// The stream's bytes as the decoder reads them: the span of the file between the tags, with
// offsets counted from the span's start.
struct SpanReader
{
    std::unique_ptr<std::FILE, FileCloser> file;
    StreamSpan span;

    juce::int64 length() const { return span.end - span.start; }
    // The FILE's own offset is the only record of where reading stands, so there is no second
    // counter to keep in step with seeks.
    juce::int64 position() const { return (juce::int64)::ftello (file.get()) - span.start; }

    FLAC__StreamDecoderReadStatus read (FLAC__byte buffer[], size_t* bytes) const
    {
        // Cut to what is left of the span: 100 bytes before a trailing tag, a request for 8192
        // reads 100. At or past the end the inner max gives 0 rather than a negative count.
        const auto wanted = std::min<juce::int64> ((juce::int64) *bytes,
                                                   std::max<juce::int64> (0, length() - position()));
        *bytes = wanted > 0 ? std::fread (buffer, 1, (size_t) wanted, file.get()) : 0;
        // A short read still counts as progress; only zero bytes means an end or an error, and
        // ferror tells those two apart.
        if (*bytes > 0)
            return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
        return std::ferror (file.get()) ? FLAC__STREAM_DECODER_READ_STATUS_ABORT
                                        : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }

    bool seek (FLAC__uint64 offset) const
    {
        // An offset equal to the length is allowed and leaves the reader at its end. After a
        // 267-byte leading tag, offset 0 is byte 267 of the file.
        return (juce::int64) offset <= length()
               && ::fseeko (file.get(), (off_t) (span.start + (juce::int64) offset), SEEK_SET) == 0;
    }
};

// What a decoder reports through its callbacks: the stream's description, the last frame
// decoded, and the first error; and the file it reads.
struct Decoding
{
    SpanReader reader;

    // libFLAC is a C library: it passes back as self the pointer given at init, which each
    // callback casts to this record.
    static FLAC__StreamDecoderReadStatus onRead (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                                 void* self)
    {
        return static_cast<Decoding*> (self)->reader.read (buffer, bytes);
    }

    static FLAC__StreamDecoderSeekStatus onSeek (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* self)
    {
        return static_cast<Decoding*> (self)->reader.seek (offset) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                                                   : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }

    static FLAC__StreamDecoderTellStatus onTell (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* self)
    {
        *offset = (FLAC__uint64) static_cast<Decoding*> (self)->reader.position();
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderLengthStatus onLength (const FLAC__StreamDecoder*, FLAC__uint64* length, void* self)
    {
        *length = (FLAC__uint64) static_cast<Decoding*> (self)->reader.length();
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }

    static FLAC__bool onEof (const FLAC__StreamDecoder*, void* self)
    {
        const auto& r = static_cast<Decoding*> (self)->reader;
        // Compared with the span's end, because feof stays unset while tag bytes still follow the
        // stream.
        return r.position() >= r.length();
    }
    FLAC__StreamMetadata_StreamInfo info {};
    bool haveInfo = false;
    juce::String error;
    std::vector<std::vector<FLAC__int32>> frame; // per channel
    // frameStart and frameLength say which samples `frame` holds; a length of 0 means none.
    // decoded adds up every frame delivered, so it is the stream's length only after a decode
    // straight through, without seeks.
    juce::int64 frameStart = 0, decoded = 0;
    int frameLength = 0;

    static FLAC__StreamDecoderWriteStatus onWrite (const FLAC__StreamDecoder*, const FLAC__Frame* f,
                                                   const FLAC__int32* const buffer[], void* self)
    {
        auto& d = *static_cast<Decoding*> (self);
        // A frame whose layout is not the stream's cannot be read as part of it.
        if (! d.haveInfo || f->header.channels != d.info.channels
            || f->header.bits_per_sample != d.info.bits_per_sample)
        {
            if (d.error.isEmpty())
                d.error = "a frame does not match the stream's channels and bits";
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        const auto channels = (size_t) f->header.channels;
        d.frame.resize (channels);
        // The decoder's buffers are its own and last only for this call, so the samples are
        // copied. blocksize counts samples per channel.
        for (size_t ch = 0; ch < channels; ++ch)
            d.frame[ch].assign (buffer[ch], buffer[ch] + f->header.blocksize);
        // libFLAC gives the position in samples here even where the stream numbers its frames
        // instead.
        d.frameStart = (juce::int64) f->header.number.sample_number;
        d.frameLength = (int) f->header.blocksize;
        d.decoded += f->header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void onMetadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* self)
    {
        auto& d = *static_cast<Decoding*> (self);
        if (m->type == FLAC__METADATA_TYPE_STREAMINFO)
        {
            d.info = m->data.stream_info;
            d.haveInfo = true;
        }
    }

    static void onError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* self)
    {
        auto& d = *static_cast<Decoding*> (self);
        // Only the first error is kept, since later ones often follow from it. The decoder may
        // look for the next frame and carry on after this call, so callers must check the text as
        // well as libFLAC's return values.
        if (d.error.isEmpty())
            d.error = status == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH
                          ? juce::String ("a frame fails its checksum")
                      : status == FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC
                          ? juce::String ("the stream loses its sync")
                          : juce::String ("a frame cannot be decoded");
    }
};

// Returns a decoder that has read the metadata and stands before the first audio frame, or an
// empty pointer. The address of `decoding` goes to libFLAC, so the record may not move or die
// while the decoder lives.
Decoder startDecoder (const juce::File& file, Decoding& decoding, bool checkMd5)
{
    Decoder decoder (FLAC__stream_decoder_new());
    decoding.reader.span = flacStreamSpan (file);
    decoding.reader.file.reset (std::fopen (file.getFullPathName().toRawUTF8(), "rb"));
    if (decoder == nullptr || decoding.reader.file == nullptr
        || ::fseeko (decoding.reader.file.get(), (off_t) decoding.reader.span.start, SEEK_SET) != 0)
        return {};
    // libFLAC accepts this setting only before the decoder is initialised.
    FLAC__stream_decoder_set_md5_checking (decoder.get(), checkMd5);
    if (FLAC__stream_decoder_init_stream (decoder.get(), Decoding::onRead, Decoding::onSeek, Decoding::onTell,
                                          Decoding::onLength, Decoding::onEof, Decoding::onWrite, Decoding::onMetadata,
                                          Decoding::onError, &decoding)
        != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return {};
    // Without a STREAMINFO block there is no rate, channel count or width to work with, so that
    // counts as a failure too.
    if (! FLAC__stream_decoder_process_until_end_of_metadata (decoder.get()) || ! decoding.haveInfo)
        return {};
    return decoder;
}

// Serves samples out of the one frame last decoded and fetches another only when the wanted sample
// lies outside it, so reading forwards takes one decode per frame and no seeks.
class FlacReader final : public juce::AudioFormatReader
{
public:
    FlacReader (Decoder d, std::unique_ptr<Decoding> state, juce::int64 length)
        : juce::AudioFormatReader (nullptr, kFormatName), decoding (std::move (state)), decoder (std::move (d))
    {
        sampleRate = decoding->info.sample_rate;
        numChannels = decoding->info.channels;
        bitsPerSample = decoding->info.bits_per_sample;
        // Passed in by the caller, which has counted the samples, because the header may leave the
        // length unknown.
        lengthInSamples = length;
        usesFloatingPointData = false;
    }

    bool readSamples (int* const* dest, int destChannels, int offset, juce::int64 start, int count) override
    {
        const int shift = 32 - (int) bitsPerSample; // JUCE's integer samples are left-justified
        while (count > 0)
        {
            // Beyond the end the answer is silence and still a success, so a block that runs over
            // the end comes back padded with zeros.
            if (start >= lengthInSamples)
            {
                for (int ch = 0; ch < destChannels; ++ch)
                    if (dest[ch] != nullptr)
                        std::fill_n (dest[ch] + offset, count, 0);
                return true;
            }
            if (! (start >= decoding->frameStart && start < decoding->frameStart + decoding->frameLength)
                && ! decodeFrameHolding (start))
                return false;

            // With frames of 4096, a request for 1000 samples from 4000 takes 96 from index 4000
            // of the first frame, then 904 from index 0 of the next.
            const int from = (int) (start - decoding->frameStart);
            const int n = std::min (count, decoding->frameLength - from);
            for (int ch = 0; ch < destChannels; ++ch)
                if (dest[ch] != nullptr)
                {
                    // Channels asked for beyond the file's own repeat its last one: a mono file
                    // fills both sides of a stereo request.
                    const auto& source = decoding->frame[(size_t) std::min (ch, (int) numChannels - 1)];
                    // Shifted as unsigned, because shifting a negative int left is undefined
                    // before C++20. At 16 bits, -1 becomes 0xFFFF0000, which is -65536.
                    for (int i = 0; i < n; ++i)
                        dest[ch][offset + i] = (int) ((juce::uint32) source[(size_t) (from + i)] << shift);
                }
            start += n, offset += n, count -= n;
        }
        return true;
    }

private:
    std::unique_ptr<Decoding> decoding; // the decoder's callbacks write here: it goes after the decoder
    Decoder decoder;

    // Decodes the frame that holds the sample: the next one when reading on, else by seeking.
    bool decodeFrameHolding (juce::int64 sample)
    {
        // Worked out before the length is cleared, as it depends on it. On a new reader both
        // fields are 0, so sample 0 counts as reading on and needs no seek.
        const bool next = sample == decoding->frameStart + decoding->frameLength;
        // Marks the frame as empty, so that a decode which delivers nothing cannot pass the old
        // samples off as new. onWrite sets it again before the libFLAC call below returns.
        decoding->frameLength = 0;
        const bool ok = next ? FLAC__stream_decoder_process_single (decoder.get()) != 0
                             : FLAC__stream_decoder_seek_absolute (decoder.get(), (FLAC__uint64) sample) != 0;
        if (! ok && ! next)
            FLAC__stream_decoder_flush (decoder.get()); // a failed seek leaves the decoder needing this
        // libFLAC can report success without delivering a frame, at the end of the stream for
        // instance, so the frame must be seen to hold the sample. Nothing clears a recorded error,
        // so later decodes fail as well.
        return ok && decoding->error.isEmpty() && decoding->frameLength > 0 && sample >= decoding->frameStart
               && sample < decoding->frameStart + decoding->frameLength;
    }
};

struct EncoderDeleter
{
    void operator() (FLAC__StreamEncoder* e) const { FLAC__stream_encoder_delete (e); }
};

// Owns an encoder that writes the file itself, which is why the base class gets no stream.
class FlacWriter final : public juce::AudioFormatWriter
{
public:
    FlacWriter (std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter> e, double rate, int channels, int bits)
        : juce::AudioFormatWriter (nullptr, kFormatName, rate, (unsigned) channels, (unsigned) bits),
          encoder (std::move (e)),
          buffers ((size_t) channels)
    {
    }

    // Ends the stream if nobody has, but the result is lost here: call flush() first to learn
    // whether the file was completed.
    ~FlacWriter() override { flush(); }

    bool write (const int** samples, int n) override
    {
        if (finished)
            return false;
        const int shift = 32 - (int) bitsPerSample;
        std::vector<const FLAC__int32*> channels;
        for (size_t ch = 0; ch < buffers.size(); ++ch)
        {
            buffers[ch].resize ((size_t) n);
            // Keeps the sign and drops the bits below the file's width without rounding: at 24
            // bits, 0x12345678 becomes 0x123456. Any rounding or dither has to come before this.
            for (int i = 0; i < n; ++i)
                buffers[ch][(size_t) i] = samples[ch][i] >> shift;
            channels.push_back (buffers[ch].data());
        }
        return FLAC__stream_encoder_process (encoder.get(), channels.data(), (unsigned) n) != 0;
    }

    // Ends the stream: the encoder writes its last frame and the stream's length and MD5.
    bool flush() override
    {
        if (! finished)
        {
            // Set before the call, so that a second flush(), the destructor's included, returns
            // the first result instead of finishing again.
            finished = true;
            finishedWell = FLAC__stream_encoder_finish (encoder.get()) != 0;
        }
        return finishedWell;
    }

private:
    std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter> encoder;
    std::vector<std::vector<FLAC__int32>> buffers;
    bool finished = false, finishedWell = false;
};
} // namespace

// Leading ID3v2 tags are skipped before the marker is compared; a file that does not open or is
// too short gives false.
bool looksLikeFlac (const juce::File& file)
{
    juce::FileInputStream in (file);
    char magic[4] {};
    return in.openedOk() && in.setPosition (afterId3v2Tags (in)) && in.read (magic, 4) == 4
           && std::memcmp (magic, "fLaC", 4) == 0;
}

std::unique_ptr<juce::AudioFormatReader> openFlac (const juce::File& file, juce::String& error)
{
    const auto name = file.getFullPathName();
    // The whole stream once, with the MD5 signature checked.
    juce::int64 decoded = 0;
    juce::int64 claimed = 0;
    {
        // Declared before the decoder so that it is destroyed after it.
        Decoding check;
        auto decoder = startDecoder (file, check, true);
        if (decoder == nullptr)
        {
            error = "cannot read " + name + ": its FLAC header is damaged";
            return {};
        }
        // A claim of 0 means the header leaves the length unknown; the comparison below is then
        // skipped and the counted length stands.
        claimed = (juce::int64) check.info.total_samples;
        const bool ran = FLAC__stream_decoder_process_until_end_of_stream (decoder.get()) != 0;
        const bool ended = FLAC__stream_decoder_get_state (decoder.get()) == FLAC__STREAM_DECODER_END_OF_STREAM;
        // Finishing is what compares the MD5, and it also resets the decoder, so the state has to
        // be read before it.
        const bool md5Holds = FLAC__stream_decoder_finish (decoder.get()) != 0;
        decoded = check.decoded;
        // The closest cause is named first: a broken frame can also upset the sample count and the
        // MD5, which would then report only its effects.
        if (check.error.isNotEmpty() || ! ran || ! ended)
            error = name
                    + " is damaged: " + (check.error.isNotEmpty() ? check.error : juce::String ("it cannot be decoded"))
                    + " after sample " + juce::String (decoded);
        else if (claimed != 0 && decoded != claimed)
            error = name + " is damaged or truncated: its header claims " + juce::String (claimed)
                    + " samples, but it holds " + juce::String (decoded);
        else if (! md5Holds)
            error = name + " is damaged: its audio does not match the MD5 signature it was written with";
        if (error.isNotEmpty())
            return {};
    }

    // A fresh decoder starts again at the first frame. MD5 checking is off, as it needs a decode
    // from start to end and reads may jump.
    auto decoding = std::make_unique<Decoding>();
    auto decoder = startDecoder (file, *decoding, false);
    if (decoder == nullptr)
    {
        error = "cannot read " + name;
        return {};
    }
    return std::make_unique<FlacReader> (std::move (decoder), std::move (decoding), decoded);
}

std::unique_ptr<juce::AudioFormatWriter> createFlacWriter (const juce::File& file, double rate, int channels, int bits,
                                                           juce::String& error)
{
    std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter> encoder (FLAC__stream_encoder_new());
    // libFLAC takes whole hertz: a rate of 44100.4 is stored as 44100.
    const auto hz = (unsigned) std::lround (rate);
    // Each step runs only if those before it worked, and init comes last because libFLAC refuses
    // settings once the encoder has started.
    const bool ok = encoder != nullptr && FLAC__stream_encoder_set_verify (encoder.get(), true)
                    && FLAC__stream_encoder_set_compression_level (encoder.get(), 5)
                    && FLAC__stream_encoder_set_channels (encoder.get(), (unsigned) channels)
                    && FLAC__stream_encoder_set_bits_per_sample (encoder.get(), (unsigned) bits)
                    && FLAC__stream_encoder_set_sample_rate (encoder.get(), hz)
                    // Level 5 stays inside FLAC's subset wherever the rate does; this lets the few rates
                    // a frame header cannot carry (above 655 kHz) be written too.
                    && FLAC__stream_encoder_set_streamable_subset (encoder.get(), false)
                    && FLAC__stream_encoder_init_file (encoder.get(), file.getFullPathName().toRawUTF8(), nullptr,
                                                       nullptr)
                           == FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    if (! ok || (bits != 16 && bits != 24))
    {
        error = "cannot write a " + juce::String (bits) + "-bit FLAC file at " + juce::String (hz) + " Hz to "
                + file.getFullPathName();
        return {};
    }
    return std::make_unique<FlacWriter> (std::move (encoder), rate, channels, bits);
}

} // namespace vt::render
