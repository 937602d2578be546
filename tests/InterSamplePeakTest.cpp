// The vectorised true peak reads what libebur128 reads, on the EBU's test signals and on
// program material, at every rate band and in any block size.
#include "ClippedSong.h"
#include "tools/DemoSignal.h"
#include "vt/dsp/InterSamplePeak.h"

#include <ebur128.h>
#include <gtest/gtest.h>

namespace
{
// The right channel runs 0.3 radians ahead of the left, so the phase asked for is exact only in
// channel 0. At a quarter of the rate, 45 degrees and gain 0.5, the samples there are all about
// 0.354 in size while the wave between them reaches 0.5, some 3 dB more.
juce::AudioBuffer<float> sine (double rate, double seconds, double hz, double phase, float gain)
{
    juce::AudioBuffer<float> b (2, (int) (rate * seconds));
    for (int i = 0; i < b.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            b.setSample (ch, i, gain * (float) std::sin (2.0 * M_PI * hz * i / rate + phase + ch * 0.3));
    return b;
}

// One second within 0.7 of zero. The fixed seed gives the same samples on each run, and filling
// one channel after the other from one generator makes the two differ.
juce::AudioBuffer<float> noise (double rate)
{
    juce::Random random (11);
    juce::AudioBuffer<float> b (2, (int) rate);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (ch, i, 0.7f * (random.nextFloat() * 2.0f - 1.0f));
    return b;
}

// The reference reading: the louder channel's peak in dB. libebur128 takes interleaved frames and
// keeps the highest peak since it was set up, so one query after the whole signal is enough.
double libebur128TruePeakDb (const juce::AudioBuffer<float>& audio, double rate)
{
    auto* meter = ebur128_init (2, (unsigned long) rate, EBUR128_MODE_TRUE_PEAK);
    std::vector<float> interleaved ((size_t) audio.getNumSamples() * 2);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            interleaved[(size_t) (2 * i + ch)] = audio.getSample (ch, i);
    ebur128_add_frames_float (meter, interleaved.data(), (size_t) audio.getNumSamples());
    double peak = 0.0, v = 0.0;
    for (unsigned ch = 0; ch < 2; ++ch)
        if (ebur128_true_peak (meter, ch, &v) == EBUR128_SUCCESS)
            peak = std::max (peak, v);
    ebur128_destroy (&meter);
    return 20.0 * std::log10 (peak);
}

// Feeds one meter the signal in blocks and keeps the largest of the peaks returned. The meter is
// prepared once, ahead of the loop, so what it carries from block to block is part of the test.
double ownTruePeakDb (const juce::AudioBuffer<float>& audio, double rate, int block, bool vectorised)
{
    vt::InterSamplePeak meter;
    meter.vectorised = vectorised;
    meter.prepare (2, rate);
    float peak = 0.0f;
    for (int pos = 0; pos < audio.getNumSamples(); pos += block)
    {
        const float* from[2] { audio.getReadPointer (0, pos), audio.getReadPointer (1, pos) };
        // The last block may be short: 48000 samples in blocks of 5000 end with one of 3000.
        peak = std::max (peak, meter.process (from, 2, std::min (block, audio.getNumSamples() - pos)));
    }
    return 20.0 * std::log10 ((double) peak);
}
} // namespace

TEST (InterSamplePeak, ReadsWhatLibebur128ReadsWithinAHundredthOfADecibel)
{
    struct Case
    {
        const char* what;
        double rate;
        juce::AudioBuffer<float> audio;
    };
    const Case cases[] = {
        // EBU Tech 3341's true-peak signals: a quarter and a half of the rate at 45 degrees, and
        // tones near the top of the band whose peaks fall between the samples.
        { "fs/4 at 45 degrees, 48 kHz", 48000.0, sine (48000.0, 1.0, 12000.0, M_PI / 4, 0.5f) },
        { "fs/6 at 60 degrees, 48 kHz", 48000.0, sine (48000.0, 1.0, 8000.0, M_PI / 3, 0.5f) },
        { "19.9 kHz, 44.1 kHz", 44100.0, sine (44100.0, 1.0, 19900.0, 0.1, 0.9f) },
        { "997 Hz, 96 kHz (2x)", 96000.0, sine (96000.0, 1.0, 997.0, 0.7, 0.9f) },
        { "fs/4 at 45 degrees, 96 kHz (2x)", 96000.0, sine (96000.0, 1.0, 24000.0, M_PI / 4, 0.5f) },
        { "997 Hz, 192 kHz (the samples themselves)", 192000.0, sine (192000.0, 0.5, 997.0, 0.2, 0.9f) },
        { "clipped song, 44.1 kHz", 44100.0, clippedSong (44100.0, 3.0) },
        { "clipped song, 48 kHz", 48000.0, clippedSong (48000.0, 3.0) },
        { "clipped song, 96 kHz", 96000.0, clippedSong (96000.0, 3.0) },
        { "white noise, 48 kHz", 48000.0, noise (48000.0) },
    };
    for (const auto& c : cases)
    {
        // Read once per case, as it depends on neither the block size nor the path.
        const double reference = libebur128TruePeakDb (c.audio, c.rate);
        for (const bool vectorised : { true, false })
            for (const int block : { 1, 37, 512, 5000 })
                EXPECT_NEAR (ownTruePeakDb (c.audio, c.rate, block, vectorised), reference, 0.01)
                    << c.what << ", block " << block << (vectorised ? ", vectorised" : ", plain");
    }
    // The upsampling follows the rate as the reference meter's does.
    vt::InterSamplePeak meter;
    // Rates on both sides of each switch, on one meter, so each prepare has to replace the factor
    // before it.
    for (auto [rate, factor] :
         { std::pair { 44100.0, 4 }, { 95999.0, 4 }, { 96000.0, 2 }, { 191999.0, 2 }, { 192000.0, 1 } })
    {
        meter.prepare (1, rate);
        EXPECT_EQ (meter.upsampling(), factor) << rate;
    }
}
