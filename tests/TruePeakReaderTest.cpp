// The close true-peak reading that measures codecs' decodes: what a 16x reconstruction reads,
// on the signals whose peaks a BS.1770 meter misreads, in any block size, vector or plain.
#include "ClippedSong.h"
#include "TruePeakReference.h"
#include "vt/dsp/LongInterpolator.h"
#include "vt/dsp/TruePeakReader.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Bursts a few milliseconds long of a tone near the Nyquist rate, each at another phase: a
// codec's noise at a drum hit looks like this.
juce::AudioBuffer<float> bursts (double rate, double hz)
{
    juce::AudioBuffer<float> b (2, (int) rate / 2);
    b.clear();
    const int length = (int) (0.004 * rate);
    for (int k = 0; k < 20; ++k)
    {
        const int start = 500 + k * (b.getNumSamples() - 1000) / 20;
        for (int i = 0; i < length; ++i)
        {
            const double window = std::sin (M_PI * i / length);
            for (int ch = 0; ch < 2; ++ch)
                b.setSample (ch, start + i,
                             (float) (0.8 * window * std::sin (2.0 * M_PI * hz * i / rate + 0.37 * k + 1.1 * ch)));
        }
    }
    return b;
}

struct Read
{
    float peak = 0.0f;
    juce::int64 at = -1;
};

Read readAll (const juce::AudioBuffer<float>& audio, int block, bool vectorised, float floor = 0.0f)
{
    vt::TruePeakReader reader;
    reader.vectorised = vectorised;
    reader.prepare (audio.getNumChannels());
    Read read;
    auto note = [&] (vt::TruePeakReader::Reading r, juce::int64 first)
    {
        if (r.peak > read.peak)
            read = { r.peak, first + r.at };
    };
    juce::int64 pos = 0;
    for (; pos < audio.getNumSamples(); pos += block)
    {
        const int n = (int) std::min<juce::int64> (block, audio.getNumSamples() - pos);
        const float* s[2] { audio.getReadPointer (0, (int) pos),
                            audio.getReadPointer (audio.getNumChannels() - 1, (int) pos) };
        note (reader.process (s, n, floor), pos);
    }
    note (reader.finish (floor), audio.getNumSamples());
    return read;
}

double db (double gain)
{
    return 20.0 * std::log10 (gain);
}
} // namespace

TEST (TruePeakReader, ReadsWhatASixteenTimesReconstructionReads)
{
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> audio;
    };
    const Case cases[] { { "bursts at 19 kHz, 44.1 kHz", bursts (44100.0, 19000.0) },
                         { "bursts at 16.5 kHz, 44.1 kHz", bursts (44100.0, 16500.0) },
                         { "bursts at 11 kHz, 48 kHz", bursts (48000.0, 11000.0) },
                         { "bursts at 21 kHz, 48 kHz", bursts (48000.0, 21000.0) },
                         { "clipped song", clippedSong (44100.0, 2.0) } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const double reference = reference::truePeak16xDb (c.audio);
        for (const bool vectorised : { true, false })
            for (const int block : { 1, 256, 4096 })
                EXPECT_NEAR (db (readAll (c.audio, block, vectorised).peak), reference, 0.05)
                    << block << " " << vectorised;
        // A floor under the peak leaves the reading as it is, to the bit.
        const auto full = readAll (c.audio, 256, true);
        const auto floored = readAll (c.audio, 256, true, full.peak * 0.8f);
        EXPECT_EQ (floored.peak, full.peak);
        EXPECT_EQ (floored.at, full.at);
    }
}

// Each reading names the sample it was read at, whatever the blocks, and the last samples are
// read when the stream finishes.
TEST (TruePeakReader, SaysWhereThePeakIs)
{
    for (const juce::int64 at : { 0, 700, 4999 })
    {
        juce::AudioBuffer<float> audio (1, 5000);
        audio.clear();
        audio.setSample (0, (int) at, -0.5f);
        for (const int block : { 1, 100, 5000 })
        {
            const auto read = readAll (audio, block, true);
            EXPECT_EQ (read.at, at) << block;
            EXPECT_NEAR (read.peak, 0.5f, 1e-4f);
        }
    }
}

// The reader interpolates a run of samples in one go: each window's three points are, bit for
// bit, what the interpolator gives for that window alone, eight wide (where the processor has
// AVX) and four wide, over runs that are not a whole number of the windows that go side by side.
TEST (TruePeakReader, ARunOfWindowsIsEachWindowReadAlone)
{
    const vt::LongInterpolator interpolator;
    constexpr int taps = vt::LongInterpolator::kTaps;
    juce::Random random (7);
    std::vector<float> signal (taps + 200);
    for (auto& v : signal)
        v = random.nextFloat() * 2.0f - 1.0f;
    for (const bool wide : { true, false })
        for (const int n : { 1, 3, 4, 37, 200 })
        {
            SCOPED_TRACE (juce::String (n) + (wide ? " eight wide" : " four wide"));
            const auto run = std::make_unique<float[][3]> ((size_t) n);
            interpolator.betweenRun (signal.data(), n, run.get(), wide);
            for (int j = 0; j < n; ++j)
            {
                float alone[3];
                interpolator.between (signal.data() + j, nullptr, alone, nullptr, true, wide);
                for (int p = 0; p < 3; ++p)
                    ASSERT_EQ (run[(size_t) j][p], alone[p]) << j << " " << p;
            }
        }
}
