// The render tool's command line as a new user meets it: --help, --version and the parser's
// one-line refusals.
#include "Processor/ClipperProcessor.h"
#include "RenderToolRig.h"

namespace
{
// The debug banner is stripped here, so callers can match the output from its first character.
// Callers of runTool in this file strip it themselves.
Run runSnapshotTool (const juce::StringArray& args)
{
    auto command = VT_SNAPSHOT_COMMAND;
    command.addArray (args);
    auto r = runCommand (command);
    r.output = withoutDebugBanner (r.output);
    return r;
}

// Whole values print without decimals and others with one, so -1.0 gives "-1" and 0.5 gives "0.5".
// The help text has to spell its numbers the same way, because the test below compares them as
// text.
juce::String number (float v)
{
    return juce::String (v, juce::approximatelyEqual (v, std::round (v)) ? 0 : 1);
}
} // namespace

TEST (CommandLine, HelpListsEveryOptionAndEverySettingWithItsRangeAndDefault)
{
    auto r = runTool ({ "--help" });
    r.output = withoutDebugBanner (r.output);
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.startsWith ("Clips audio files")) << r.output;
    // Each option must open its own line, after two spaces, and be followed by a space. A mention
    // inside another option's description therefore does not count, nor does a longer option that
    // merely begins with the same words.
    for (const char* option : { "--oversampling N",
                                "--clean-ceiling",
                                "--true-peak DB",
                                "--target-lufs L",
                                "--release MS",
                                "--rate HZ",
                                "--bits 16|24",
                                "--float",
                                "--codec-check LIST",
                                "--codec-safe LIST",
                                "--codec-safe-renders N",
                                "--codec-safe-best",
                                "--write-decodes DIR",
                                "--block N",
                                "--json",
                                "--out-dir DIR",
                                "--jobs N",
                                "--skip-existing",
                                "--flac",
                                "--write-demo OUT",
                                "--song",
                                "--version" })
        EXPECT_TRUE (r.output.contains (juce::String ("\n  ") + option + " ")) << option;

    // Each parameter of the processor, as the processor itself describes it.
    ClipperProcessor processor;
    const auto lines = juce::StringArray::fromLines (r.output);
    for (auto* parameter : processor.getParameters())
    {
        // The range, label and default are read through RangedAudioParameter, so a parameter of
        // another kind stops the test here.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        ASSERT_NE (p, nullptr);
        juce::String range, fallback;
        // A choice is listed as its names joined by "|". Its default is taken from the current
        // index, which holds because this processor was just built and nothing here has changed
        // its parameters.
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p))
            range = choice->choices.joinIntoString ("|"), fallback = choice->choices[choice->getIndex()];
        else
        {
            const auto& nr = p->getNormalisableRange();
            // The unit carries its own leading space, so a parameter without a label leaves no
            // stray space after its numbers.
            const auto unit = p->getLabel().isEmpty() ? juce::String() : " " + p->getLabel();
            range = number (nr.start) + " ... " + number (nr.end) + unit;
            // getDefaultValue() is normalised to 0..1 and has to be converted back to the
            // parameter's own units before it can match the help text.
            fallback = number (p->convertFrom0to1 (p->getDefaultValue())) + unit;
        }
        const auto line = "  " + p->getParameterID() + "=" + range;
        int at = -1;
        // The space after the range keeps a range ending in "1" from matching a line that ends it
        // in "10". If nothing matches, at stays -1 and the assertion below shows the line that was
        // expected along with the whole help text.
        for (int i = 0; i < lines.size() && at < 0; ++i)
            if (lines[i].startsWith (line + " "))
                at = i;
        ASSERT_GE (at, 0) << line << "\n" << r.output;
        EXPECT_TRUE (lines[at].contains (" default " + fallback + " ")) << lines[at];
    }
}

TEST (CommandLine, VersionNamesTheProjectsVersionAndTheLibrariesInUse)
{
    const auto render = runTool ({ "--version" });
    ASSERT_EQ (render.exitCode, 0);
    const auto lines = juce::StringArray::fromLines (withoutDebugBanner (render.output).trim());
    EXPECT_EQ (lines[0], "vt-clipper-render " VT_VERSION);
    // These are prefixes: a newer JUCE 8 still passes, while a new major version fails until the
    // entry is changed. libavcodec and FDK AAC may report any version.
    for (const char* library : { "JUCE v8.", "libebur128 1.", "libsoxr-0.", "libFLAC 1.", "libavcodec ", "FDK AAC " })
        EXPECT_TRUE (render.output.contains (library)) << library << "\n" << render.output;

    const auto snapshot = runSnapshotTool ({ "--version" });
    EXPECT_EQ (snapshot.exitCode, 0);
    // The JUCE line must come directly after the version line, since both are matched as one
    // prefix.
    EXPECT_TRUE (snapshot.output.startsWith ("vt-clipper-snapshot " VT_VERSION "\nJUCE v8.")) << snapshot.output;
    const auto help = runSnapshotTool ({ "--help" });
    EXPECT_EQ (help.exitCode, 0);
    EXPECT_TRUE (help.output.contains ("--scale 75|85|100|125|150|200")) << help.output;
}

