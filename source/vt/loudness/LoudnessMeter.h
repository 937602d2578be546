#pragma once

#include "vt/dsp/InterSamplePeak.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

namespace vt
{

// A level in dB from a linear one: minus infinity for silence.
double levelDb (double gain);

struct Ebur128; // the library's meter, kept out of this header

// What users check after a clipper, measured with libebur128 (ITU-R BS.1770 / EBU R 128).
struct LoudnessFigures
{
    double integratedLufs = -HUGE_VAL; // -inf: silence, or shorter than one gating block
    double rangeLu = 0.0;
    double truePeakDb = -HUGE_VAL; // dBTP, 4x oversampled below 96 kHz (BS.1770, as libebur128 reads it)
    double samplePeakDb = -HUGE_VAL; // dBFS
};

// Fed block by block while a file streams through, so nothing is kept but the meter's state.
class LoudnessMeter
{
public:
    // Loudness only: the integrated loudness alone (the other figures stay empty), all a first
    // guess needs, at a fraction of the cost.
    enum class Reading
    {
        everything,
        loudnessOnly
    };
    LoudnessMeter (int channels, double sampleRate, Reading reading = Reading::everything);
    ~LoudnessMeter();

    bool isValid() const noexcept;
    // Returns the true peak of these samples, linear (0 when reading loudness only).
    float add (const juce::AudioBuffer<float>& audio, int start, int count);
    LoudnessFigures figures() const;
    // The same without the loudness range, which the library works out from every block so far:
    // cheap enough to read while the audio streams.
    LoudnessFigures levels() const;
    // The loudness of the last three seconds (EBU R 128 short-term), LUFS, kept up as blocks
    // arrive once asked for (the library sums the whole window at each reading, so it is read
    // in 300-ms pieces, each once, and the last ten averaged).
    void followShortTerm() noexcept { followsShortTerm = true; }
    double shortTermLufs() const noexcept { return shortTerm; }
    // The short-term loudness of the last three seconds exactly, as the library reads it (it
    // sums the whole window: a readout's rate, not a block's).
    double shortTermNowLufs() const noexcept;

private:
    std::unique_ptr<Ebur128> state; // loudness, range and sample peak
    int numChannels;
    Reading reading;
    InterSamplePeak interSample; // the true peak, read as libebur128 reads it but vectorised
    float truePeak = 0.0f;
    std::vector<float> interleaved;
    bool followsShortTerm = false;
    int pieceLength, sincePiece = 0;
    double pieceEnergies[10] {};
    int pieces = 0;
    double shortTerm = -HUGE_VAL;

    void readShortTermPieces (int count);

    JUCE_DECLARE_NON_COPYABLE (LoudnessMeter)
};

// The true peak alone, as LoudnessMeter reads it, and where it is: each call says the true
// peak of the samples it was given.
class TruePeakMeter
{
public:
    TruePeakMeter (int channels, double sampleRate);
    ~TruePeakMeter();

    bool isValid() const noexcept;
    // The true peak of these n samples of each channel, linear.
    double add (const float* const* samples, int n);

private:
    int numChannels;
    InterSamplePeak interSample;

    JUCE_DECLARE_NON_COPYABLE (TruePeakMeter)
};

} // namespace vt
