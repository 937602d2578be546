/*
 * Reads a written file back in blocks, passes them through a CodecFeed and compares the resulting
 * figures with a limit. checkCodecs() joins the steps: it builds the feed, reads the file into it
 * and lets finish() report.
 */
#include "codecs/CodecCheck.h"

#include "codecs/CodecFeed.h"
#include "files/AudioFiles.h"

namespace vt::render
{

juce::String readBackInto (const juce::File& file, CodecFeed& feed, float heldCeiling)
{
    juce::String error;
    const auto reader = openInput (file, error);
    if (reader == nullptr)
        return error;
    const int channels = (int) reader->numChannels;
    feed.prepare (file, channels, reader->sampleRate, reader->lengthInSamples, heldCeiling);
    constexpr int block = 4096;
    juce::AudioBuffer<float> audio (channels, block);
    for (juce::int64 pos = 0; pos < reader->lengthInSamples; pos += block)
    {
        // The last block is cut to what remains: 10000 samples go as 4096, 4096 and 1808.
        const int len = (int) std::min<juce::int64> (block, reader->lengthInSamples - pos);
        if (! reader->read (&audio, 0, len, pos, true, channels > 1))
            return "cannot read back " + file.getFullPathName();
        feed.add (audio.getArrayOfReadPointers(), len);
    }
    return {};
}

juce::String checkCodecs (const juce::File& file, const std::vector<Codec>& codecs, const CodecCheckSettings& settings,
                          std::vector<CodecFigures>& figures)
{
    CodecFeed feed (codecs, settings);
    // prepare() takes the lower of the two ceilings, so 1.0 leaves a settings ceiling at or below
    // full scale unchanged.
    if (auto e = readBackInto (file, feed, 1.0f); e.isNotEmpty())
        return e;
    return feed.finish (figures);
}

bool keepsToLimit (const CodecFigures& f, double limitDb)
{
    return f.clippedSamples == 0 && ! (f.truePeakDb > limitDb);
}

} // namespace vt::render
