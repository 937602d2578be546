// The render tool's lossy-codec checks, run as a user runs them: what a listener's decoder
// gives back after AAC, MP3, Opus and Vorbis, and a delivery that keeps it under the limit.

#include "RenderToolRig.h"

#include <cmath>

namespace
{
double peakDb (const juce::AudioBuffer<float>& b)
{
    float peak = 0.0f;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        peak = std::max (peak, b.getMagnitude (ch, 0, b.getNumSamples()));
    return 20.0 * std::log10 (std::max (peak, 1e-20f));
}

struct CodecDelivery : RenderTool
{
    juce::File song;

    void SetUp() override
    {
        RenderTool::SetUp();
        // Three seconds of the demo song: drums, bass and chords, enough to be loud.
        const auto full = dir.getChildFile ("song8.wav");
        ASSERT_EQ (runTool ({ "--write-demo", full.getFullPathName(), "--song" }).exitCode, 0);
        auto audio = readAudio (full);
        audio.setSize (audio.getNumChannels(), 3 * 48000, true);
        song = dir.getChildFile ("song.wav");
        writeAudio (song, audio, 48000.0, juce::WavAudioFormat(), 24);
    }

    // The tool's --json for a loud master of the song with these extra arguments.
    juce::var loudMaster (const juce::String& out, const juce::StringArray& extra, const char* drive = "drive=9")
    {
        juce::StringArray args { song.getFullPathName(), path (out.toRawUTF8()), drive, "ceiling=-1", "match=Off",
                                 "--true-peak", "-1", "--json" };
        args.addArray (extra);
        const auto r = runTool (args);
        EXPECT_EQ (r.exitCode, 0) << r.output;
        return jsonOf (r.output);
    }
};
} // namespace

// The tool's decodes are what the ffmpeg program makes of the same file with the same encoder
// settings (through its own containers, which carry the priming), to 0.1 dB.
TEST_F (CodecDelivery, TheDecodedPeaksAreWhatTheFfmpegProgramDecodes)
{
    const auto json = loudMaster ("master.wav", { "--codec-check", "streaming" });
    struct Case
    {
        const char* codec;
        juce::StringArray encode;
        const char* extension;
    };
    const Case cases[] { { "aac-256", { "-c:a", "aac", "-b:a", "256k" }, "m4a" },
                         { "opus-160", { "-c:a", "libopus", "-b:a", "160k" }, "opus" },
                         { "vorbis-q5", { "-c:a", "libvorbis", "-q:a", "5" }, "ogg" },
                         { "mp3-320", { "-c:a", "libmp3lame", "-b:a", "320k" }, "mp3" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.codec);
        const auto encoded = dir.getChildFile (juce::String ("enc.") + c.extension);
        const auto decoded = dir.getChildFile (juce::String ("dec-") + c.codec + ".wav");
        juce::StringArray encode { "ffmpeg", "-v", "error", "-y", "-i", path ("master.wav") };
        encode.addArray (c.encode);
        encode.add (encoded.getFullPathName());
        juce::ChildProcess p;
        ASSERT_TRUE (p.start (encode)) << "the ffmpeg program is needed for this test";
        p.waitForProcessToFinish (60000);
        ASSERT_EQ (p.getExitCode(), 0u) << p.readAllProcessOutput();
        ASSERT_TRUE (p.start ({ "ffmpeg", "-v", "error", "-y", "-i", encoded.getFullPathName(), "-c:a", "pcm_f32le",
                                decoded.getFullPathName() }));
        p.waitForProcessToFinish (60000);
        ASSERT_EQ (p.getExitCode(), 0u) << p.readAllProcessOutput();

        const auto figures = json["codecs"][c.codec];
        ASSERT_TRUE (figures.isObject());
        const double programs = peakDb (readAudio (decoded));
        EXPECT_NEAR ((double) figures["sample_peak_dbfs"], programs, 0.1);
        // Loud clipped material goes over the limit after each of them.
        EXPECT_GT ((double) figures["true_peak_dbtp"], -1.0);
        EXPECT_GE ((double) figures["true_peak_dbtp"], (double) figures["sample_peak_dbfs"] - 0.01);
        EXPECT_GT ((int) figures["over_ceiling_samples"], 0);
    }
    // What was written is what it was without the check.
    loudMaster ("plain.wav", {});
    juce::MemoryBlock checked, plain;
    dir.getChildFile ("master.wav").loadFileAsData (checked);
    dir.getChildFile ("plain.wav").loadFileAsData (plain);
    EXPECT_TRUE (checked == plain);
}

