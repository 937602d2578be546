#include "RenderToolRig.h"
#include "TruePeakReference.h"
#include "tools/DemoSignal.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <limits>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

TEST_F (RenderTool, BypassedRenderIsTheInputAlignedSampleForSample)
{
    // A low tone and one at 15 kHz, where a misaligned or allpass-delayed output would show.
    juce::AudioBuffer<float> tones (2, 48000);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 48000; ++i)
            tones.setSample (ch, i,
                             0.3f * (float) std::sin (2 * M_PI * 110.0 * i / 48000.0 + ch)
                                 + 0.5f * (float) std::sin (2 * M_PI * 15000.0 * i / 48000.0));
    writeAudio (dir.getChildFile ("tones.wav"), tones, 48000.0, juce::WavAudioFormat());

    for (const bool asFloat : { false, true })
    {
        juce::StringArray args { path ("tones.wav"), path ("out.wav"), "bypass=Bypass", "drive=12" };
        if (asFloat)
            args.add ("--float");
        const auto r = runTool (args);
        ASSERT_EQ (r.exitCode, 0) << r.output;

        double rate = 0;
        int bits = 0;
        const auto in = readAudio (dir.getChildFile ("tones.wav"));
        const auto out = readAudio (dir.getChildFile ("out.wav"), &rate, &bits);
        ASSERT_EQ (out.getNumChannels(), 2);
        ASSERT_EQ (out.getNumSamples(), in.getNumSamples());
        EXPECT_EQ (rate, 48000.0);
        EXPECT_EQ (bits, asFloat ? 32 : 24);

        // Same length and no shift: sample i of the output is sample i of the input, bit for
        // bit, from the first sample to the last.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < in.getNumSamples(); ++i)
                ASSERT_EQ (out.getSample (ch, i), in.getSample (ch, i)) << ch << " " << i;
    }
}

TEST_F (RenderTool, ClipsBelowTheCeilingAndReports)
{
    for (const char* mode : { "Full", "Multiband" })
    {
        const auto r = runTool ({ demo.getFullPathName(), path ("clipped.wav"), "drive=9", "ceiling=-3", "match=Off",
                                  juce::String ("mode=") + mode, "--float", "--json" });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        const auto json = jsonOf (r.output);
        EXPECT_EQ (json["mode"].toString(), mode);
        EXPECT_EQ ((int) json["channels"], 2);
        EXPECT_EQ ((int) json["latency_samples"] > 0, true);
        EXPECT_GT ((double) json["max_reduction_db"], 0.1);
        EXPECT_NEAR ((double) json["input_peak_dbfs"], juce::Decibels::gainToDecibels (0.98), 0.01);
        EXPECT_LE ((double) json["output_peak_dbfs"], -3.0 + 1e-4);
        EXPECT_GT ((double) json["speed_x_realtime"], 0.0);

        bool isFloat = false;
        const auto out = readAudio (dir.getChildFile ("clipped.wav"), nullptr, nullptr, &isFloat);
        EXPECT_TRUE (isFloat);
        EXPECT_LE (out.getMagnitude (0, 0, out.getNumSamples()), juce::Decibels::decibelsToGain (-3.0f) * 1.000001f);
    }
}

// The first demo shows Multiband mode as it works on a finished mix: every band group takes a
// few decibels. The drum loop's lone synthetic kick, at the drive the demo once used, takes
// the bands to their floor instead (the mode's own rule), which reads as 80 dB.
TEST_F (RenderTool, TheDemoSongShowsWhatMultibandDoesOnMusic)
{
    const auto song = dir.getChildFile ("song.wav");
    ASSERT_EQ (runTool ({ "--write-demo", song.getFullPathName(), "--song" }).exitCode, 0);
    double rate = 0;
    EXPECT_EQ (readAudio (song, &rate).getNumSamples(), 8 * 48000);
    EXPECT_EQ (rate, 48000.0);

    struct Case
    {
        const juce::File* input;
        const char* drive;
        double least, most;
    };
    for (const auto& c : { Case { &song, "drive=4", 3.0, 10.0 }, Case { &demo, "drive=6", 80.0, 80.0 } })
    {
        SCOPED_TRACE (c.input->getFileName());
        const auto r = runTool (
            { c.input->getFullPathName(), path ("out.wav"), "mode=Multiband", c.drive, "ceiling=-1", "--json" });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        const auto groups = jsonOf (r.output)["max_group_reduction_db"];
        ASSERT_EQ (groups.size(), 3);
        for (int g = 0; g < 3; ++g)
        {
            EXPECT_GE ((double) groups[g], c.least - 1e-3) << g;
            EXPECT_LE ((double) groups[g], c.most + 1e-3) << g;
        }
    }
}

