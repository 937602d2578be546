#include "tools/DemoSignal.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
struct Run
{
    int exitCode;
    juce::String output;
};

// Runs the built tool as a user would, and collects what it prints.
Run runTool (const juce::StringArray& args)
{
    juce::ChildProcess process;
    juce::StringArray command { VT_RENDER_TOOL };
    command.addArray (args);
    if (! process.start (command))
        return { -1, "could not start " VT_RENDER_TOOL };
    auto text = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    return { (int) process.getExitCode(), text };
}

juce::AudioBuffer<float> readAudio (const juce::File& file, double* rate = nullptr, int* bits = nullptr,
                                    bool* isFloat = nullptr)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&b, 0, b.getNumSamples(), 0, true, true);
    if (rate != nullptr)
        *rate = reader->sampleRate;
    if (bits != nullptr)
        *bits = (int) reader->bitsPerSample;
    if (isFloat != nullptr)
        *isFloat = reader->usesFloatingPointData;
    return b;
}

void writeAudio (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate,
                 juce::AudioFormat&& format)
{
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), rate, (unsigned) audio.getNumChannels(), 24, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

struct RenderTool : ::testing::Test
{
    juce::TemporaryFile folder;
    juce::File dir, demo;

    void SetUp() override
    {
        dir = folder.getFile();
        dir.createDirectory();
        demo = dir.getChildFile ("demo.wav");
        const auto r = runTool ({ "--write-demo", demo.getFullPathName() });
        ASSERT_EQ (r.exitCode, 0) << r.output;
    }

    void TearDown() override { dir.deleteRecursively(); }

    juce::String path (const char* name) const { return dir.getChildFile (name).getFullPathName(); }
};
} // namespace

TEST_F (RenderTool, BypassedRenderIsTheInputAlignedSampleForSample)
{
    // A low tone and one at 15 kHz, where a misaligned or allpass-delayed output would show.
    juce::AudioBuffer<float> tones (2, 48000);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 48000; ++i)
            tones.setSample (ch, i, 0.3f * (float) std::sin (2 * M_PI * 110.0 * i / 48000.0 + ch)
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

        // Same length and no shift: sample i of the output is sample i of the input, up to
        // the filters' passband ripple (-64 dB of the tones' 0.8 peak). The filters smear the
        // abrupt start and end over a few hundred samples. One sample off would be an error
        // of about 0.8 here.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 500; i < in.getNumSamples() - 500; ++i)
                ASSERT_NEAR (out.getSample (ch, i), in.getSample (ch, i), 0.8f * 6.3e-4f) << ch << " " << i;
    }
}

