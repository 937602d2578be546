/*
 * Measures decoded audio in short pieces and writes the results into the caller's figures, which
 * must outlive the meter. Each piece is scanned for sample peaks, then read for true peaks, and
 * the late readings become ranges of the master. Counts and ranges grow during add, but the two
 * peak levels are written only by finish, called once after the last add.
 */
#include "vt/codec/DecodeMeter.h"

#include "vt/loudness/LoudnessMeter.h"

#include <algorithm>

namespace vt::codec
{

DecodeMeter::DecodeMeter (int channels, double rate, const DecodeLimits& limits, CodecFigures& figures)
    : numChannels (channels),
      sampleRate (rate),
      ceiling (limits.ceiling),
      limit (std::pow (10.0, limits.limitDb.value_or (0.0) / 20.0)),
      out (figures)
{
    reader.prepare (channels);
}

void DecodeMeter::add (const float* const* samples, int n)
{
    for (int done = 0; done < n; done += kPiece)
    {
        const int k = std::min (kPiece, n - done);
        // With one channel both pointers name it; the array has room for two at most.
        const float* piece[2] { samples[0] + done, samples[numChannels - 1] + done };
        countOvers (piece, k);
        note (reader.process (piece, k, floor()), k);
    }
}

void DecodeMeter::finish()
{
    // Noting the last kLatency samples brings position, which began at -kLatency, up to the number
    // of samples added.
    note (reader.finish (floor()), vt::TruePeakReader::kLatency);
    out.samplePeakDb = levelDb (samplePeak);
    out.truePeakDb = levelDb (highest);
}

void DecodeMeter::countOvers (const float* const* piece, int k)
{
    // Counted in a piece's own counters, which the compiler keeps in vectors.
    float loudest = 0.0f;
    int clipped = 0, overCeiling = 0;
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < k; ++i)
        {
            const float v = std::fabs (piece[ch][i]);
            clipped += v > 1.0f;
            overCeiling += v > ceiling;
            loudest = std::max (loudest, v);
        }
    out.clippedSamples += clipped;
    out.overCeilingSamples += overCeiling;
    samplePeak = std::max (samplePeak, (double) loudest);
}

// The reading of the next k samples.
void DecodeMeter::note (vt::TruePeakReader::Reading r, int k)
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
        // Adjoining pieces over the limit merge: 1000 to 1256 and then 1256 to 1512 are kept as
        // 1000 to 1512, with the higher peak.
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

} // namespace vt::codec