TEST_F (RenderTool, ReadsMonoAndAiff)
{
    const auto stereo = readAudio (demo);
    juce::AudioBuffer<float> mono (1, 24000);
    mono.copyFrom (0, 0, stereo, 0, 0, 24000);
    writeAudio (dir.getChildFile ("mono.aiff"), mono, 44100.0, juce::AiffAudioFormat());

    const auto r = runTool ({ path ("mono.aiff"), path ("mono-out.wav"), "drive=6" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("1 channel, 44100 Hz")) << r.output;
    double rate = 0;
    const auto out = readAudio (dir.getChildFile ("mono-out.wav"), &rate);
    EXPECT_EQ (out.getNumChannels(), 1);
    EXPECT_EQ (out.getNumSamples(), 24000);
    EXPECT_EQ (rate, 44100.0);
}

TEST_F (RenderTool, BadInputFailsClearlyAndTouchesNothing)
{
    juce::AudioBuffer<float> three (3, 1000);
    three.clear();
    writeAudio (dir.getChildFile ("three.wav"), three, 48000.0, juce::WavAudioFormat());
    dir.getChildFile ("text.wav").replaceWithText ("not audio");

    struct Case
    {
        juce::StringArray args;
        const char* says;
    };
    const Case cases[] = {
        { { path ("missing.wav"), path ("out.wav") }, "no such file" },
        { { path ("text.wav"), path ("out.wav") }, "cannot read" },
        { { path ("three.wav"), path ("out.wav") }, "3 channels" },
        { { demo.getFullPathName(), path ("out.wav"), "punch=3" }, "valid parameters: bypass, mode, shape, drive" },
        { { demo.getFullPathName(), path ("out.wav"), "drive=19" }, "between 0 and 18 dB" },
        { { demo.getFullPathName(), path ("out.wav"), "ceiling=loud" }, "between -24 and 0 dB" },
        { { demo.getFullPathName(), path ("out.wav"), "mode=Half" }, "one of: Full, Multiband" },
        { { demo.getFullPathName(), path ("out.wav"), "--block", "0" }, "--block" },
        { { demo.getFullPathName(), path ("out.wav"), "--rate", "4000" },
          "--rate must be a whole number of Hz from 8000" },
        { { demo.getFullPathName(), path ("out.wav"), "--rate", "44.1k" }, "--rate must be" },
        { { demo.getFullPathName(), path ("out.flac"), "--float" }, "FLAC holds whole samples" },
        { { demo.getFullPathName(), path ("out.wav"), "--flac" }, "--flac goes with --out-dir" },
        { { demo.getFullPathName(), path ("out.wav"), "--song" }, "--song goes with --write-demo" },
        { { demo.getFullPathName(), demo.getFullPathName() }, "not the input" },
        { { demo.getFullPathName() }, "usage" },
    };

    juce::MemoryBlock before;
    demo.loadFileAsData (before);
    for (const auto& c : cases)
    {
        const auto r = runTool (c.args);
        EXPECT_NE (r.exitCode, 0) << c.says;
        EXPECT_TRUE (r.output.contains (c.says)) << r.output;
        EXPECT_FALSE (dir.getChildFile ("out.wav").exists()) << c.says;
        EXPECT_FALSE (dir.getChildFile ("out.flac").exists()) << c.says;
    }
    juce::MemoryBlock after;
    demo.loadFileAsData (after);
    EXPECT_EQ (before, after);

    // Nothing half-written is left behind.
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFiles), 3);
}

namespace
{
// Little-endian and big-endian writers for hand-made headers.
void le (juce::MemoryOutputStream& o, juce::uint32 v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        o.writeByte ((char) ((v >> (8 * i)) & 0xff));
}

void be (juce::MemoryOutputStream& o, juce::uint32 v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        o.writeByte ((char) ((v >> (8 * i)) & 0xff));
}

// A 16-bit PCM WAV whose header says what it is told, followed by `present` bytes of audio.
juce::MemoryBlock wavFile (int channels, juce::uint32 rate, juce::uint32 dataBytesClaimed, int present)
{
    juce::MemoryOutputStream o;
    o.write ("RIFF", 4);
    le (o, (juce::uint32) (36 + present), 4);
    o.write ("WAVEfmt ", 8);
    le (o, 16, 4);
    le (o, 1, 2); // PCM
    le (o, (juce::uint32) channels, 2);
    le (o, rate, 4);
    le (o, rate * (juce::uint32) channels * 2, 4);
    le (o, (juce::uint32) channels * 2, 2);
    le (o, 16, 2);
    o.write ("data", 4);
    le (o, dataBytesClaimed, 4);
    for (int i = 0; i < present; ++i)
        o.writeByte ((char) (i * 7));
    return o.getMemoryBlock();
}

// A 16-bit stereo 48 kHz AIFF with the given frame count and sound-data size.
juce::MemoryBlock aiffFile (juce::uint32 framesClaimed, juce::uint32 soundBytesClaimed, int present)
{
    juce::MemoryOutputStream o;
    o.write ("FORM", 4);
    be (o, (juce::uint32) (46 + present), 4);
    o.write ("AIFFCOMM", 8);
    be (o, 18, 4);
    be (o, 2, 2);
    be (o, framesClaimed, 4);
    be (o, 16, 2);
    const unsigned char rate48k[10] = { 0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 }; // 80-bit extended
    o.write (rate48k, 10);
    o.write ("SSND", 4);
    be (o, soundBytesClaimed + 8, 4);
    be (o, 0, 4); // offset
    be (o, 0, 4); // block size
    for (int i = 0; i < present; ++i)
        o.writeByte ((char) (i * 5));
    return o.getMemoryBlock();
}
} // namespace

