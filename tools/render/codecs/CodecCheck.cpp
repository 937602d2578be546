#include "codecs/CodecCheck.h"

#include "files/AudioFiles.h"
#include "codecs/CodecRoundTrip.h"
#include "vt/loudness/LoudnessMeter.h"
#include "vt/dsp/TruePeakReader.h"

#include <atomic>
#include <thread>

namespace vt::render
{

namespace
{
// Takes the decoded audio piece by piece: short pieces, so that each true peak has a place.
// The true peak is read closely (a BS.1770 meter's 4x reading can fall a few tenths of a
// decibel short on a codec's bursts), and a piece's reading comes kLatency samples after it.
class DecodeMeter
{
public:
    DecodeMeter (int channels, double rate, const CodecCheckSettings& settings, CodecFigures& figures)
        : numChannels (channels),
          sampleRate (rate),
          ceiling (settings.ceiling),
          limit (std::pow (10.0, settings.limitDb / 20.0)),
          out (figures)
    {
        reader.prepare (channels);
    }

    void add (const float* const* samples, int n)
    {
        for (int done = 0; done < n; done += kPiece)
        {
            const int k = std::min (kPiece, n - done);
            const float* piece[2] { samples[0] + done, samples[numChannels - 1] + done };
            countOvers (piece, k);
            note (reader.process (piece, k, floor()), k);
        }
    }

    void finish()
    {
        note (reader.finish (floor()), vt::TruePeakReader::kLatency);
        out.samplePeakDb = levelDb (samplePeak);
        out.truePeakDb = levelDb (highest);
    }

private:
    static constexpr int kPiece = 256;
    vt::TruePeakReader reader;
    int numChannels;
    double sampleRate;
    float ceiling;
    double limit, samplePeak = 0.0, highest = 0.0;
    juce::int64 position = -vt::TruePeakReader::kLatency; // of the first sample the reader has yet to read
    CodecFigures& out;

    // Readings at or under both the limit and the highest so far change nothing.
    float floor() const noexcept { return (float) std::min (limit, highest); }

    void countOvers (const float* const* piece, int k)
    {
        float loudest = 0.0f;
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < k; ++i)
            {
                const float v = std::fabs (piece[ch][i]);
                out.clippedSamples += v > 1.0f;
                out.overCeilingSamples += v > ceiling;
                loudest = std::max (loudest, v);
            }
        samplePeak = std::max (samplePeak, (double) loudest);
    }

    // The reading of the next k samples.
    void note (vt::TruePeakReader::Reading r, int k)
    {
        const double truePeak = r.peak;
        if (truePeak > highest)
        {
            highest = truePeak;
            out.worstAtSeconds = (double) std::max<juce::int64> (0, position + vt::TruePeakReader::kLatency + r.at)
                                 / sampleRate;
        }
        if (truePeak > limit)
        {
            if (! out.overs.empty() && out.overs.back().end == position)
            {
                out.overs.back().end = position + k;
                out.overs.back().truePeakDb = std::max (out.overs.back().truePeakDb, levelDb (truePeak));
            }
            else
                out.overs.push_back ({ std::max<juce::int64> (0, position), position + k, levelDb (truePeak) });
        }
        position += k;
    }
};

juce::String checkOne (const juce::File& file, const Codec& codec, const CodecCheckSettings& settings,
                       CodecFigures& figures)
{
    juce::String error;
    const auto reader = openInput (file, error);
    if (reader == nullptr)
        return error;
    const int channels = (int) reader->numChannels;
    const double rate = reader->sampleRate;
    CodecRoundTrip trip;
    if (auto e = trip.prepare (codec, channels, rate, reader->lengthInSamples); e.isNotEmpty())
        return e;
    figures.codec = codec.name;
    figures.codecRate = trip.codecRate();
    figures.converted = trip.converted();
    DecodeMeter meter (channels, rate, settings, figures);

    const auto failed = juce::String (codec.name) + ": the encoder or the decoder failed on " + file.getFullPathName();
    auto sink = [&meter] (const float* const* s, int n)
    {
        meter.add (s, n);
        return true;
    };
    constexpr int block = 4096;
    juce::AudioBuffer<float> audio (channels, block);
    for (juce::int64 pos = 0; pos < reader->lengthInSamples; pos += block)
    {
        const int len = (int) std::min<juce::int64> (block, reader->lengthInSamples - pos);
        if (! reader->read (&audio, 0, len, pos, true, channels > 1))
            return "cannot read back " + file.getFullPathName();
        if (! trip.push (audio.getArrayOfReadPointers(), len, sink))
            return failed;
    }
    if (! trip.finish (sink))
        return failed;
    meter.finish();
    return {};
}
} // namespace

juce::String checkCodecs (const juce::File& file, const std::vector<Codec>& codecs, const CodecCheckSettings& settings,
                          std::vector<CodecFigures>& figures)
{
    figures.assign (codecs.size(), {});
    std::vector<juce::String> errors (codecs.size());
    std::atomic<size_t> next { 0 };
    auto work = [&]
    {
        for (size_t i = next++; i < codecs.size(); i = next++)
        {
            try
            {
                errors[i] = checkOne (file, codecs[i], settings, figures[i]);
            }
            catch (const std::exception& e)
            {
                errors[i] = juce::String (codecs[i].name) + ": " + e.what();
            }
        }
    };
    const int workers = std::max (1, std::min (settings.threads, (int) codecs.size()));
    std::vector<std::thread> threads;
    for (int t = 1; t < workers; ++t)
        threads.emplace_back (work);
    work();
    for (auto& t : threads)
        t.join();
    for (const auto& e : errors)
        if (e.isNotEmpty())
            return e;
    return {};
}

bool keepsToLimit (const CodecFigures& f, double limitDb)
{
    return f.clippedSamples == 0 && ! (f.truePeakDb > limitDb);
}

} // namespace vt::render
