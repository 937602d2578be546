#include "AudibleAliasing.h"
#include "RenderToolRig.h"
#include "TruePeakReference.h"

#include <iomanip>
#include <iostream>
#include <map>

namespace
{
constexpr int kRate = 48000;
const int kSines[] = { 2500, 5000, 9000 };

struct CleanRender : RenderTool
{
    // A -6 dBFS sine, 1.75 s, as a float file.
    juce::File sineFile (int hz)
    {
        auto file = dir.getChildFile ("sine" + juce::String (hz) + ".wav");
        if (! file.existsAsFile())
        {
            juce::AudioBuffer<float> s (1, kRate * 7 / 4);
            for (int i = 0; i < s.getNumSamples(); ++i)
                s.setSample (0, i, 0.5f * (float) std::sin (2.0 * M_PI * hz * i / kRate));
            writeAudio (file, s, kRate, juce::WavAudioFormat(), 32);
        }
        return file;
    }

    struct Measured
    {
        double aliasingDb, samplePeak, truePeakDb;
    };

    // Drive 12 dB into a -6 dB ceiling, soft 25 %, match off: the sine clipped hard, every cycle.
    Measured render (int hz, const juce::StringArray& extra, const char* mode = "Full")
    {
        const auto out = dir.getChildFile ("out.wav");
        juce::StringArray args { sineFile (hz).getFullPathName(),
                                 out.getFullPathName(),
                                 "drive=12",
                                 "ceiling=-6",
                                 "soft=25",
                                 "match=Off",
                                 juce::String ("mode=") + mode,
                                 "--float" };
        args.addArray (extra);
        const auto r = runTool (args);
        EXPECT_EQ (r.exitCode, 0) << r.output;
        const auto audio = readAudio (out);
        if (audio.getNumSamples() < kRate * 3 / 2)
            return { 0.0, 0.0, 0.0 };
        // One exact second after the gains have settled; the true peak away from the ends.
        return { reference::audibleAliasingDb (audio.getReadPointer (0) + kRate / 2, kRate, hz),
                 (double) audio.getMagnitude (0, audio.getNumSamples()), reference::truePeak16xDb (audio, 100) };
    }
};

const float kCeiling = juce::Decibels::decibelsToGain (-6.0f);

// What the tool said last (a Debug build greets with JUCE's version first).
juce::String lastLine (const juce::String& output)
{
    const auto lines = juce::StringArray::fromLines (output.trim());
    return lines[lines.size() - 1];
}

// A file's bytes as a 64-bit FNV-1a digest, in hex.
juce::String digestOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    juce::uint64 h = 14695981039346656037ull;
    for (size_t i = 0; i < bytes.getSize(); ++i)
        h = (h ^ (juce::uint8) bytes[i]) * 1099511628211ull;
    return juce::String::toHexString ((juce::int64) h).paddedLeft ('0', 16);
}
} // namespace

// The audible aliasing of a hard-clipped sine, render by render, against the goals: the
// look-ahead ceiling at 4x within 2 dB of the clamp taken out of the path altogether (mix
// 99.8 %), 16x and 32x below their bounds, no sample above the ceiling, and a true-peak limit
// that adds at most 3 dB and holds within 0.05 dB by a 16x reference. Prints the table.
TEST_F (CleanRender, AliasingFallsWithOversamplingAndTheCeilingHolds)
{
    struct Config
    {
        const char* name;
        juce::StringArray args;
        std::map<int, double> bound; // sine -> most aliasing allowed; empty: no goal
    };
    const std::vector<Config> configs {
        { "4x, clamp (the plug-in)", {}, {} },
        { "4x, mix 99.8 %", { "mix=99.8" }, {} },
        { "4x --clean-ceiling", { "--clean-ceiling" }, {} },
        { "8x", { "--oversampling", "8" }, {} },
        { "16x", { "--oversampling", "16" }, { { 2500, -90.0 }, { 5000, -80.0 }, { 9000, -65.0 } } },
        { "32x", { "--oversampling", "32" }, { { 2500, -100.0 }, { 5000, -95.0 }, { 9000, -85.0 } } },
    };

    std::map<std::string, std::map<int, Measured>> plain, limited;
    for (const auto& c : configs)
        for (const int hz : kSines)
        {
            SCOPED_TRACE (juce::String (c.name) + ", " + juce::String (hz) + " Hz");
            plain[c.name][hz] = render (hz, c.args);
            auto withLimit = c.args;
            withLimit.addArray ({ "--true-peak", "-6" });
            limited[c.name][hz] = render (hz, withLimit);
        }

    std::cout << "audible aliasing (dB re the fundamental), sample peak and true peak:\n";
    for (const auto& c : configs)
    {
        std::cout << std::left << std::setw (26) << c.name << std::right << std::fixed << std::setprecision (1);
        for (const int hz : kSines)
            std::cout << std::setw (8) << plain[c.name][hz].aliasingDb << " /" << std::setw (7)
                      << limited[c.name][hz].aliasingDb;
        std::cout << "   TP " << std::setprecision (2) << limited[c.name][5000].truePeakDb << " dBTP\n";
    }

    for (const auto& c : configs)
    {
        const bool clean = c.name != std::string ("4x, clamp (the plug-in)")
                           && c.name != std::string ("4x, mix 99.8 %");
        for (const int hz : kSines)
        {
            SCOPED_TRACE (juce::String (c.name) + ", " + juce::String (hz) + " Hz");
            const auto& p = plain[c.name][hz];
            const auto& l = limited[c.name][hz];
            if (c.bound.count (hz))
            {
                EXPECT_LE (p.aliasingDb, c.bound.at (hz));
            }
            if (! clean)
                continue;
            EXPECT_LE (p.samplePeak, kCeiling);
            EXPECT_LE (l.samplePeak, kCeiling);
            EXPECT_LE (l.aliasingDb, p.aliasingDb + 3.0);
            if (c.bound.count (hz))
            {
                EXPECT_LE (l.aliasingDb, c.bound.at (hz) + 3.0);
            }
            EXPECT_LE (l.truePeakDb, -6.0 + 0.05);
        }
    }
    for (const int hz : kSines)
        EXPECT_LE (plain["4x --clean-ceiling"][hz].aliasingDb, plain["4x, mix 99.8 %"][hz].aliasingDb + 2.0)
            << hz << " Hz";
}