// Damaged and hostile headers: one clear line, a non-zero exit, quickly, and nothing written.
TEST_F (RenderTool, HostileHeadersFailWithOneClearLine)
{
    juce::Random random (42);
    juce::MemoryBlock garbage (5000);
    random.fillBitsRandomly (garbage.getData(), garbage.getSize());

    struct Case
    {
        const char* what;
        const char* file;
        juce::MemoryBlock bytes;
        const char* says;
    };
    const Case cases[] = {
        { "truncated", "cut.wav", wavFile (2, 48000, 192000, 1000),
          "claims 48000 samples (192000 bytes of audio), but the file holds only 1044 bytes" },
        { "lying data size", "liar.wav", wavFile (2, 48000, 0x7ffffff0u, 35000), "damaged or truncated" },
        { "zero rate", "zero-rate.wav", wavFile (2, 0, 4000, 4000), "cannot read" },
        { "huge rate", "huge-rate.wav", wavFile (2, 2000000, 4000, 4000), "this tool works from 8 kHz to 768 kHz" },
        { "rate past 32 bits", "wild-rate.wav", wavFile (2, 4000000000u, 4000, 4000), "cannot read" },
        { "low rate", "low-rate.wav", wavFile (2, 4000, 4000, 4000), "sample rate is 4000 Hz" },
        { "many channels", "many.wav", wavFile (300, 48000, 6000, 6000), "300 channels" },
        { "huge channel count", "huge.wav", wavFile (65535, 48000, 4000, 4000), "impossible channel count" },
        { "damaged AIFF frame count", "frames.aiff", aiffFile (0x7fffffffu, 0x7ffffff0u, 2000),
          "damaged or truncated" },
        { "garbage", "noise.wav", garbage, "cannot read" },
        { "empty", "empty.wav", juce::MemoryBlock(), "cannot read" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto input = dir.getChildFile (c.file);
        ASSERT_TRUE (input.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        const auto started = juce::Time::getMillisecondCounter();
        const auto r = runTool ({ input.getFullPathName(), path ("out.wav") });
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 20000u);
        EXPECT_EQ (r.exitCode, 1);
        const auto lines = juce::StringArray::fromLines (r.output.trim());
        EXPECT_TRUE (lines[lines.size() - 1].startsWith ("vt-clipper-render: ")) << r.output;
        EXPECT_TRUE (r.output.contains (c.says)) << r.output;
        EXPECT_FALSE (dir.getChildFile ("out.wav").exists());
        input.deleteFile();
    }
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFiles), 1); // the demo, no temporary files
}

namespace
{
// Stereo 1 kHz (or other) sine segments, each at its own peak level in dBFS.
juce::AudioBuffer<float> toneSegments (std::initializer_list<std::pair<double, float>> secondsAndDb, double hz = 1000.0,
                                       double phase = 0.0)
{
    int total = 0;
    for (auto [seconds, db] : secondsAndDb)
        total += (int) (seconds * 48000.0);
    juce::AudioBuffer<float> b (2, total);
    int at = 0;
    for (auto [seconds, db] : secondsAndDb)
    {
        const float a = juce::Decibels::decibelsToGain (db);
        for (int i = 0; i < (int) (seconds * 48000.0); ++i, ++at)
            for (int ch = 0; ch < 2; ++ch)
                b.setSample (ch, at, a * (float) std::sin (2.0 * M_PI * hz * at / 48000.0 + phase));
    }
    return b;
}
} // namespace

