// The render tool's lossy-codec checks, run as a user runs them: what a listener's decoder
// gives back after AAC, MP3, Opus and Vorbis, and a delivery that keeps it under the limit.

#include "Material.h"
#include "RenderToolRig.h"
#include "tools/render/codecs/CodecCheck.h"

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

// Gaussian noise of this rms level (dBFS) added to every channel, from its own seed.
juce::AudioBuffer<float> withNoise (juce::AudioBuffer<float> audio, double dbfs, int seed)
{
    juce::Random random (seed);
    const double rms = std::pow (10.0, dbfs / 20.0);
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const double u = 1.0 - random.nextDouble(), v = random.nextDouble();
            const double gauss = std::sqrt (-2.0 * std::log (u)) * std::cos (juce::MathConstants<double>::twoPi * v);
            audio.setSample (ch, i, audio.getSample (ch, i) + (float) (rms * gauss));
        }
    return audio;
}

struct CodecDelivery : RenderTool
{
    juce::File song;

    void SetUp() override
    {
        RenderTool::SetUp();
        song = writeSongExcerpt();
    }

    // The tool's --json for a loud master of the song with these extra arguments.
    juce::var loudMaster (const juce::String& out, const juce::StringArray& extra, const char* drive = "drive=9")
    {
        juce::StringArray args { song.getFullPathName(),
                                 path (out.toRawUTF8()),
                                 drive,
                                 "ceiling=-1",
                                 "match=Off",
                                 "--true-peak",
                                 "-1",
                                 "--json" };
        args.addArray (extra);
        const auto r = runTool (args);
        EXPECT_EQ (r.exitCode, 0) << r.output;
        return jsonOf (r.output);
    }
};
} // namespace

// The tool's decodes are what the codecs' own programs make of the same file with the same
// encoder settings, to 0.1 dB (AAC 0.25 dB): the ffmpeg program through its containers (which carry the
// priming), and for AAC the Fraunhofer library's example encoder, decoded by ffmpeg.
TEST_F (CodecDelivery, TheDecodedPeaksAreWhatTheCodecsOwnProgramsDecode)
{
    // 16-bit, as the AAC encoder takes it.
    const auto json = loudMaster ("master.wav", { "--codec-check", "streaming", "--bits", "16" });
    struct Case
    {
        const char* codec;
        juce::StringArray encode; // the command; IN: the input, else it follows; the output last
        const char* extension;
        double within; // dB
    };
    // The example encoder writes ADTS, whose headers take 2.4 kbit/s from the audio: a change of
    // bitrate that small moves a decoded peak of clipped material by up to 0.15 dB.
    const Case cases[] {
        { "aac-256", { "aac-enc", "-r", "256000", "-t", "2", "-a", "1" }, "aac", 0.25 },
        { "opus-160", { "ffmpeg", "-v", "error", "-y", "-i", "IN", "-c:a", "libopus", "-b:a", "160k" }, "opus", 0.1 },
        { "vorbis-q5", { "ffmpeg", "-v", "error", "-y", "-i", "IN", "-c:a", "libvorbis", "-q:a", "5" }, "ogg", 0.1 },
        { "mp3-320", { "ffmpeg", "-v", "error", "-y", "-i", "IN", "-c:a", "libmp3lame", "-b:a", "320k" }, "mp3", 0.1 }
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.codec);
        const auto encoded = dir.getChildFile (juce::String ("enc.") + c.extension);
        const auto decoded = dir.getChildFile (juce::String ("dec-") + c.codec + ".wav");
        auto encode = c.encode;
        if (encode.contains ("IN"))
            encode.set (encode.indexOf ("IN"), path ("master.wav"));
        else
            encode.add (path ("master.wav"));
        encode.add (encoded.getFullPathName());
        juce::ChildProcess p;
        ASSERT_TRUE (p.start (encode)) << encode[0] << " is needed for this test (scripts/setup.sh installs it)";
        const auto said = p.readAllProcessOutput();
        p.waitForProcessToFinish (60000);
        ASSERT_EQ (p.getExitCode(), 0u) << said;
        ASSERT_TRUE (p.start ({ "ffmpeg", "-v", "error", "-y", "-i", encoded.getFullPathName(), "-c:a", "pcm_f32le",
                                decoded.getFullPathName() }));
        p.waitForProcessToFinish (60000);
        ASSERT_EQ (p.getExitCode(), 0u) << p.readAllProcessOutput();

        const auto figures = json["codecs"][c.codec];
        ASSERT_TRUE (figures.isObject());
        const double programs = peakDb (readAudio (decoded));
        EXPECT_NEAR ((double) figures["sample_peak_dbfs"], programs, c.within);
        // Loud clipped material goes over the limit after each of them.
        EXPECT_GT ((double) figures["true_peak_dbtp"], -1.0);
        EXPECT_GE ((double) figures["true_peak_dbtp"], (double) figures["sample_peak_dbfs"] - 0.01);
        EXPECT_GT ((int) figures["over_ceiling_samples"], 0);
    }
    // What was written is what it was without the check.
    loudMaster ("plain.wav", { "--bits", "16" });
    juce::MemoryBlock checked, plain;
    dir.getChildFile ("master.wav").loadFileAsData (checked);
    dir.getChildFile ("plain.wav").loadFileAsData (plain);
    EXPECT_TRUE (checked == plain);
}

