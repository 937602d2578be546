/*
 * Runs blocks of audio through libebur128 and an inter-sample peak reader and turns what they
 * gather into loudness and peak figures. LoudnessMeter::add() feeds both and, once short-term
 * following is on, goes on to the 300-ms pieces; the reading methods work on whatever has been fed
 * so far and reset nothing. If the library gives no state, add() returns 0 and the figures keep
 * their defaults. TruePeakMeter uses the peak reader alone.
 */
#include "LoudnessMeter.h"

#include <ebur128.h>

#include <cmath>

namespace vt
{

double levelDb (double gain)
{
    return gain > 0.0 ? 20.0 * std::log10 (gain) : -HUGE_VAL;
}

struct Ebur128
{
    ebur128_state* meter = nullptr;
    explicit Ebur128 (ebur128_state* m) : meter (m) { }
    ~Ebur128()
    {
        if (meter != nullptr)
            ebur128_destroy (&meter);
    }

    // Hands n samples of each channel to the library, which takes them interleaved.
    void add (const float* const* samples, int channels, int n, std::vector<float>& interleaved)
    {
        // The caller lends the buffer, so later blocks of the same size or smaller allocate
        // nothing. In stereo, sample 3 of channel 1 lands at 3 * 2 + 1 = 7.
        interleaved.resize ((size_t) n * (size_t) channels);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
                interleaved[(size_t) (i * channels + ch)] = samples[ch][i];
        ebur128_add_frames_float (meter, interleaved.data(), (size_t) n);
    }
};

// The mode flags fix what the library can be asked later, so the other methods check the reading
// before they ask for range or peaks. At 48 kHz a piece is 14400 samples; the floor of 1 keeps the
// modulo in readShortTermPieces() off zero.
LoudnessMeter::LoudnessMeter (int channels, double sampleRate, Reading whatToRead)
    : state (
        std::make_unique<Ebur128> (ebur128_init ((unsigned) channels, (unsigned long) sampleRate,
                                                 whatToRead == Reading::loudnessOnly
                                                     ? EBUR128_MODE_I
                                                     : EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK))),
      numChannels (channels),
      reading (whatToRead),
      pieceLength (std::max (1, (int) std::lround (sampleRate * 0.3)))
{
    if (reading == Reading::everything)
        interSample.prepare (channels, sampleRate);
}

LoudnessMeter::~LoudnessMeter() = default;

bool LoudnessMeter::isValid() const noexcept
{
    return state->meter != nullptr;
}

float LoudnessMeter::add (const juce::AudioBuffer<float>& audio, int start, int count)
{
    if (! isValid() || count <= 0)
        return 0.0f;
    const float* from[2] { audio.getReadPointer (0, start), audio.getReadPointer (numChannels - 1, start) };
    state->add (from, numChannels, count, interleaved);
    if (reading != Reading::everything)
        return 0.0f;
    const float blockPeak = interSample.process (from, numChannels, count);
    truePeak = std::max (truePeak, blockPeak);
    if (followsShortTerm)
        readShortTermPieces (count);
    return blockPeak;
}

// Each 300 ms as it completes (to within the block that completes it); the short-term
// loudness is the mean of the last ten pieces' energies, BS.1770's loudness of that mean.
void LoudnessMeter::readShortTermPieces (int count)
{
    sincePiece += count;
    if (sincePiece < pieceLength)
        return;
    // Keeps the overshoot so that the pieces don't drift: at 48 kHz, fifteen blocks of 1024 make
    // 15360 samples, one piece and 960 towards the next.
    sincePiece %= pieceLength;
    double lufs = -HUGE_VAL;
    ebur128_loudness_window (state->meter, 300, &lufs);
    // Undoes the loudness formula to get an energy that can be averaged: -23 LUFS gives
    // 10^-2.2309, about 0.0059. Silence reads as minus infinity and counts as 0. The eleventh
    // piece overwrites the first.
    pieceEnergies[pieces % 10] = std::isfinite (lufs) ? std::pow (10.0, (lufs + 0.691) / 10.0) : 0.0;
    ++pieces;
    double sum = 0.0;
    for (double e : pieceEnergies)
        sum += e;
    const double mean = sum / (double) std::min (pieces, 10);
    shortTerm = pieces >= 1 && mean > 0.0 ? -0.691 + 10.0 * std::log10 (mean) : -HUGE_VAL;
}

double LoudnessMeter::shortTermNowLufs() const noexcept
{
    double lufs = -HUGE_VAL;
    if (isValid() && reading == Reading::everything
        && ebur128_loudness_shortterm (state->meter, &lufs) == EBUR128_SUCCESS)
        return lufs;
    return -HUGE_VAL;
}

LoudnessFigures LoudnessMeter::figures() const
{
    auto f = levels();
    if (isValid() && reading == Reading::everything)
        if (double v = 0.0; ebur128_loudness_range (state->meter, &v) == EBUR128_SUCCESS)
            f.rangeLu = v;
    return f;
}

LoudnessFigures LoudnessMeter::levels() const
{
    LoudnessFigures f;
    if (! isValid())
        return f;
    auto* meter = state->meter;
    double v = 0.0;
    if (ebur128_loudness_global (meter, &v) == EBUR128_SUCCESS)
        f.integratedLufs = v;
    if (reading == Reading::loudnessOnly)
        return f;
    double samplePeak = 0.0;
    for (int ch = 0; ch < numChannels; ++ch)
        if (ebur128_sample_peak (meter, (unsigned) ch, &v) == EBUR128_SUCCESS)
            samplePeak = std::max (samplePeak, v);
    // The larger of the two, so that the true peak is never shown below the sample peak: 0.97
    // against 1.0 gives 0 dB.
    f.truePeakDb = levelDb (std::max ((double) truePeak, samplePeak));
    f.samplePeakDb = levelDb (samplePeak);
    return f;
}

TruePeakMeter::TruePeakMeter (int channels, double sampleRate) : numChannels (channels)
{
    interSample.prepare (channels, sampleRate);
}

TruePeakMeter::~TruePeakMeter() = default;

bool TruePeakMeter::isValid() const noexcept
{
    return numChannels > 0;
}

double TruePeakMeter::add (const float* const* samples, int n)
{
    return n > 0 ? (double) interSample.process (samples, numChannels, n) : 0.0;
}

} // namespace vt