TEST_F (RenderTool, ClipsBelowTheCeilingAndReports)
{
    for (const char* mode : { "Full", "Multiband" })
    {
        const auto r = runTool ({ demo.getFullPathName(), path ("clipped.wav"), "drive=9", "ceiling=-3",
                                  "match=Off", juce::String ("mode=") + mode, "--float", "--json" });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        const auto json = juce::JSON::parse (r.output.fromFirstOccurrenceOf ("{", true, false));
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

    struct Case { juce::StringArray args; const char* says; };
    const Case cases[] = {
        { { path ("missing.wav"), path ("out.wav") }, "no such file" },
        { { path ("text.wav"), path ("out.wav") }, "cannot read" },
        { { path ("three.wav"), path ("out.wav") }, "3 channels" },
        { { demo.getFullPathName(), path ("out.wav"), "punch=3" }, "valid parameters: bypass, mode, shape, drive" },
        { { demo.getFullPathName(), path ("out.wav"), "drive=19" }, "between 0 and 18 dB" },
        { { demo.getFullPathName(), path ("out.wav"), "ceiling=loud" }, "between -24 and 0 dB" },
        { { demo.getFullPathName(), path ("out.wav"), "mode=Half" }, "one of: Full, Multiband" },
        { { demo.getFullPathName(), path ("out.wav"), "--block", "0" }, "--block" },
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

    struct Case { const char* what; const char* file; juce::MemoryBlock bytes; const char* says; };
    const Case cases[] = {
        { "truncated", "cut.wav", wavFile (2, 48000, 192000, 1000), "claims 48000 samples (192000 bytes of audio), but the file holds only 1044 bytes" },
        { "lying data size", "liar.wav", wavFile (2, 48000, 0x7ffffff0u, 35000), "damaged or truncated" },
        { "zero rate", "zero-rate.wav", wavFile (2, 0, 4000, 4000), "cannot read" },
        { "huge rate", "huge-rate.wav", wavFile (2, 2000000, 4000, 4000), "this tool works from 8 kHz to 768 kHz" },
        { "rate past 32 bits", "wild-rate.wav", wavFile (2, 4000000000u, 4000, 4000), "cannot read" },
        { "low rate", "low-rate.wav", wavFile (2, 4000, 4000, 4000), "sample rate is 4000 Hz" },
        { "many channels", "many.wav", wavFile (300, 48000, 6000, 6000), "300 channels" },
        { "huge channel count", "huge.wav", wavFile (65535, 48000, 4000, 4000), "impossible channel count" },
        { "damaged AIFF frame count", "frames.aiff", aiffFile (0x7fffffffu, 0x7ffffff0u, 2000), "damaged or truncated" },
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
        { "1 kHz at -23 dBFS has no loudness range", toneSegments ({ { 20.0, -23.0f } }), "loudness_range_lu", 0.0, 0.1 },
        { "20 s at -20, 20 s at -30: 10 LU of range", toneSegments ({ { 20.0, -20.0f }, { 20.0, -30.0f } }), "loudness_range_lu", 10.0, 1.0 },
        // A quarter of the rate at 45 degrees: every sample sits 3 dB below the peaks between them.
        { "fs/4 at -6 dBFS: true peak -6 dBTP", toneSegments ({ { 2.0, -6.0f } }, 12000.0, M_PI / 4), "true_peak_dbtp", -6.0, 0.3 },
        { "fs/4 at -6 dBFS: sample peak -9 dBFS", toneSegments ({ { 2.0, -6.0f } }, 12000.0, M_PI / 4), "peak_dbfs", -9.01, 0.05 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        writeAudio (dir.getChildFile ("ebu.wav"), c.audio, 48000.0, juce::WavAudioFormat());
        const auto r = runTool ({ path ("ebu.wav"), path ("ebu-out.wav"), "bypass=Bypass", "--float", "--json" });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        const auto json = juce::JSON::parse (r.output.fromFirstOccurrenceOf ("{", true, false));
        EXPECT_NEAR ((double) json[juce::Identifier ("input_" + juce::String (c.key))], c.expected, c.tolerance) << r.output;
        EXPECT_NEAR ((double) json[juce::Identifier ("output_" + juce::String (c.key))], c.expected, c.tolerance) << r.output;
        dir.getChildFile ("ebu-out.wav").deleteFile();
    }

    // Silence has no loudness: null in JSON, "-inf" in the text summary.
    writeAudio (dir.getChildFile ("silence.wav"), toneSegments ({ { 1.0, -200.0f } }), 48000.0, juce::WavAudioFormat());
    const auto r = runTool ({ path ("silence.wav"), path ("silence-out.wav"), "--json" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    const auto json = juce::JSON::parse (r.output.fromFirstOccurrenceOf ("{", true, false));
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

    const auto r = runTool ({ path ("part0.wav"), path ("broken.wav"), path ("part1.wav"), "--out-dir", out.getFullPathName(),
                              "drive=6", "--jobs", "2" });
    EXPECT_EQ (r.exitCode, 1) << r.output;
    EXPECT_TRUE (r.output.contains ("done    part0.wav -> " + out.getChildFile ("part0.wav").getFullPathName())) << r.output;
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