// Multiband at 16x: each sine at least 20 dB cleaner than the plug-in's 4x.
TEST_F (CleanRender, MultibandIsCleanerAtSixteenTimes)
{
    for (const int hz : kSines)
    {
        SCOPED_TRACE (hz);
        const auto today = render (hz, {}, "Multiband");
        const auto clean = render (hz, { "--oversampling", "16" }, "Multiband");
        std::cout << "Multiband " << hz << " Hz: 4x " << today.aliasingDb << " dB, 16x " << clean.aliasingDb << " dB\n";
        EXPECT_LE (clean.aliasingDb, today.aliasingDb - 20.0);
        EXPECT_LE (clean.samplePeak, kCeiling);
    }
}

// The flags: the summary and the JSON say what was used; a factor the tool does not have is
// refused with one line and nothing written.
TEST_F (CleanRender, OversamplingIsReportedAndBadFactorsAreRefused)
{
    const auto out = dir.getChildFile ("o.wav");
    auto r = runTool ({ demo.getFullPathName(), out.getFullPathName(), "--oversampling", "16", "--json" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    const auto json = jsonOf (r.output);
    EXPECT_EQ ((int) json["oversampling"], 16);
    EXPECT_EQ (json["ceiling_held_by"].toString(), "look-ahead gain");
    EXPECT_LE ((double) json["output_peak_dbfs"], -0.3);

    r = runTool ({ demo.getFullPathName(), out.getFullPathName(), "--clean-ceiling" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("oversampling:       4x, ceiling held by a look-ahead gain")) << r.output;

    out.deleteFile();
    for (const auto* bad : { "5", "0", "64", "0x10", "16.0", "-4" })
    {
        r = runTool ({ demo.getFullPathName(), out.getFullPathName(), "--oversampling", bad });
        EXPECT_EQ (r.exitCode, 1);
        EXPECT_EQ (lastLine (r.output),
                   "vt-clipper-render: --oversampling must be 4, 8, 16 or 32 (got '" + juce::String (bad) + "')");
        EXPECT_FALSE (out.exists());
    }
    r = runTool ({ demo.getFullPathName(), out.getFullPathName(), "--oversampling" });
    EXPECT_EQ (r.exitCode, 1);
    EXPECT_EQ (lastLine (r.output), "vt-clipper-render: --oversampling needs a value");
}

// Renders without the new flags are what they were before oversampling became a choice, byte
// for byte: the plug-in's engine at 4x with its clamp, the true-peak limiter and the loudness
// search as they were, at three rates, mono and stereo. The digests are of files written by
// the tool before the change. They were taken again once, when the clip curve
// moved to the project's own tangent, which changed the last bits (at most -125.8 dBFS).
TEST_F (CleanRender, RendersWithoutTheNewFlagsAreAsBefore)
{
    // Deterministic material at other rates and channel counts.
    auto tonesAndNoise = [] (int channels, double rate)
    {
        juce::Random random (11);
        juce::AudioBuffer<float> b (channels, (int) (rate * 1.5));
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                b.setSample (ch, i,
                             0.6f * (float) std::sin (2.0 * M_PI * 220.0 * i / rate + ch)
                                 + 0.4f * (float) std::sin (2.0 * M_PI * 7000.0 * i / rate)
                                 + 0.3f * (random.nextFloat() - 0.5f));
        return b;
    };
    writeAudio (dir.getChildFile ("mono44.wav"), tonesAndNoise (1, 44100.0), 44100.0, juce::WavAudioFormat());
    writeAudio (dir.getChildFile ("stereo96.wav"), tonesAndNoise (2, 96000.0), 96000.0, juce::WavAudioFormat());

    struct Case
    {
        const char* input;
        juce::StringArray args;
        const char* digest;
    };
    const Case cases[] = {
        { "demo.wav", {}, "862946165ab62d9d" },
        { "demo.wav", { "drive=9", "ceiling=-1", "mode=Multiband", "match=Off", "--float" }, "a09307723f763b89" },
        { "demo.wav", { "drive=9", "ceiling=-1", "match=Off", "--true-peak", "-1", "--float" }, "b0eb44659c291ac7" },
        { "demo.wav", { "mode=Multiband", "--target-lufs", "-9" }, "eb97f1d713c0d7e2" },
        { "mono44.wav",
          { "drive=12", "soft=60", "shape=Triode", "mix=70", "out=-2", "--block", "100" },
          "4841aec4b58bb06e" },
        { "stereo96.wav", { "mode=Multiband", "low=40", "high=180", "drive=15", "--float" }, "46fbde458fca5dd2" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.input) + " " + c.args.joinIntoString (" "));
        const auto out = dir.getChildFile ("out.wav");
        out.deleteFile();
        juce::StringArray args { path (c.input), out.getFullPathName() };
        args.addArray (c.args);
        const auto r = runTool (args);
        ASSERT_EQ (r.exitCode, 0) << r.output;
        EXPECT_EQ (digestOf (out), juce::String (c.digest));
    }
}