// The EBU's test signals with their published values (Tech 3341 and 3342), measured on the
// input and, bypassed, on the output.
TEST_F (RenderTool, LoudnessAndTruePeakMatchTheEbuTestSignals)
{
    struct Case
    {
        const char* what;
        juce::AudioBuffer<float> audio;
        const char* key;
        double expected, tolerance;
    };
    const Case cases[] = {
        { "1 kHz at -23 dBFS reads -23 LUFS", toneSegments ({ { 20.0, -23.0f } }), "loudness_lufs", -23.0, 0.1 },
        { "1 kHz at -23 dBFS has no loudness range", toneSegments ({ { 20.0, -23.0f } }), "loudness_range_lu", 0.0,
          0.1 },
        { "20 s at -20, 20 s at -30: 10 LU of range", toneSegments ({ { 20.0, -20.0f }, { 20.0, -30.0f } }),
          "loudness_range_lu", 10.0, 1.0 },
        // A quarter of the rate at 45 degrees: every sample sits 3 dB below the peaks between them.
        { "fs/4 at -6 dBFS: true peak -6 dBTP", toneSegments ({ { 2.0, -6.0f } }, 12000.0, M_PI / 4), "true_peak_dbtp",
          -6.0, 0.3 },
        { "fs/4 at -6 dBFS: sample peak -9 dBFS", toneSegments ({ { 2.0, -6.0f } }, 12000.0, M_PI / 4), "peak_dbfs",
          -9.01, 0.05 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        writeAudio (dir.getChildFile ("ebu.wav"), c.audio, 48000.0, juce::WavAudioFormat());
        const auto r = runTool ({ path ("ebu.wav"), path ("ebu-out.wav"), "bypass=Bypass", "--float", "--json" });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        const auto json = jsonOf (r.output);
        EXPECT_NEAR ((double) json[juce::Identifier ("input_" + juce::String (c.key))], c.expected, c.tolerance)
            << r.output;
        EXPECT_NEAR ((double) json[juce::Identifier ("output_" + juce::String (c.key))], c.expected, c.tolerance)
            << r.output;
        dir.getChildFile ("ebu-out.wav").deleteFile();
    }

    // Silence has no loudness: null in JSON, "-inf" in the text summary.
    writeAudio (dir.getChildFile ("silence.wav"), toneSegments ({ { 1.0, -200.0f } }), 48000.0, juce::WavAudioFormat());
    const auto r = runTool ({ path ("silence.wav"), path ("silence-out.wav"), "--json" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    const auto json = jsonOf (r.output);
    EXPECT_TRUE (json["output_loudness_lufs"].isVoid()) << r.output;
    const auto text = runTool ({ path ("silence.wav"), path ("silence-out2.wav") });
    EXPECT_TRUE (text.output.contains ("-inf LUFS")) << text.output;
}

// Several inputs into one folder: a file that fails does not stop the others, and the exit
// status says that one failed.
TEST_F (RenderTool, BatchRendersEachFileAndReportsFailures)
{
    const auto stereo = readAudio (demo);
    juce::AudioBuffer<float> part (2, 48000);
    for (int k = 0; k < 2; ++k)
    {
        for (int ch = 0; ch < 2; ++ch)
            part.copyFrom (ch, 0, stereo, ch, k * 48000, 48000);
        writeAudio (dir.getChildFile ("part" + juce::String (k) + ".wav"), part, 48000.0, juce::WavAudioFormat());
    }
    dir.getChildFile ("broken.wav").replaceWithText ("not audio");
    const auto out = dir.getChildFile ("clipped");

    const auto r = runTool ({ path ("part0.wav"), path ("broken.wav"), path ("part1.wav"), "--out-dir",
                              out.getFullPathName(), "drive=6", "--jobs", "2" });
    EXPECT_EQ (r.exitCode, 1) << r.output;
    EXPECT_TRUE (r.output.contains ("done    part0.wav -> " + out.getChildFile ("part0.wav").getFullPathName()))
        << r.output;
    EXPECT_TRUE (r.output.contains ("FAILED  broken.wav: cannot read")) << r.output;
    EXPECT_TRUE (r.output.contains ("2 of 3 files rendered")) << r.output;
    EXPECT_FALSE (r.output.contains ("\r")); // no progress when the output is not a terminal
    for (const char* name : { "part0.wav", "part1.wav" })
    {
        const auto rendered = readAudio (out.getChildFile (name));
        EXPECT_EQ (rendered.getNumSamples(), 48000) << name;
    }
    EXPECT_FALSE (out.getChildFile ("broken.wav").exists());
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFiles), 2); // no temporary files left

    // The final table has one row per input, in the order given.
    const auto table = r.output.fromLastOccurrenceOf ("  result", false, false);
    EXPECT_LT (table.indexOf ("part0.wav"), table.indexOf ("broken.wav"));
    EXPECT_LT (table.indexOf ("broken.wav"), table.indexOf ("part1.wav"));

    // --json: one object per input, the failed one with its error.
    const auto j = runTool ({ path ("part0.wav"), path ("broken.wav"), "--out-dir", out.getFullPathName(), "--json" });
    EXPECT_EQ (j.exitCode, 1);
    const auto all = juce::JSON::parse (j.output.fromFirstOccurrenceOf ("[", true, false));
    ASSERT_TRUE (all.isArray()) << j.output;
    ASSERT_EQ (all.size(), 2);
    EXPECT_TRUE (all[0]["output_loudness_lufs"].isDouble());
    EXPECT_TRUE (all[1]["error"].toString().contains ("cannot read"));

    // Two inputs of the same name would overwrite each other: refused before anything runs.
    dir.getChildFile ("sub").createDirectory();
    dir.getChildFile ("part0.wav").copyFileTo (dir.getChildFile ("sub/part0.wav"));
    const auto clash = runTool ({ path ("part0.wav"), path ("sub/part0.wav"), "--out-dir", path ("other") });
    EXPECT_EQ (clash.exitCode, 1);
    EXPECT_TRUE (clash.output.contains ("would be written to")) << clash.output;
    EXPECT_FALSE (dir.getChildFile ("other").exists());
}

namespace
{
bool sameBytes (const juce::File& a, const juce::MemoryBlock& expected)
{
    juce::MemoryBlock now;
    return a.loadFileAsData (now) && now == expected;
}
} // namespace

// However a path reaches the input (a linked folder, a hard link), the tool never writes over
// it: the input's bytes stay as they were and no output or temporary file appears.
TEST_F (RenderTool, NeverReplacesItsInputWhateverThePathSays)
{
    const auto music = dir.getChildFile ("music");
    music.createDirectory();
    const auto song = music.getChildFile ("song.wav");
    ASSERT_TRUE (demo.copyFileTo (song));
    ASSERT_TRUE (music.createSymbolicLink (dir.getChildFile ("link"), true));
    ASSERT_EQ (::link (song.getFullPathName().toRawUTF8(), path ("hard.wav").toRawUTF8()), 0);
    ASSERT_TRUE (demo.copyFileTo (dir.getChildFile ("song.wav"))); // another file of the same name
    juce::MemoryBlock before;
    song.loadFileAsData (before);

    struct Case
    {
        const char* what;
        juce::StringArray args;
    };
    const Case cases[] = {
        { "through a linked folder", { song.getFullPathName(), path ("link/song.wav") } },
        { "a hard link", { song.getFullPathName(), path ("hard.wav") } },
        { "a relative detour", { song.getFullPathName(), path ("music/../link/./song.wav") } },
        { "a batch into a linked folder", { song.getFullPathName(), "--out-dir", path ("link") } },
        { "a batch whose output is another input",
          { path ("song.wav"), path ("hard.wav"), "--out-dir", music.getFullPathName() } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto r = runTool (c.args);
        EXPECT_EQ (r.exitCode, 1) << r.output;
        EXPECT_TRUE (r.output.contains ("input")) << r.output;
        EXPECT_TRUE (sameBytes (song, before));
        EXPECT_EQ (music.getNumberOfChildFiles (juce::File::findFiles), 1);
    }

    // A batch into the inputs' own folder is fine while no name collides.
    const auto other = music.getChildFile ("other.aiff");
    writeAudio (other, readAudio (demo), 48000.0, juce::AiffAudioFormat());
    const auto r = runTool ({ other.getFullPathName(), "--out-dir", music.getFullPathName() });
    EXPECT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (music.getChildFile ("other.wav").existsAsFile());
    EXPECT_TRUE (sameBytes (song, before));
}

// Numbers are read once, strictly: what the check accepts is what renders.
TEST_F (RenderTool, SettingsTakePlainDecimalNumbersOnly)
{
    for (const char* bad :
         { "drive=0x6", "drive=6abc", "drive=inf", "drive=nan", "drive=1e", "drive=.", "drive=6 6", "drive=" })
    {
        const auto r = runTool ({ demo.getFullPathName(), path ("out.wav"), bad });
        EXPECT_EQ (r.exitCode, 1) << bad;
        EXPECT_TRUE (r.output.contains ("needs a number between 0 and 18 dB")) << bad << ": " << r.output;
        EXPECT_FALSE (dir.getChildFile ("out.wav").exists()) << bad;
    }
    // 1e1 is 10 dB, not 1: the same number as drive=10 gives the same reduction.
    auto reduction = [this] (const char* setting)
    {
        const auto r = runTool ({ demo.getFullPathName(), path ("out.wav"), setting, "--json" });
        EXPECT_EQ (r.exitCode, 0) << r.output;
        return (double) jsonOf (r.output)["max_reduction_db"];
    };
    EXPECT_EQ (reduction ("drive=1e1"), reduction ("drive=10"));
    EXPECT_GT (reduction ("drive=+10."), 1.0);
}

// A float file can hold NaN or infinity. Rendering it would corrupt the loudness figures and
// hide the fault, so the tool names the first bad sample and writes nothing.
TEST_F (RenderTool, RefusesFilesWithNonFiniteSamples)
{
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity() })
    {
        auto audio = toneSegments ({ { 2.0, -23.0f }, { 2.0, -10.0f } });
        audio.setSample (1, 70000, bad);
        const auto input = dir.getChildFile ("bad.wav");
        writeAudio (input, audio, 48000.0, juce::WavAudioFormat(), 32);
        const auto r = runTool ({ input.getFullPathName(), path ("out.wav") });
        EXPECT_EQ (r.exitCode, 1);
        EXPECT_TRUE (r.output.contains ("not a finite number (NaN or infinity) at sample 70000 (1.458 s)")) << r.output;
        EXPECT_FALSE (dir.getChildFile ("out.wav").exists());
        EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFiles), 2); // no temporary file
    }

    // An absurd but finite level is limited by the processor and reported, not refused.
    auto huge = toneSegments ({ { 1.0, -10.0f } });
    huge.setSample (0, 1000, 1.0e6f);
    const auto input = dir.getChildFile ("huge.wav");
    writeAudio (input, huge, 48000.0, juce::WavAudioFormat(), 32);
    const auto r = runTool ({ input.getFullPathName(), path ("out.wav"), "--json" });
    EXPECT_EQ (r.exitCode, 0) << r.output;
    EXPECT_EQ ((int) jsonOf (r.output)["repaired_input_samples"], 1);
}

