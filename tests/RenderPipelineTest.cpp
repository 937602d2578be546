// The render tool's pipeline called as functions, without starting the tool: the parser, one
// render (the same bytes and figures as the tool writes), the drive search, codec-safe delivery
// and a batch. What only a process shows (exit statuses, pipes, signals, --help) is tested by
// starting the tool (RenderToolTest and CommandLineTest).
#include "RenderToolRig.h"

#include "cli/Arguments.h"
#include "cli/Report.h"
#include "core/Batch.h"
#include "core/ClipperReplay.h"
#include "core/Pass.h"
#include "core/Render.h"
#include "files/AudioFiles.h"
#include "Processor/presets/SetParameter.h"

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
    return vt::render::renderGuarded (job.run.files.front(), job, processor, summary, {});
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
    ASSERT_EQ (job.run.files.size(), 1u);
    EXPECT_EQ (job.run.files[0].output.getFileName(), "out.flac");
    ASSERT_EQ (job.render.settings.size(), 2u);
    EXPECT_EQ (job.render.settings[0].id, "drive");
    EXPECT_EQ (job.render.settings[0].value, 6.0f);
    EXPECT_EQ (job.render.settings[1].id, "mode");
    EXPECT_EQ (job.render.settings[1].value, 1.0f);
    EXPECT_EQ (job.render.truePeakDb, -1.0);
    EXPECT_EQ (job.render.writtenBits(), 16);
    EXPECT_TRUE (job.render.dithered());

    const auto batch = jobFor ({ "a.wav", "b.wav", "--out-dir", "outs", "--jobs", "2", "--flac" });
    EXPECT_TRUE (batch.run.batch);
    ASSERT_EQ (batch.run.files.size(), 2u);
    EXPECT_EQ (batch.run.files[1].output.getFileName(), "b.flac");
    EXPECT_EQ (batch.run.jobs, 2);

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
// Renders of one file that differ only after the clipper (codec-safe's, whose dips move the
// true-peak limit) take the clipper's output from the first: the same bytes and figures as
// clipping again, with dips of either kind (a held dip lengthens the latency, and so the render:
// that one clips again and records anew). What is played back is the recording itself: a drive
// changed in between does not reach it.
TEST_F (RenderTool, LaterRendersPlayTheClipperBackByteForByte)
{
    // Two seconds of the drum loop: nine renders follow.
    auto audio = readAudio (demo);
    audio.setSize (audio.getNumChannels(), 2 * 48000, true);
    const auto input = dir.getChildFile ("short.wav");
    writeAudio (input, audio, 48000.0, juce::WavAudioFormat(), 24);
    const auto job = jobFor ({ input.getFullPathName(), path ("replayed.wav"), "drive=9", "ceiling=-1", "match=Off",
                               "--true-peak", "-1", "--bits", "16" });
    const auto& file = job.run.files.front();
    juce::String error;
    auto reader = vt::render::openInput (file.input, error);
    ASSERT_NE (reader, nullptr) << error;
    ClipperProcessor processor;
    for (const auto& s : job.render.settings)
        vt::presets::setParameter (processor.apvts, s.id, s.value);
    auto render = [&] (vt::render::Pass& pass, const vt::render::LocalLimits* limits, vt::render::ClipperReplay* replay)
    {
        return vt::render::runPass (file, job, *reader, processor, pass, {}, { nullptr, nullptr, replay }, limits);
    };
    auto expectSame = [] (const vt::render::Pass& a, const vt::render::Pass& b)
    {
        EXPECT_EQ (bytesOf (a.temp->getFile()), bytesOf (b.temp->getFile()));
        EXPECT_EQ (a.maxGr, b.maxGr);
        for (int g = 0; g < 3; ++g)
            EXPECT_EQ (a.maxGroup[g], b.maxGroup[g]);
        EXPECT_EQ (a.ceilingDb, b.ceilingDb);
        EXPECT_EQ (a.limiterDb, b.limiterDb);
        EXPECT_EQ (a.repaired, b.repaired);
        EXPECT_EQ (a.latency, b.latency);
        EXPECT_EQ (a.out.integratedLufs, b.out.integratedLufs);
        EXPECT_EQ (a.out.truePeakDb, b.out.truePeakDb);
        EXPECT_EQ (a.in.integratedLufs, b.in.integratedLufs);
    };

    vt::render::ClipperReplay replay (file.output);
    vt::render::Pass recorded, plain;
    ASSERT_EQ (render (recorded, nullptr, &replay), "");
    ASSERT_EQ (render (plain, nullptr, nullptr), "");
    expectSame (recorded, plain);

    struct Case
    {
        const char* name;
        bool held;
    };
    for (const auto& c : { Case { "shaped dips", false }, Case { "held dips", true } })
    {
        SCOPED_TRACE (c.name);
        vt::render::LocalLimits limits (reader->sampleRate);
        for (juce::int64 at = 4000; at < reader->lengthInSamples; at += 12000)
            (c.held ? limits.held : limits.shaped).lower (at, at + 2000, 2.0f);
        vt::render::Pass replayed, clippedAgain;
        ASSERT_EQ (render (replayed, &limits, &replay), "");
        ASSERT_EQ (render (clippedAgain, &limits, nullptr), "");
        expectSame (replayed, clippedAgain);
        EXPECT_LT (replayed.out.integratedLufs, plain.out.integratedLufs) << "the dips must take level away";
    }

    // The last render recorded had held dips: one with them again plays it back, whatever the drive says now.
    vt::render::LocalLimits limits (reader->sampleRate);
    limits.held.lower (4000, 6000, 2.0f);
    vt::render::Pass before, after;
    ASSERT_EQ (render (before, &limits, nullptr), "");
    vt::presets::setParameter (processor.apvts, "drive", 2.0f);
    ASSERT_EQ (render (after, &limits, &replay), "");
    EXPECT_EQ (after.maxGr, before.maxGr);
    EXPECT_NE (after.maxGr, 0.0f);
    vt::render::Pass lessDrive;
    ASSERT_EQ (render (lessDrive, &limits, nullptr), "");
    EXPECT_LT (lessDrive.maxGr, after.maxGr);
}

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