// Without the Fraunhofer encoder (hidden from the tool by a library that refuses to load it),
// AAC is refused in one line that names the package, and "streaming" goes through with the
// other three codecs and says so. With it, --version names it.
TEST_F (CodecDelivery, WithoutTheAacEncoderStreamingGoesThroughWithThreeCodecs)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's run-time must be the first library loaded, before the shim that hides the encoder";
#endif
    auto hidden = [] (const juce::StringArray& args)
    {
        // Under an emulator the preload passes through it (a static program) to the tool's own loader.
        juce::StringArray command { "env", juce::String ("LD_PRELOAD=") + VT_HIDE_FDK_AAC };
        command.addArray (VT_RENDER_COMMAND);
        command.addArray (args);
        return runCommand (command);
    };
    const auto refused = hidden ({ demo.getFullPathName(), path ("aac.wav"), "--codec-check", "aac-256" });
    EXPECT_EQ (refused.exitCode, 1);
    EXPECT_TRUE (withoutDebugBanner (refused.output)
                     .trim()
                     .startsWith ("vt-clipper-render: aac-256 cannot be checked: cannot load libfdk-aac.so.2"))
        << refused.output;
    EXPECT_TRUE (refused.output.contains ("apt install libfdk-aac2")) << refused.output;
    EXPECT_EQ (juce::StringArray::fromLines (withoutDebugBanner (refused.output).trim()).size(), 1) << refused.output;
    EXPECT_FALSE (dir.getChildFile ("aac.wav").exists());

    const auto streaming = hidden ({ demo.getFullPathName(), path ("streaming.wav"), "--codec-check", "streaming" });
    ASSERT_EQ (streaming.exitCode, 0) << streaming.output;
    EXPECT_TRUE (
        streaming.output.contains ("vt-clipper-render: streaming is checked without AAC: cannot load libfdk-aac.so.2"))
        << streaming.output;
    for (const char* codec : { "opus-160", "vorbis-q5", "mp3-320" })
        EXPECT_TRUE (streaming.output.contains (juce::String ("\n  ") + codec)) << codec;
    EXPECT_FALSE (streaming.output.contains ("\n  aac-")) << streaming.output;
    EXPECT_TRUE (hidden ({ "--version" }).output.contains ("AAC encoder: not installed (libfdk-aac2"));

    // And with it there, nothing is left out.
    const auto version = runTool ({ "--version" });
    EXPECT_TRUE (version.output.contains ("\nFDK AAC ")) << version.output;
}