// A comment or marker chunk whose count runs past its chunk is refused at once, before the
// format reader walks (and allocates for) what is not there.
TEST_F (RenderTool, RefusesAiffChunksThatClaimMoreThanTheyHold)
{
    auto withChunk = [] (const char* id, juce::uint32 length, std::initializer_list<int> body)
    {
        auto sound = aiffFile (1000, 4000, 4000);
        juce::MemoryOutputStream o;
        o.write (sound.getData(), sound.getSize());
        o.write (id, 4);
        be (o, length, 4);
        for (int b : body)
            o.writeByte ((char) b);
        for (int i = 0; i < 20000; ++i)
            o.writeByte ((char) (i * 13));
        auto bytes = o.getMemoryBlock();
        const auto form = (juce::uint32) bytes.getSize() - 8;
        for (int i = 0; i < 4; ++i)
            bytes[4 + i] = (char) (form >> (8 * (3 - i)));
        return bytes;
    };
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        const char* says;
    };
    const Case cases[] = {
        { "comment count 0xffff", withChunk ("COMT", 20, { 0xff, 0xff }),
          "COMT chunk claims 65535 comments in 20 bytes" },
        { "comment count in a huge chunk", withChunk ("COMT", 0xffffffffu, { 0xff, 0xff }),
          "COMT chunk claims 65535 comments" },
        { "marker count 0xffff", withChunk ("MARK", 12, { 0xff, 0xff }), "MARK chunk claims 65535 markers" },
        { "instrument chunk past the end", withChunk ("INST", 0xfffffff0u, {}), "INST chunk claims 4294967280 bytes" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto input = dir.getChildFile ("damaged.aiff");
        ASSERT_TRUE (input.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        const auto r = runTool ({ input.getFullPathName(), path ("out.wav") });
        EXPECT_EQ (r.exitCode, 1);
        EXPECT_TRUE (r.output.contains (c.says)) << r.output;
        EXPECT_FALSE (dir.getChildFile ("out.wav").exists());
    }

    // A sound comment chunk still reads.
    const auto input = dir.getChildFile ("commented.aiff");
    const auto bytes = withChunk ("COMT", 14, { 0, 1, 0, 0, 0, 0, 0, 0, 0, 4, 'n', 'o', 't', 'e' });
    ASSERT_TRUE (input.replaceWithData (bytes.getData(), bytes.getSize()));
    const auto r = runTool ({ input.getFullPathName(), path ("out.wav") });
    EXPECT_EQ (r.exitCode, 0) << r.output;
}

namespace
{
int temporaryFilesIn (const juce::File& folder)
{
    int count = 0;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false))
        count += f.getFileName().contains ("_temp") ? 1 : 0;
    return count;
}
} // namespace