TEST (CommandLine, ParserRefusalsAreOneLine)
{
    struct Case
    {
        juce::StringArray args;
        const char* says;
    };
    const Case cases[] = {
        { { "in.wav", "out.wav", "--loud" }, "vt-clipper-render: unknown option --loud" },
        { { "in.wav", "out.wav", "--true-peak" }, "vt-clipper-render: --true-peak needs a value" },
        { { "in.wav", "out.wav", "--codec-check", "aac-256", "--codec-check", "mp3-320" },
          "vt-clipper-render: choose --codec-check or --codec-safe, once" },
    };
    for (const auto& c : cases)
    {
        const auto r = runTool (c.args);
        EXPECT_EQ (r.exitCode, 1) << c.says;
        // The whole trimmed output is compared, so a usage text or a second line after the refusal
        // would fail the case.
        EXPECT_EQ (withoutDebugBanner (r.output).trim(), c.says);
    }
}

namespace
{
// Runs a shell pipeline in the test's folder, with temporary files kept there too.
Run runShell (const juce::File& dir, const juce::String& pipeline)
{
    // R is a bash array holding the render command, so a pipeline writes "${R[@]}" and each word
    // stays whole. Pointing TMPDIR at the test's folder lets the tests see where the tool keeps
    // its temporary files and whether it leaves any behind.
    const auto script = "cd '" + dir.getFullPathName() + "' && export TMPDIR='" + dir.getFullPathName() + "' && R=("
                        + vt::test::shellWords (VT_RENDER_COMMAND) + ") && " + pipeline;
    // Bash is named outright because the pipelines use arrays, pipefail and PIPESTATUS, which a
    // plain sh need not have.
    auto r = runCommand ({ "/bin/bash", "-c", script });
    r.output = withoutDebugBanner (r.output);
    return r;
}
} // namespace