// A render's codecs check its audio as it is written: their figures are those of the written
// file read back, in every format the tool writes and after a conversion.
TEST_F (CodecDelivery, TheCodecsCheckWhatTheFileHolds)
{
    struct Case
    {
        const char* name;
        const char* out;
        juce::StringArray extra;
    };
    const Case cases[] { { "16-bit WAV, dithered", "held.wav", { "--bits", "16" } },
                         { "24-bit WAV", "held.wav", {} },
                         { "float WAV", "held.wav", { "--float" } },
                         { "16-bit FLAC", "held.flac", { "--bits", "16" } },
                         { "converted to 44.1 kHz", "held.wav", { "--rate", "44100", "--bits", "16" } } };
    std::vector<vt::render::Codec> codecs;
    for (const char* name : { "opus-96", "mp3-128" })
        for (const auto& c : vt::codec::knownCodecs())
            if (juce::String (c.name) == name)
                codecs.push_back (c);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The ceiling above the true-peak limit: the decodes are held to the limit alone.
        juce::StringArray args { song.getFullPathName(), path (c.out), "drive=9",       "ceiling=-0.5",    "match=Off",
                                 "--true-peak",          "-1",         "--codec-check", "opus-96,mp3-128", "--json" };
        args.addArray (c.extra);
        const auto r = runTool (args);
        ASSERT_EQ (r.exitCode, 0) << r.output;
        const auto json = jsonOf (r.output);

        vt::render::CodecCheckSettings settings;
        settings.ceiling = (float) std::pow (10.0, -1.0 / 20.0);
        settings.limitDb = -1.0;
        std::vector<vt::render::CodecFigures> readBack;
        ASSERT_EQ (vt::render::checkCodecs (dir.getChildFile (c.out), codecs, settings, readBack), "");
        for (const auto& f : readBack)
        {
            SCOPED_TRACE (f.codec);
            const auto& streamed = json["codecs"][f.codec.toRawUTF8()];
            ASSERT_TRUE (streamed.isObject()) << r.output;
            EXPECT_EQ ((juce::int64) streamed["clipped_samples"], f.clippedSamples);
            EXPECT_EQ ((juce::int64) streamed["over_ceiling_samples"], f.overCeilingSamples);
            EXPECT_GT (f.overCeilingSamples, 0) << "the fixture's decodes must go over the limit";
            EXPECT_NEAR ((double) streamed["true_peak_dbtp"], f.truePeakDb, 1e-9);
            EXPECT_NEAR ((double) streamed["sample_peak_dbfs"], f.samplePeakDb, 1e-9);
            EXPECT_NEAR ((double) streamed["worst_at_s"], f.worstAtSeconds, 1e-9);
        }
    }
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
    const Case cases[] { { "silence", 2, 48000, 48000.0, true, false },
                         { "one sample", 2, 1, 44100.0, false, true },
                         { "mono", 1, 22050, 44100.0, false, true },
                         { "96 kHz", 2, 48000, 96000.0, false, true },
                         { "8 kHz", 1, 8000, 8000.0, false, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto audio = randomNoise (c.channels, c.samples);
        if (c.silent)
            audio.clear();
        const auto in = dir.getChildFile ("odd.wav");
        writeAudio (in, audio, c.rate, juce::WavAudioFormat(), 24);
        const auto r = runTool (
            { in.getFullPathName(), path ("odd-out.wav"), "--codec-check", "streaming,mp3-128,opus-96" });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        for (const char* codec : { "aac-256", "opus-160", "vorbis-q5", "mp3-320", "mp3-128", "opus-96" })
            EXPECT_TRUE (r.output.contains (juce::String ("\n  ") + codec)) << codec << "\n" << r.output;
        EXPECT_EQ (r.output.contains ("(through 48 kHz by libsoxr)"), c.converted) << r.output;
        const auto json = jsonOf (
            runTool ({ in.getFullPathName(), path ("odd-out2.wav"), "--codec-check", "opus-96", "--json" }).output);
        // Opus takes 8 kHz as it is (narrowband), and anything else but 48 kHz by way of 48 kHz.
        EXPECT_EQ ((double) json["codecs"]["opus-96"]["codec_rate"],
                   juce::exactlyEqual (c.rate, 8000.0) ? 8000.0 : 48000.0);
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
          "unknown codec 'flac': the known ones are aac-256, aac-128, mp3-320, mp3-128, opus-160, opus-96, vorbis-q5, "
          "and streaming" },
        { { "--codec-safe", "streaming" },
          "--codec-safe keeps the decodes under the true-peak limit: give it one with --true-peak" },
        { { "--codec-check", "," }, "no codec named in ','" },
        { { "--codec-check", "mp3-320", "--codec-safe", "mp3-320", "--true-peak", "-1" },
          "choose --codec-check or --codec-safe, once" },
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

// Where the decodes do not settle in the renders allowed, nothing is written and the tool says
// which codecs are over (exit 1); with --codec-safe-best the nearest render is written, marked
// as not settled, with an exit status of its own (3), in a batch too, so that "written but over"
// is told from "failed".
TEST_F (CodecDelivery, WhereTheDecodesDoNotSettleTheNearestRenderIsWrittenOnlyWhenAsked)
{
    const juce::StringArray settings { "drive=4", "ceiling=-1",   "match=Off",       "--true-peak",
                                       "-1",      "--codec-safe", "aac-128,opus-96", "--codec-safe-renders",
                                       "1" };
    juce::StringArray args { song.getFullPathName(), path ("refused.wav") };
    args.addArray (settings);
    const auto refused = runTool (args);
    EXPECT_EQ (refused.exitCode, 1);
    EXPECT_TRUE (refused.output.contains ("the decodes still go above -1.0 dBTP after 1 render (")) << refused.output;
    EXPECT_TRUE (refused.output.contains ("--codec-safe-best")) << refused.output;
    EXPECT_FALSE (dir.getChildFile ("refused.wav").exists());

    args = { song.getFullPathName(), path ("nearest.wav"), "--codec-safe-best", "--json" };
    args.addArray (settings);
    const auto nearest = runTool (args);
    EXPECT_EQ (nearest.exitCode, 3) << nearest.output;
    EXPECT_TRUE (dir.getChildFile ("nearest.wav").existsAsFile());
    const auto safe = jsonOf (nearest.output)["codec_safe"];
    ASSERT_TRUE (safe.isObject()) << nearest.output;
    EXPECT_FALSE ((bool) safe["settled"]);
    EXPECT_EQ ((int) safe["passes"], 1);
    const auto* over = safe["still_over_db"].getDynamicObject();
    ASSERT_NE (over, nullptr);
    ASSERT_GT (over->getProperties().size(), 0);
    for (const auto& codec : over->getProperties())
        EXPECT_NEAR ((double) codec.value,
                     std::max (0.0, (double) jsonOf (nearest.output)["codecs"][codec.name]["true_peak_dbtp"] + 1.0),
                     1e-9)
            << codec.name.toString();

    // A batch: the same status, and the table says which file is over.
    const auto out = dir.getChildFile ("batch");
    args = { song.getFullPathName(), "--out-dir", out.getFullPathName(), "--codec-safe-best" };
    args.addArray (settings);
    const auto batch = runTool (args);
    EXPECT_EQ (batch.exitCode, 3) << batch.output;
    EXPECT_TRUE (batch.output.contains ("song.wav  over ")) << batch.output;
    EXPECT_TRUE (out.getChildFile ("song.wav").existsAsFile());

    // Settling needs no such flag, and --codec-safe-best alone is refused.
    args = { song.getFullPathName(), path ("settled.wav"), "--codec-safe-best", "--codec-safe-renders", "4", "--json" };
    args.addArray ({ "drive=4", "ceiling=-1", "match=Off", "--true-peak", "-1", "--codec-safe", "aac-128,opus-96" });
    const auto settled = runTool (args);
    EXPECT_EQ (settled.exitCode, 0) << settled.output;
    EXPECT_TRUE ((bool) jsonOf (settled.output)["codec_safe"]["settled"]);
    EXPECT_EQ (jsonOf (settled.output)["codec_safe"]["still_over_db"].getDynamicObject()->getProperties().size(), 0);
    const auto alone = runTool ({ song.getFullPathName(), path ("alone.wav"), "--codec-safe-best" });
    EXPECT_EQ (alone.exitCode, 1);
    EXPECT_TRUE (alone.output.contains ("--codec-safe-best goes with --codec-safe")) << alone.output;
}

// A master from real recordings with noise far under hearing added (-120 dBFS rms, each seed
// its own) gives the encoders other decisions to take, and their decodes move by hundredths to
// tenths of a dB; the delivery decides the same: settled each time, within a render of the
// master's own. Two renders allowed, so that the last one decides: a loop that stopped as
// soon as the decodes came under the limit left Vorbis at -1.03 dBTP after the second for the
// master itself and refused one seed in six, 0.001 to 0.05 dB over.
TEST_F (CodecDelivery, NoiseFarUnderHearingChangesNeitherTheOutcomeNorTheRendersItTakes)
{
#if ! defined(NDEBUG)
    GTEST_SKIP() << "runs in the Release suite: a Debug build takes some forty seconds for its nine deliveries";
#endif
    const auto master = loudMaterial (44100.0, 8.0);
    ASSERT_GT (master.getNumSamples(), 0) << "no material";
    const auto deliver = [&] (int seed)
    {
        const auto in = dir.getChildFile ("master-" + juce::String (seed) + ".wav");
        writeAudio (in, seed == 0 ? master : withNoise (master, -120.0, seed), 44100.0, juce::WavAudioFormat(), 24);
        const auto r = runTool ({ in.getFullPathName(), path ("delivered.wav"), "drive=6", "ceiling=-1", "match=Off",
                                  "--true-peak", "-1", "--bits", "16", "--codec-safe", "vorbis-q5",
                                  "--codec-safe-renders", "2", "--json" });
        EXPECT_EQ (r.exitCode, 0) << "seed " << seed << ": " << r.output;
        return jsonOf (r.output);
    };
    const auto plain = deliver (0);
    ASSERT_TRUE ((bool) plain["codec_safe"]["settled"]);
    const int renders = plain["codec_safe"]["passes"];
    for (int seed = 17; seed <= 24;
         ++seed) // half of these refused, for up to 0.05 dB, where the loop stopped at the limit
    {
        SCOPED_TRACE (seed);
        const auto json = deliver (seed);
        EXPECT_TRUE ((bool) json["codec_safe"]["settled"]);
        EXPECT_LE (std::abs ((int) json["codec_safe"]["passes"] - renders), 1);
        EXPECT_LE ((double) json["codecs"]["vorbis-q5"]["true_peak_dbtp"], -1.0);
    }
}

// Loud material from real recordings that settled before the margin still settles in the
// renders allowed, every decode under the limit; where it settles before they run out, with
// the margin (0.5 dB) to spare.
TEST_F (CodecDelivery, LoudMaterialSettlesWithTheMarginToSpare)
{
    const auto master = loudMaterial (44100.0, 8.0);
    ASSERT_GT (master.getNumSamples(), 0) << "no material";
    const auto in = dir.getChildFile ("master.wav");
    writeAudio (in, master, 44100.0, juce::WavAudioFormat(), 24);
    const auto r = runTool ({ in.getFullPathName(), path ("delivered.wav"), "drive=10", "ceiling=-1", "match=Off",
                              "--true-peak", "-1", "--bits", "16", "--codec-safe", "streaming", "--json" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    const auto json = jsonOf (r.output);
    ASSERT_TRUE ((bool) json["codec_safe"]["settled"]) << r.output;
    const int renders = json["codec_safe"]["passes"];
    EXPECT_GE (renders, 2);
    const auto* codecs = json["codecs"].getDynamicObject();
    ASSERT_NE (codecs, nullptr);
    EXPECT_GE (codecs->getProperties().size(), 3);
    for (const auto& codec : codecs->getProperties())
    {
        SCOPED_TRACE (codec.name.toString());
        EXPECT_EQ ((int) codec.value["clipped_samples"], 0);
        EXPECT_LE ((double) codec.value["true_peak_dbtp"], renders < 4 ? -1.5 : -1.0);
    }
}