// Interrupted while rendering, the tool deletes the temporary files it was writing and exits
// with 128 + the signal: 130 for Ctrl-C, 143 for a plain kill.
TEST_F (RenderTool, InterruptedRendersLeaveNoTemporaryFiles)
{
    // Long enough to be still rendering when the signal comes.
    const auto longFile = dir.getChildFile ("long.wav");
    writeAudio (longFile, randomNoise (2, 48000 * 120), 48000.0, juce::WavAudioFormat());
    ASSERT_TRUE (longFile.copyFileTo (dir.getChildFile ("long2.wav")));

    struct Case
    {
        const char* what;
        int signal;
        juce::StringArray args;
        int temporaries;
    };
    const auto out = dir.getChildFile ("out");
    const Case cases[] = {
        { "Ctrl-C, one file",
          SIGINT,
          { longFile.getFullPathName(), out.getChildFile ("one.wav").getFullPathName() },
          1 },
        { "kill, one file", SIGTERM, { longFile.getFullPathName(), out.getChildFile ("one.wav").getFullPathName() }, 1 },
        { "Ctrl-C, a batch",
          SIGINT,
          { longFile.getFullPathName(), path ("long2.wav"), "--out-dir", out.getFullPathName(), "--jobs", "2" },
          2 },
        { "kill, one file and its codecs' decodes",
          SIGTERM,
          { longFile.getFullPathName(), out.getChildFile ("one.wav").getFullPathName(), "--codec-check",
            "opus-96,mp3-128", "--write-decodes", out.getFullPathName() },
          3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        out.createDirectory();
        const pid_t pid = startTool (c.args);
        ASSERT_GT (pid, 0);
        const auto started = juce::Time::getMillisecondCounter();
        while (temporaryFilesIn (out) < c.temporaries && juce::Time::getMillisecondCounter() - started < 30000)
            juce::Thread::sleep (1);
        ASSERT_EQ (temporaryFilesIn (out), c.temporaries);
        kill (pid, c.signal);

        int status = 0;
        ASSERT_EQ (waitpid (pid, &status, 0), pid);
        ASSERT_TRUE (WIFEXITED (status));
        EXPECT_EQ (WEXITSTATUS (status), 128 + c.signal);
        EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFiles), 0);
        out.deleteRecursively();
    }

    // A broken pipe is no reason to stop: the render goes on, finishes, says so and leaves
    // only its output (a shorter file, which it renders to the end).
    const auto shorter = dir.getChildFile ("shorter.wav");
    writeAudio (shorter, randomNoise (2, 48000 * 20), 48000.0, juce::WavAudioFormat());
    out.createDirectory();
    const pid_t pid = startTool ({ shorter.getFullPathName(), out.getChildFile ("one.wav").getFullPathName() });
    ASSERT_GT (pid, 0);
    const auto started = juce::Time::getMillisecondCounter();
    while (temporaryFilesIn (out) < 1 && juce::Time::getMillisecondCounter() - started < 30000)
        juce::Thread::sleep (1);
    ASSERT_EQ (temporaryFilesIn (out), 1);
    kill (pid, SIGPIPE);
    int status = 0;
    ASSERT_EQ (waitpid (pid, &status, 0), pid);
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0);
    EXPECT_EQ (temporaryFilesIn (out), 0);
    EXPECT_TRUE (out.getChildFile ("one.wav").existsAsFile());
}

// A batch interrupted part-way and run again with --skip-existing renders only what it had not
// finished: the outputs that were there stay as they were, and every output is what an
// uninterrupted run writes, byte for byte.
TEST_F (RenderTool, ABatchRunAgainRendersOnlyWhatIsMissing)
{
    juce::StringArray inputs;
    for (const auto* name : { "a.wav", "b.wav", "c.wav" })
    {
        writeAudio (dir.getChildFile (name), vt::makeDemoSignal (48000.0, 12.0), 48000.0, juce::WavAudioFormat());
        inputs.add (path (name));
    }
    auto batch = [&] (const juce::File& out, bool skip)
    {
        auto args = inputs;
        args.addArray ({ "--out-dir", out.getFullPathName(), "--jobs", "1", "drive=9" });
        if (skip)
            args.add ("--skip-existing");
        return args;
    };

    const auto out = dir.getChildFile ("out");
    out.createDirectory();
    const pid_t pid = startTool (batch (out, false));
    ASSERT_GT (pid, 0);
    const auto started = juce::Time::getMillisecondCounter();
    while (! out.getChildFile ("a.wav").existsAsFile() && juce::Time::getMillisecondCounter() - started < 60000)
        juce::Thread::sleep (1);
    kill (pid, SIGINT);
    int status = 0;
    ASSERT_EQ (waitpid (pid, &status, 0), pid);
    ASSERT_TRUE (WIFEXITED (status));
    ASSERT_EQ (WEXITSTATUS (status), 130);
    const int finished = out.getNumberOfChildFiles (juce::File::findFiles);
    ASSERT_GE (finished, 1);
    ASSERT_LT (finished, 3);
    const auto firstTime = out.getChildFile ("a.wav").getLastModificationTime();

    const auto again = runTool (batch (out, true));
    ASSERT_EQ (again.exitCode, 0) << again.output;
    EXPECT_TRUE (
        again.output.contains ("skipped a.wav: " + out.getChildFile ("a.wav").getFullPathName() + " is there already"))
        << again.output;
    EXPECT_TRUE (again.output.contains ("done    c.wav")) << again.output;
    EXPECT_EQ (out.getChildFile ("a.wav").getLastModificationTime(), firstTime);

    const auto whole = dir.getChildFile ("whole");
    const auto uninterrupted = runTool (batch (whole, false));
    ASSERT_EQ (uninterrupted.exitCode, 0) << uninterrupted.output;
    for (const auto* name : { "a.wav", "b.wav", "c.wav" })
    {
        juce::MemoryBlock resumed, straight;
        ASSERT_TRUE (out.getChildFile (name).loadFileAsData (resumed)) << name;
        ASSERT_TRUE (whole.getChildFile (name).loadFileAsData (straight)) << name;
        EXPECT_TRUE (resumed == straight) << name;
    }

    // One file: skipped when there, with a line that says so.
    const auto one = runTool ({ inputs[0], out.getChildFile ("a.wav").getFullPathName(), "--skip-existing" });
    EXPECT_EQ (one.exitCode, 0);
    EXPECT_TRUE (one.output.contains ("skipped: " + out.getChildFile ("a.wav").getFullPathName())) << one.output;
}