// Odd files go through the check: silence, a single sample, mono, and rates some codecs cannot
// take (they run at 48 kHz, converted there and back, and the summary says so).
TEST_F (CodecDelivery, OddFilesGoThroughTheCheck)
{
    struct Case
    {
        const char* name;
        int channels, samples;
        double rate;
        bool silent, converted; // some codec goes by way of 48 kHz
    };
    const Case cases[] { { "silence", 2, 48000, 48000.0, true, false }, { "one sample", 2, 1, 44100.0, false, true },
                         { "mono", 1, 22050, 44100.0, false, true },     { "96 kHz", 2, 48000, 96000.0, false, true },
                         { "8 kHz", 1, 8000, 8000.0, false, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto audio = randomNoise (c.channels, c.samples);
        if (c.silent)
            audio.clear();
        const auto in = dir.getChildFile ("odd.wav");
        writeAudio (in, audio, c.rate, juce::WavAudioFormat(), 24);
        const auto r = runTool ({ in.getFullPathName(), path ("odd-out.wav"), "--codec-check", "streaming,mp3-128,opus-96" });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        for (const char* codec : { "aac-256", "opus-160", "vorbis-q5", "mp3-320", "mp3-128", "opus-96" })
            EXPECT_TRUE (r.output.contains (juce::String ("\n  ") + codec)) << codec << "\n" << r.output;
        EXPECT_EQ (r.output.contains ("(through 48 kHz by libsoxr)"), c.converted) << r.output;
        const auto json = jsonOf (runTool ({ in.getFullPathName(), path ("odd-out2.wav"), "--codec-check", "opus-96", "--json" }).output);
        // Opus takes 8 kHz as it is (narrowband), and anything else but 48 kHz by way of 48 kHz.
        EXPECT_EQ ((double) json["codecs"]["opus-96"]["codec_rate"], juce::exactlyEqual (c.rate, 8000.0) ? 8000.0 : 48000.0);
        if (c.silent)
        {
            EXPECT_TRUE (json["codecs"]["opus-96"]["true_peak_dbtp"].isVoid());
            EXPECT_EQ ((int) json["codecs"]["opus-96"]["clipped_samples"], 0);
        }
    }
}

TEST_F (CodecDelivery, WrongCodecOptionsAreRefusedBeforeAnythingRuns)
{
    struct Case
    {
        juce::StringArray args;
        const char* says;
    };
    const Case cases[] {
        { { "--codec-check", "aac-256,flac" },
          "unknown codec 'flac': the known ones are aac-256, aac-128, mp3-320, mp3-128, opus-160, opus-96, vorbis-q5, and streaming" },
        { { "--codec-safe", "streaming" }, "--codec-safe keeps the decodes under the true-peak limit: give it one with --true-peak" },
        { { "--codec-check", "," }, "no codec named in ','" },
        { { "--codec-check", "mp3-320", "--codec-safe", "mp3-320", "--true-peak", "-1" }, "choose --codec-check or --codec-safe, once" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.says);
        juce::StringArray args { demo.getFullPathName(), path ("refused.wav") };
        args.addArray (c.args);
        const auto r = runTool (args);
        EXPECT_EQ (r.exitCode, 1);
        EXPECT_TRUE (r.output.contains (c.says)) << r.output;
        juce::StringArray lines;
        lines.addLines (r.output.trim());
        for (int i = lines.size(); --i >= 0;)
            if (lines[i].startsWith ("JUCE v") || lines[i].isEmpty()) // JUCE's own banner
                lines.remove (i);
        EXPECT_EQ (lines.size(), 1) << r.output;
        EXPECT_FALSE (dir.getChildFile ("refused.wav").exists());
    }
}

// Where the decodes go above the limit, the limit comes down around those places only, and the
// file is rendered again until every decode keeps to it: far less loudness than a trim of the
// whole file by the worst over would cost.
TEST_F (CodecDelivery, CodecSafeKeepsEveryDecodeUnderTheLimitForLessThanATrim)
{
    // Drive 4 (-8.5 LUFS): loud enough for both codecs to go well over, and far enough from
    // the edge that the dips settle in a few renders whatever the encoders' vector code.
    const auto plain = loudMaster ("plain.wav", { "--codec-check", "aac-128,opus-96" }, "drive=4");
    double worst = -HUGE_VAL;
    for (const char* codec : { "aac-128", "opus-96" })
        worst = std::max (worst, (double) plain["codecs"][codec]["true_peak_dbtp"]);
    ASSERT_GT (worst, -0.5) << "the fixture must go over the limit after the codecs";

    const auto safe = loudMaster ("safe.wav", { "--codec-safe", "aac-128,opus-96" }, "drive=4");
    for (const char* codec : { "aac-128", "opus-96" })
    {
        SCOPED_TRACE (codec);
        EXPECT_LE ((double) safe["codecs"][codec]["true_peak_dbtp"], -1.0);
        EXPECT_EQ ((int) safe["codecs"][codec]["clipped_samples"], 0);
    }
    const auto& report = safe["codec_safe"];
    ASSERT_TRUE (report.isObject());
    EXPECT_GE ((int) report["passes"], 2);
    EXPECT_LE ((int) report["passes"], 4);
    const double cost = report["loudness_cost_lu"];
    EXPECT_NEAR (cost, (double) plain["output_loudness_lufs"] - (double) safe["output_loudness_lufs"], 1e-6);
    EXPECT_GT (cost, 0.0);
    EXPECT_LT (cost, worst + 1.0) << "a trim of the whole file by the worst over would cost more";
    // The file itself still holds the limit, and the dips only ever take level away: no 10 ms
    // of it is louder than the plain render's.
    const auto a = readAudio (dir.getChildFile ("plain.wav")), b = readAudio (dir.getChildFile ("safe.wav"));
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    EXPECT_LE ((double) safe["output_true_peak_dbtp"], -1.0);
    for (int ch = 0; ch < 2; ++ch)
        for (int at = 0; at + 480 <= a.getNumSamples(); at += 480)
            ASSERT_LE (b.getRMSLevel (ch, at, 480), a.getRMSLevel (ch, at, 480) * 1.001f + 1e-6f) << at;
}
