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
