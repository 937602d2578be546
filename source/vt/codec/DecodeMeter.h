#pragma once

#include "vt/codec/DecodeFigures.h"
#include "vt/dsp/TruePeakReader.h"

namespace vt::codec
{

// Takes a decode piece by piece as it comes out of the decoder: short pieces, so that each true
// peak has a place. The true peak is read closely (a BS.1770 meter's 4x reading can fall a few
// tenths of a decibel short on a codec's bursts), and a piece's reading comes kLatency samples
// after it.
class DecodeMeter
{
public:
    DecodeMeter (int channels, double rate, const DecodeLimits& limits, CodecFigures& figures);

    void add (const float* const* samples, int n);
    void finish();
    // The highest true peak read so far (linear): what finish() will give, short of the last readings.
    double highestTruePeak() const noexcept { return highest; }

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
    void countOvers (const float* const* piece, int k);
    void note (vt::TruePeakReader::Reading r, int k);
};

} // namespace vt::codec