// The README's catalogue command, with this machine as its one host: GNU parallel hands each
// master to the tool, which writes one JSON line per file; run again, it renders nothing and
// says so, one line per file.
TEST_F (RenderTool, ACatalogueRunsThroughGnuParallel)
{
    if (! juce::File ("/usr/bin/parallel").existsAsFile())
        GTEST_SKIP() << "GNU parallel is not installed (scripts/setup.sh installs it)";
    const auto masters = dir.getChildFile ("masters");
    masters.createDirectory();
    dir.getChildFile ("delivered").createDirectory();
    for (const auto* name : { "one.wav", "two.wav", "three.wav" })
        ASSERT_TRUE (demo.copyFileTo (masters.getChildFile (name)));

    const juce::String command = "cd '" + dir.getFullPathName()
                                 + "' && ls masters/*.wav | parallel --will-cite -S : --jobs 2 '"
                                 + vt::test::shellWords (VT_RENDER_COMMAND)
                                 + " {} delivered/{/} --skip-existing drive=6 ceiling=-1 --true-peak -1 --json'"
                                 + " >> catalogue.jsonl";
    for (int run = 0; run < 2; ++run)
    {
        juce::ChildProcess shell;
        ASSERT_TRUE (shell.start (juce::StringArray { "/bin/bash", "-c", command }));
        const auto said = shell.readAllProcessOutput();
        ASSERT_TRUE (shell.waitForProcessToFinish (120000));
        ASSERT_EQ (shell.getExitCode(), 0u) << said;
    }
    juce::StringArray lines;
    lines.addLines (dir.getChildFile ("catalogue.jsonl").loadFileAsString().trim());
    ASSERT_EQ (lines.size(), 6) << lines.joinIntoString ("\n");
    int rendered = 0, skipped = 0;
    for (const auto& line : lines)
    {
        const auto json = juce::JSON::parse (line);
        ASSERT_TRUE (json.isObject()) << line;
        if (json["skipped"])
            ++skipped;
        else
        {
            ++rendered;
            EXPECT_LE ((double) json["output_true_peak_dbtp"], -1.0) << line;
        }
    }
    EXPECT_EQ (rendered, 3);
    EXPECT_EQ (skipped, 3);
    for (const auto* name : { "one.wav", "two.wav", "three.wav" })
        EXPECT_TRUE (dir.getChildFile ("delivered").getChildFile (name).existsAsFile()) << name;
}

// The true-peak limit holds in the written file, after its conversion to 24 bits or float,
// read by libebur128 (as the tool reports it, from the samples it writes) and by a 16x
// reconstruction of the file read back; the output stays aligned with the input.
TEST_F (RenderTool, TruePeakLimitHoldsInTheWrittenFile)
{
    const double limits[] = { -1.0, -0.1, -6.0 };
    int which = 0;
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto input = dir.getChildFile ("demo-" + juce::String ((int) rate) + ".wav");
        writeAudio (input, vt::makeDemoSignal (rate, 1.5), rate, juce::WavAudioFormat());
        for (const bool asFloat : { false, true })
        {
            const double limit = limits[which % 3];
            const char* mode = which++ % 2 ? "Multiband" : "Full";
            SCOPED_TRACE (juce::String (rate) + (asFloat ? " float" : " 24-bit") + ", limit " + juce::String (limit)
                          + ", " + mode);
            juce::StringArray args { input.getFullPathName(), path ("limited.wav"), "drive=12",
                                     "ceiling=-0.1",          "match=Off",          juce::String ("mode=") + mode,
                                     "--true-peak",           juce::String (limit), "--json" };
            if (asFloat)
                args.add ("--float");
            const auto r = runTool (args);
            ASSERT_EQ (r.exitCode, 0) << r.output;
            const auto json = jsonOf (r.output);
            EXPECT_LE ((double) json["output_true_peak_dbtp"], limit);
            EXPECT_EQ ((double) json["true_peak_limit_dbtp"], limit);
            EXPECT_GT ((double) json["limiter_max_reduction_db"], 0.1);

            const auto out = readAudio (dir.getChildFile ("limited.wav"));
            EXPECT_EQ (out.getNumSamples(), (int) (rate * 1.5));
            EXPECT_LE (reference::truePeak16xDb (out), limit + 0.05);
        }
    }

    const auto text = runTool ({ path ("demo-48000.wav"), path ("limited.wav"), "drive=12", "--true-peak", "-1" });
    EXPECT_TRUE (text.output.contains ("true-peak limit:    -1.0 dBTP, largest limiter reduction ")) << text.output;
}

