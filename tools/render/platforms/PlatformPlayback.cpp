/*
 * Plays a file block by block through a platform's gain and, where it has one, its limiter, then
 * sends the result both to a loudness meter and to an outlet. The outlet is opened before the
 * loop, takes each aligned stretch in order, and is finished once after the last, when the codec's
 * figures and the written file become available. Errors travel back as text, and an empty string
 * means success.
 */
#include "platforms/PlatformPlayback.h"

#include "codecs/CodecFeed.h"
#include "files/AudioFiles.h"
#include "vt/dsp/PlaybackLimiter.h"

#include <cmath>

namespace vt::render
{

namespace
{
constexpr int kBlock = 4096;

// Where the playback goes: the codec's round trip (which measures the decode, and writes it
// where asked), or the file itself for a service without a codec.
struct Outlet
{
    // At most one of these two is set, by open. With both null the playback is only measured, and
    // add and finish succeed without doing anything.
    std::unique_ptr<CodecFeed> feed;
    std::shared_ptr<DecodeFile> plain;

    juce::String open (const juce::File& audio, const vt::platform::Platform& platform, const juce::File& destination,
                       int channels, double rate, juce::int64 length)
    {
        if (platform.codec.isNotEmpty())
        {
            const auto& known = vt::codec::knownCodecs();
            const auto codec = std::find_if (known.begin(), known.end(),
                                             [&] (const vt::codec::Codec& c) { return platform.codec == c.name; });
            if (codec == known.end())
                return platform.name + " names a codec this tool does not know: " + platform.codec;
            CodecCheckSettings settings;
            // Without a destination the decode is still made and measured, but no file is asked
            // for.
            if (destination != juce::File())
                settings.decodeFileFor = [destination] (const vt::codec::Codec&) { return destination; };
            feed = std::make_unique<CodecFeed> (std::vector<vt::codec::Codec> { *codec }, settings);
            feed->prepare (audio, channels, rate, length, 1.0f);
            return {};
        }
        if (destination == juce::File())
            return {};
        plain = std::make_shared<DecodeFile>();
        return plain->open (destination, channels, rate);
    }

    juce::String add (const juce::AudioBuffer<float>& audio, int start, int n)
    {
        // A mono block hands its one channel over twice, so both pointers are valid for the
        // receiver.
        const float* samples[2] = { audio.getReadPointer (0, start),
                                    audio.getReadPointer (audio.getNumChannels() > 1 ? 1 : 0, start) };
        // A failed write stops the playback at this block, while trouble in the codec is reported
        // only by finish.
        if (feed != nullptr)
            feed->add (samples, n);
        else if (plain != nullptr && ! plain->write (samples, n))
            return plain->writeFailed();
        return {};
    }

    juce::String finish (PlaybackFigures& figures, std::shared_ptr<DecodeFile>& written)
    {
        if (feed != nullptr)
        {
            std::vector<vt::codec::CodecFigures> decoded;
            if (auto e = feed->finish (decoded); e.isNotEmpty())
                return e;
            // The feed was given exactly one codec, so the first entry is this platform's.
            figures.decode = decoded.front();
            const auto files = feed->decodes();
            written = files.empty() ? nullptr : files.front();
            return {};
        }
        written = plain;
        return plain != nullptr ? plain->close() : juce::String();
    }
};
} // namespace

juce::String playOnPlatform (const juce::File& audio, const vt::LoudnessFigures& measured,
                             const vt::platform::Platform& platform, const juce::File& destination,
                             PlaybackFigures& figures, std::shared_ptr<DecodeFile>& written)
{
    juce::String error;
    const auto reader = openInput (audio, error);
    if (reader == nullptr)
        return error;
    const int channels = (int) reader->numChannels;
    const juce::int64 length = reader->lengthInSamples;

    // Clears whatever an earlier playback left, so a platform without a codec ends with no decode
    // figures.
    figures = {};
    figures.gainDb = vt::platform::platformGainDb (platform, measured.integratedLufs, measured.truePeakDb);
    // Decibels to a linear factor: -6 dB gives about 0.5, 0 dB gives 1.
    const float gain = (float) std::pow (10.0, figures.gainDb / 20.0);
    std::unique_ptr<vt::PlaybackLimiter> limiter;
    if (platform.limiter)
    {
        limiter = std::make_unique<vt::PlaybackLimiter>();
        limiter->prepare (reader->sampleRate, platform.limiter->thresholdDb, platform.limiter->attackMs,
                          platform.limiter->releaseMs);
    }
    // The limiter's look-ahead delays the audio: it is played past the end by that much, and
    // its first samples left out, so that the playback lines up with the file.
    const int delay = limiter != nullptr ? limiter->latencySamples() : 0;

    vt::LoudnessMeter meter (channels, reader->sampleRate);
    Outlet out;
    if (auto e = out.open (audio, platform, destination, channels, reader->sampleRate, length); e.isNotEmpty())
        return e;

    juce::AudioBuffer<float> block (channels, kBlock);
    // With 10000 samples and a delay of 100, blocks start at 0, 4096 and 8192. The last holds 1808
    // samples from the file and 100 of silence, which push the limiter's tail out. Dropping the
    // first 100 leaves 3996 + 4096 + 1908 = 10000, the file's length.
    for (juce::int64 pos = 0; pos < length + delay; pos += kBlock)
    {
        const int n = (int) std::min<juce::int64> (kBlock, length + delay - pos);
        // The read fills only the part the file still covers, so the rest must be silence and not
        // the previous block's samples.
        block.clear();
        const int fromFile = (int) juce::jlimit<juce::int64> (0, n, length - pos);
        if (fromFile > 0 && ! reader->read (&block, 0, fromFile, pos, true, channels > 1))
            return "cannot read back " + audio.getFullPathName();
        // The gain comes before the limiter, whose threshold applies to the level as played.
        block.applyGain (0, n, gain);
        if (limiter != nullptr)
            limiter->process (block, 0, n);
        // The part of this block that lines up with the file: after the delay, before its end.
        const int first = (int) juce::jlimit<juce::int64> (0, n, delay - pos);
        const int last = (int) juce::jlimit<juce::int64> (0, n, length + delay - pos);
        // A block that lies wholly within the delay has nothing to pass on.
        if (last > first)
        {
            meter.add (block, first, last - first);
            if (auto e = out.add (block, first, last - first); e.isNotEmpty())
                return e;
        }
    }
    // The meter was fed ahead of the outlet, so these figures exclude the codec's effect, which
    // finish adds separately.
    const auto played = meter.figures();
    figures.playbackLufs = played.integratedLufs;
    figures.truePeakDb = played.truePeakDb;
    figures.limiterReductionDb = limiter != nullptr ? limiter->largestReductionDb() : 0.0f;
    return out.finish (figures, written);
}

} // namespace vt::render
