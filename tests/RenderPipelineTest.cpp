// The render tool's pipeline called as functions, without starting the tool: the parser, one
// render (the same bytes and figures as the tool writes), the drive search, codec-safe delivery
// and a batch. What only a process shows (exit statuses, pipes, signals, --help) is tested by
// starting the tool (RenderToolTest and CommandLineTest).
#include "RenderToolRig.h"

#include "cli/Arguments.h"
#include "cli/Report.h"
#include "core/Batch.h"
#include "core/Render.h"
#include "files/AudioFiles.h"

#include <gtest/gtest.h>

namespace
{
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

vt::render::Parsed parse (const juce::StringArray& args)
{
    ClipperProcessor processor;
    return vt::render::parseArguments (args, processor);
}

vt::render::Job jobFor (const juce::StringArray& args)
{
    auto parsed = parse (args);
    EXPECT_TRUE (parsed.job.has_value()) << parsed.error;
    return parsed.job ? *parsed.job : vt::render::Job();
}

// One render in-process; the error text, empty on success.
juce::String renderInProcess (const vt::render::Job& job, vt::render::Summary& summary)
{
    ClipperProcessor processor;
    return vt::render::renderGuarded (job.files.front(), job, processor, summary, {});
}

// The summary as the tool reports it, without the speed, which depends on the machine.
juce::var figuresOf (const vt::render::Summary& s)
{
    auto o = vt::render::summaryObject (s, "Full");
    o.getDynamicObject()->removeProperty ("speed_x_realtime");
    return o;
}
} // namespace

TEST (RenderPipeline, TheParserGivesTheJobOrOneLineSayingWhatIsWrong)
{
    const auto job = jobFor (
        { "in.wav", "out.flac", "drive=6", "mode=Multiband", "--true-peak", "-1", "--bits", "16" });
    ASSERT_EQ (job.files.size(), 1u);
    EXPECT_EQ (job.files[0].output.getFileName(), "out.flac");
    ASSERT_EQ (job.settings.size(), 2u);
    EXPECT_EQ (job.settings[0].id, "drive");
    EXPECT_EQ (job.settings[0].value, 6.0f);
    EXPECT_EQ (job.settings[1].id, "mode");
    EXPECT_EQ (job.settings[1].value, 1.0f);
    EXPECT_EQ (job.truePeakDb, -1.0);
    EXPECT_EQ (job.writtenBits(), 16);
    EXPECT_TRUE (job.dithered());

    const auto batch = jobFor ({ "a.wav", "b.wav", "--out-dir", "outs", "--jobs", "2", "--flac" });
    EXPECT_TRUE (batch.batch);
    ASSERT_EQ (batch.files.size(), 2u);
    EXPECT_EQ (batch.files[1].output.getFileName(), "b.flac");
    EXPECT_EQ (batch.jobs, 2);

    const std::pair<juce::StringArray, const char*> refused[] = {
        { { "in.wav", "out.wav", "--bits", "20" }, "--bits must be 16 or 24 (got '20'); --float writes 32-bit float" },
        { { "in.wav", "out.wav", "--true-peak", "1" }, "--true-peak must be a number from -20 to 0 dBTP (got '1')" },
        { { "in.wav", "out.wav", "--oversampling", "6" }, "--oversampling must be 4, 8, 16 or 32 (got '6')" },
        { { "in.wav", "out.wav", "--codec-check", "opus-160", "--codec-safe", "opus-160" },
          "choose --codec-check or --codec-safe, once" },
    };
    for (const auto& [args, says] : refused)
    {
        const auto parsed = parse (args);
        EXPECT_FALSE (parsed.job.has_value()) << says;
        EXPECT_EQ (parsed.error, says);
    }
    EXPECT_TRUE (parse ({ "--help" }).info.isNotEmpty());
}