// Holding the true peak costs little loudness: on the demo clipped at drive 9 and ceiling -1,
// at most 0.3 LU against the same render without the limit.
TEST_F (RenderTool, TruePeakLimitCostsLittleLoudness)
{
    auto loudness = [this] (const juce::StringArray& extra)
    {
        juce::StringArray args { demo.getFullPathName(), path ("out.wav"), "drive=9",
                                 "ceiling=-1",           "match=Off",      "--json" };
        args.addArray (extra);
        const auto r = runTool (args);
        EXPECT_EQ (r.exitCode, 0) << r.output;
        return jsonOf (r.output);
    };
    const auto plain = loudness ({});
    const auto limitedRender = loudness ({ "--true-peak", "-1" });
    EXPECT_GT ((double) plain["output_true_peak_dbtp"], 1.0); // the clipper alone peaks well over
    EXPECT_LE ((double) limitedRender["output_true_peak_dbtp"], -1.0);
    EXPECT_LE ((double) plain["output_loudness_lufs"] - (double) limitedRender["output_loudness_lufs"], 0.3);
}

// A loudness target: the drive is found, the file lands within 0.1 LU of it with its true
// peak under -1 dBTP; a target out of reach is refused with the range that can be reached.
TEST_F (RenderTool, LoudnessTargetFindsTheDrive)
{
    const auto shortDemo = dir.getChildFile ("short.wav");
    writeAudio (shortDemo, vt::makeDemoSignal (48000.0, 2.0), 48000.0, juce::WavAudioFormat());
    for (double target : { -10.0, -8.0 })
    {
        SCOPED_TRACE (target);
        const auto r = runTool (
            { shortDemo.getFullPathName(), path ("loud.wav"), "--target-lufs", juce::String (target), "--json" });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        const auto json = jsonOf (r.output);
        EXPECT_NEAR ((double) json["output_loudness_lufs"], target, 0.1);
        EXPECT_LE ((double) json["output_true_peak_dbtp"], -1.0);
        EXPECT_EQ ((double) json["target_lufs"], target);
        EXPECT_GT ((double) json["chosen_drive_db"], 0.0);
        EXPECT_LE ((double) json["chosen_drive_db"], 18.0);
        // A first guess from the input's loudness, then one step along the clipping's loss.
        EXPECT_LE ((int) json["target_passes"], 2);

        // The drive reported is the drive used, a step of the parameter: a plain render with
        // it writes the same file.
        const double drive = json["chosen_drive_db"];
        EXPECT_NEAR (drive * 10.0, std::round (drive * 10.0), 1e-4);
        const auto again = runTool ({ shortDemo.getFullPathName(), path ("again.wav"),
                                      "drive=" + juce::String (drive, 1), "match=Off", "--true-peak", "-1" });
        ASSERT_EQ (again.exitCode, 0) << again.output;
        EXPECT_TRUE (dir.getChildFile ("again.wav").hasIdenticalContentTo (dir.getChildFile ("loud.wav")));
        dir.getChildFile ("again.wav").deleteFile();
    }

    // A batch: each file finds its own drive.
    auto quieter = vt::makeDemoSignal (48000.0, 2.0);
    quieter.applyGain (0.5f);
    writeAudio (dir.getChildFile ("quiet.wav"), quieter, 48000.0, juce::WavAudioFormat());
    const auto batch = runTool ({ shortDemo.getFullPathName(), path ("quiet.wav"), "--out-dir", path ("masters"),
                                  "--target-lufs", "-10", "--json" });
    ASSERT_EQ (batch.exitCode, 0) << batch.output;
    const auto all = juce::JSON::parse (batch.output.fromFirstOccurrenceOf ("[", true, false));
    ASSERT_EQ (all.size(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_NEAR ((double) all[i]["output_loudness_lufs"], -10.0, 0.1) << i;
    EXPECT_GT ((double) all[1]["chosen_drive_db"], (double) all[0]["chosen_drive_db"] + 3.0);
    dir.getChildFile ("masters").deleteRecursively();
    dir.getChildFile ("quiet.wav").deleteFile();

    dir.getChildFile ("loud.wav").deleteFile();
    const auto far = runTool ({ shortDemo.getFullPathName(), path ("loud.wav"), "--target-lufs", "-30" });
    EXPECT_EQ (far.exitCode, 1);
    EXPECT_TRUE (far.output.contains ("cannot reach -30.0 LUFS: this file reaches ")) << far.output;
    EXPECT_TRUE (far.output.contains (" LUFS with drive 0 ... 18 dB at ceiling -0.3 dB")) << far.output;
    EXPECT_FALSE (dir.getChildFile ("loud.wav").exists());
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFiles), 2); // no temporary files
}

TEST_F (RenderTool, DeliveryOptionsRefuseBadValues)
{
    struct Case
    {
        juce::StringArray extra;
        const char* says;
    };
    const Case cases[] = {
        { { "--true-peak", "3" }, "--true-peak must be a number from -20 to 0 dBTP (got '3')" },
        { { "--target-lufs", "abc" }, "--target-lufs must be a number from -40 to -3 LUFS (got 'abc')" },
        { { "--target-lufs" }, "--target-lufs needs a value" },
        { { "--target-lufs", "-10", "match=On" }, "--target-lufs works with match off" },
        { { "--target-lufs", "-10", "drive=6" }, "--target-lufs chooses the drive itself" },
        { { "--true-peak", "-1", "--release", "0" }, "--release must be a number from 1 to 2000 ms" },
    };
    for (const auto& c : cases)
    {
        juce::StringArray args { demo.getFullPathName(), path ("out.wav") };
        args.addArray (c.extra);
        const auto r = runTool (args);
        EXPECT_EQ (r.exitCode, 1) << c.says;
        EXPECT_TRUE (r.output.contains (c.says)) << r.output;
        EXPECT_FALSE (dir.getChildFile ("out.wav").exists());
    }
}