TEST_F (RenderTool, PipesCarryTheSameSamplesAsFiles)
{
    ASSERT_EQ (runTool ({ demo.getFullPathName(), path ("file.wav"), "drive=6", "ceiling=-1" }).exitCode, 0);
    const auto expected = readAudio (dir.getChildFile ("file.wav"));

    // A WAV stream whose writer could not go back to fill in the lengths, as ffmpeg writes one.
    juce::MemoryBlock bytes;
    demo.loadFileAsData (bytes);
    auto* b = static_cast<char*> (bytes.getData());
    // Chunks start at byte 12, after "RIFF", the length and "WAVE". Each has a 4-byte name and a
    // 4-byte length, so a 16-byte chunk at 12 puts the next header at 12 + 8 + 16 = 36. The loop
    // condition keeps the header being read inside the buffer.
    for (size_t at = 12; at + 8 <= bytes.getSize(); at += 8 + juce::ByteOrder::littleEndianInt (b + at + 4))
        if (memcmp (b + at, "data", 4) == 0)
        {
            memset (b + at + 4, 0xff, 4);
            break;
        }
    // The outer RIFF length is unknown in such a stream too, so it gets the same all-ones value as
    // the data chunk.
    memset (b + 4, 0xff, 4);
    dir.getChildFile ("stream.wav").replaceWithData (bytes.getData(), bytes.getSize());

    struct Case
    {
        const char* pipeline;
        const char* writes;
    };
    // Every case uses the settings of file.wav above, or the samples could not match. The third
    // goes through cat so that the tool writes to a real pipe, where it cannot seek back to
    // correct a header.
    const Case cases[] = {
        { "cat demo.wav | \"${R[@]}\" - - drive=6 ceiling=-1 > out.wav 2> summary.txt", "out.wav" },
        { "cat stream.wav | \"${R[@]}\" - streamed.wav drive=6 ceiling=-1", "streamed.wav" },
        { "\"${R[@]}\" demo.wav - drive=6 ceiling=-1 2> /dev/null | cat > tail.wav", "tail.wav" },
        { "sox demo.wav -t wav - | \"${R[@]}\" - - drive=6 ceiling=-1 2> /dev/null | sox -t wav - sox.wav", "sox.wav" },
    };
    for (const auto& c : cases)
    {
        // Without pipefail the status would be that of the last command, and a failed render ahead
        // of cat or sox would pass unnoticed.
        const auto r = runShell (dir, juce::String ("set -o pipefail; ") + c.pipeline);
        ASSERT_EQ (r.exitCode, 0) << c.pipeline << "\n" << r.output;
        const auto written = readAudio (dir.getChildFile (c.writes));
        // The lengths must agree before memcmp, which reads expected's sample count from both
        // buffers.
        ASSERT_EQ (written.getNumSamples(), expected.getNumSamples()) << c.pipeline;
        for (int ch = 0; ch < expected.getNumChannels(); ++ch)
            EXPECT_EQ (memcmp (written.getReadPointer (ch), expected.getReadPointer (ch),
                               sizeof (float) * (size_t) expected.getNumSamples()),
                       0)
                << c.pipeline;
    }
    // With the audio on standard output, the summary is on standard error.
    EXPECT_TRUE (dir.getChildFile ("summary.txt").loadFileAsString().contains ("loudness:"));
    EXPECT_TRUE (dir.getChildFile ("out.wav").loadFileAsString().startsWith ("RIFF"));
    EXPECT_FALSE (dir.getChildFile ("-").exists());

    // A file named "-" is not the pipe: --skip-existing still sends the audio.
    const auto skip = runShell (
        dir, "touch ./-; \"${R[@]}\" demo.wav - drive=6 ceiling=-1 --skip-existing 2> /dev/null > skip.wav");
    EXPECT_EQ (skip.exitCode, 0);
    EXPECT_EQ (readAudio (dir.getChildFile ("skip.wav")).getNumSamples(), expected.getNumSamples());

    // A loudness target reads its input on every pass: the tool says where it holds the stream.
    const auto target = runShell (dir, "cat demo.wav | \"${R[@]}\" - target.wav --target-lufs -12 2>&1 > /dev/null");
    // In "2>&1 > /dev/null" the order matters: standard error joins the captured output first, and
    // only then is standard output discarded. What is checked below is therefore the tool's
    // messages alone.
    EXPECT_EQ (target.exitCode, 0);
    EXPECT_TRUE (target.output.startsWith ("vt-clipper-render: standard input is held in " + dir.getFullPathName()
                                           + "/vt-clipper-render-stdin"))
        << target.output;
    EXPECT_TRUE (dir.getChildFile ("target.wav").existsAsFile());
}

TEST_F (RenderTool, APipeThatBreaksOrBringsNothingEndsTheToolCleanly)
{
    struct Case
    {
        const char* pipeline;
        int status;
        const char* says;
    };
    // Status 141 is 128 + 13, the shell's value for a process ended by SIGPIPE. PIPESTATUS[0]
    // picks out the tool's status rather than that of head or true. The last case saves it in s at
    // once, because the next command overwrites it, and removes done.wav so that the file count at
    // the end still holds.
    const Case cases[] = {
        // The reader leaves after 1000 bytes: the status a pipe's signal gives, and no noise.
        { "\"${R[@]}\" demo.wav - drive=6 2>&1 | head -c 1000 > /dev/null; exit ${PIPESTATUS[0]}", 141, "" },
        { "\"${R[@]}\" - out.wav < /dev/null", 1,
          "vt-clipper-render: standard input is empty: pipe a WAV or FLAC stream into it" },
        { "echo 'not audio' | \"${R[@]}\" - out.wav", 1,
          "vt-clipper-render: cannot read standard input: not a WAV, AIFF or FLAC file this tool can open" },
        { "cat demo.wav | \"${R[@]}\" - demo.wav --out-dir outs", 1,
          "vt-clipper-render: - (standard input) works with one input and one output, not with --out-dir" },
        // The summary's reader has gone before the render ends: the render still finishes and says so.
        { "{ sleep 0.3; \"${R[@]}\" demo.wav done.wav drive=6; } | true; s=${PIPESTATUS[0]}; [ -s done.wav ] && rm "
          "done.wav "
          "&& exit $s",
          0, "" },
    };
    for (const auto& c : cases)
    {
        const auto r = runShell (dir, c.pipeline);
        EXPECT_EQ (r.exitCode, c.status) << c.pipeline;
        // An empty says means that the tool must print nothing at all.
        EXPECT_EQ (r.output.trim(), c.says) << c.pipeline;
        EXPECT_FALSE (dir.getChildFile ("out.wav").exists()) << c.pipeline;
    }
    // Nothing buffered or half-streamed is left in the temporary folder: the demo alone.
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}