// A render called as a function writes what the tool writes, byte for byte, and reports the
// same figures.
TEST_F (RenderTool, ARenderInProcessIsTheToolsRender)
{
    const juce::StringArray settings { "drive=9", "ceiling=-1", "match=Off", "--true-peak", "-1" };
    auto args = juce::StringArray { demo.getFullPathName(), path ("inside.wav") };
    args.addArray (settings);
    vt::render::Summary summary;
    ASSERT_EQ (renderInProcess (jobFor (args), summary), "");

    args = { demo.getFullPathName(), path ("tool.wav"), "--json" };
    args.addArray (settings);
    const auto r = runTool (args);
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_EQ (bytesOf (dir.getChildFile ("inside.wav")), bytesOf (dir.getChildFile ("tool.wav")));
    auto reported = jsonOf (r.output);
    reported.getDynamicObject()->removeProperty ("speed_x_realtime");
    EXPECT_EQ (juce::JSON::toString (figuresOf (summary)), juce::JSON::toString (reported));
    EXPECT_LE (summary.out.truePeakDb, -1.0 + 0.05);

    // A failure is an error text, and nothing is written.
    vt::render::Summary none;
    EXPECT_EQ (renderInProcess (jobFor ({ path ("missing.wav"), path ("never.wav") }), none),
               "cannot read " + path ("missing.wav") + ": no such file");
    EXPECT_FALSE (dir.getChildFile ("never.wav").exists());
}

// The drive search reaches the target within a tenth of a loudness unit in a few passes.
TEST_F (RenderTool, TheDriveSearchInProcessReachesTheTarget)
{
    vt::render::Summary summary;
    ASSERT_EQ (renderInProcess (jobFor ({ demo.getFullPathName(), path ("loud.wav"), "--target-lufs", "-10" }),
                                summary),
               "");
    EXPECT_NEAR (summary.out.integratedLufs, -10.0, 0.1);
    EXPECT_GE (summary.chosenDriveDb, 0.0);
    EXPECT_LE (summary.chosenDriveDb, 18.0);
    EXPECT_GE (summary.targetPasses, 1);
    EXPECT_LE (summary.targetPasses, 6);
    EXPECT_TRUE (dir.getChildFile ("loud.wav").existsAsFile());
}

// Codec-safe delivery: every decode of the written file keeps to the limit.
TEST_F (RenderTool, CodecSafeInProcessKeepsEveryDecodeUnderTheLimit)
{
    const auto loop = dir.getChildFile ("loop.wav"); // two seconds: the encoders take their time
    writeAudio (loop, vt::makeDemoSignal (48000.0, 2.0), 48000.0, juce::WavAudioFormat());
    vt::render::Summary summary;
    const auto job = jobFor ({ loop.getFullPathName(), path ("safe.wav"), "drive=9", "ceiling=-1", "match=Off",
                               "--true-peak", "-1", "--codec-safe", "mp3-320" });
    ASSERT_EQ (renderInProcess (job, summary), "");
    EXPECT_TRUE (summary.codecSafeSettled);
    ASSERT_EQ (summary.codecs.size(), 1u);
    for (const auto& f : summary.codecs)
        EXPECT_TRUE (vt::render::keepsToLimit (f, -1.0)) << f.codec << " at " << f.truePeakDb << " dBTP";
    EXPECT_GE (summary.codecSafePasses, 1);
}

// A batch called as a function: every file rendered, in the order given, a missing one failing
// alone, each reported once as it finishes.
TEST_F (RenderTool, ABatchInProcessRendersEveryFileAndReportsFailuresAlone)
{
    ASSERT_TRUE (demo.copyFileTo (dir.getChildFile ("second.wav")));
    const auto job = jobFor ({ demo.getFullPathName(), path ("missing.wav"), path ("second.wav"), "--out-dir",
                               path ("outs"), "--jobs", "2", "drive=6" });
    ASSERT_TRUE (dir.getChildFile ("outs").createDirectory());
    std::vector<juce::String> finished;
    const auto results = vt::render::renderAll (job,
                                                [&] (const vt::render::FileResult& r)
                                                { finished.push_back (r.file.input.getFileName()); },
                                                {});
    ASSERT_EQ (results.size(), 3u);
    EXPECT_EQ (results[0].error, "");
    EXPECT_EQ (results[1].error, "cannot read " + path ("missing.wav") + ": no such file");
    EXPECT_EQ (results[2].error, "");
    EXPECT_EQ (finished.size(), 3u);
    EXPECT_EQ (bytesOf (dir.getChildFile ("outs/demo.wav")), bytesOf (dir.getChildFile ("outs/second.wav")));
    EXPECT_FALSE (dir.getChildFile ("outs/missing.wav").exists());
    EXPECT_TRUE (vt::render::resultTable (results).contains ("FAILED  cannot read"));
}
