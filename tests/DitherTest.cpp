#include "AudibleAliasing.h"
#include "RenderToolRig.h"

#include <algorithm>

namespace
{
constexpr int kRate = 48000;

// How far the strongest of harmonics 2 ... 9 of a 1 kHz tone stands above the median bin of
// the noise around them, in dB, from one second.
double harmonicsAboveNoiseDb (const float* samples)
{
    const auto power = reference::powerSpectrum (samples, kRate);
    std::vector<double> noise;
    for (int bin = 1500; bin < 10500; ++bin)
        if (bin % 1000 != 0)
            noise.push_back (power[(size_t) bin]);
    std::nth_element (noise.begin(), noise.begin() + (long) noise.size() / 2, noise.end());
    const double median = noise[noise.size() / 2];
    double strongest = 0.0;
    for (int h = 2; h <= 9; ++h)
        strongest = std::max (strongest, power[(size_t) (1000 * h)]);
    return 10.0 * std::log10 (strongest / median);
}

struct Dither : RenderTool
{
    // The file as written, rendered from `input` bypassed (the input itself, aligned).
    juce::AudioBuffer<float> written16 (const juce::AudioBuffer<float>& input)
    {
        writeAudio (dir.getChildFile ("quiet.wav"), input, kRate, juce::WavAudioFormat(), 32);
        const auto r = runTool ({ path ("quiet.wav"), path ("out.wav"), "bypass=Bypass", "--bits", "16" });
        EXPECT_EQ (r.exitCode, 0) << r.output;
        int bits = 0;
        auto audio = readAudio (dir.getChildFile ("out.wav"), nullptr, &bits);
        EXPECT_EQ (bits, 16);
        return audio;
    }
};
} // namespace

// A -90 dBFS tone (about one 16-bit step) written to 16 bits: rounded alone, its error is a
// distortion, harmonics far above the noise; with the TPDF dither, no harmonic stands out of
// the noise floor.
TEST_F (Dither, QuietTonesKeepNoHarmonicsAtSixteenBits)
{
    const float amplitude = juce::Decibels::decibelsToGain (-90.0f);
    juce::AudioBuffer<float> tone (1, kRate * 2);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, amplitude * (float) std::sin (2.0 * M_PI * 1000.0 * i / kRate));

    // What rounding alone does, as the yardstick that this measure sees distortion.
    juce::AudioBuffer<float> rounded (1, kRate);
    for (int i = 0; i < kRate; ++i)
        rounded.setSample (0, i, (float) (std::lrint (tone.getSample (0, kRate / 2 + i) * 32768.0) / 32768.0));
    EXPECT_GT (harmonicsAboveNoiseDb (rounded.getReadPointer (0)), 40.0);

    const auto dithered = written16 (tone);
    ASSERT_EQ (dithered.getNumSamples(), tone.getNumSamples());
    EXPECT_LT (harmonicsAboveNoiseDb (dithered.getReadPointer (0) + kRate / 2), 13.0);
    // The tone itself is still there, at its level.
    const auto power = reference::powerSpectrum (dithered.getReadPointer (0) + kRate / 2, kRate);
    EXPECT_NEAR (10.0 * std::log10 (power[1000]) - 20.0 * std::log10 (amplitude * kRate / 2.0), 0.0, 0.5);
}

// Digital silence with the dither: the noise of TPDF dither and rounding, a quarter of a step
// squared (-96.3 dBFS rms at 16 bits), within 0.5 dB; and the same bytes at every render.
TEST_F (Dither, SilenceHasTheTheoreticalNoiseFloorAndRendersAlike)
{
    juce::AudioBuffer<float> silence (2, kRate * 2);
    silence.clear();
    const auto first = written16 (silence);
    double sum = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < first.getNumSamples(); ++i)
            sum += (double) first.getSample (ch, i) * first.getSample (ch, i);
    const double rmsDb = 10.0 * std::log10 (sum / (2.0 * first.getNumSamples()));
    EXPECT_NEAR (rmsDb, 20.0 * std::log10 (0.5 / 32768.0), 0.5);

    const auto second = written16 (silence);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < first.getNumSamples(); ++i)
            ASSERT_EQ (first.getSample (ch, i), second.getSample (ch, i)) << i;
}

TEST_F (Dither, BitsAreReportedAndBadChoicesRefused)
{
    auto r = runTool ({ demo.getFullPathName(), path ("o.wav"), "--bits", "16", "--json" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    const auto json = jsonOf (r.output);
    EXPECT_EQ ((int) json["bits"], 16);
    EXPECT_EQ (json["dither"].toString(), "TPDF");
    EXPECT_EQ (json["format"].toString(), "WAV");
    EXPECT_EQ ((double) json["rate"], 48000.0);

    r = runTool ({ demo.getFullPathName(), path ("o.wav") });
    EXPECT_TRUE (r.output.contains ("written:            WAV, 48 kHz, 24-bit, rounded")) << r.output;

    for (const auto& bad : { juce::StringArray { "--bits", "8" }, juce::StringArray { "--bits", "16", "--float" } })
    {
        juce::StringArray args { demo.getFullPathName(), path ("bad.wav") };
        args.addArray (bad);
        r = runTool (args);
        EXPECT_EQ (r.exitCode, 1);
        const auto lines = juce::StringArray::fromLines (r.output.trim());
        EXPECT_TRUE (lines[lines.size() - 1].startsWith ("vt-clipper-render: ")) << r.output;
        EXPECT_FALSE (dir.getChildFile ("bad.wav").exists());
    }
}

// A sample's dither follows its place in the file, not the blocks the audio passed through:
// the same render in other block sizes, or through a rate conversion that hands on its
// output in pieces of its own, writes the same bytes.
TEST_F (Dither, OtherBlockSizesWriteTheSameBytes)
{
    writeAudio (dir.getChildFile ("short.wav"), vt::makeDemoSignal (kRate, 1.0), kRate, juce::WavAudioFormat());
    for (const juce::StringArray& extra : { juce::StringArray {}, juce::StringArray { "--rate", "44100" } })
    {
        SCOPED_TRACE (extra.joinIntoString (" "));
        juce::MemoryBlock bytes[2];
        int n = 0;
        for (const char* block : { "512", "7" })
        {
            juce::StringArray args { path ("short.wav"), path ("out.wav"), "drive=6", "--bits", "16", "--block", block };
            args.addArray (extra);
            const auto r = runTool (args);
            ASSERT_EQ (r.exitCode, 0) << r.output;
            ASSERT_TRUE (dir.getChildFile ("out.wav").loadFileAsData (bytes[n++]));
        }
        EXPECT_TRUE (bytes[0] == bytes[1]);
    }
}
