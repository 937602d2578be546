// The render tool's command line as a new user meets it: --help, --version and the parser's
// one-line refusals.
#include "Processor/ClipperProcessor.h"
#include "RenderToolRig.h"

namespace
{
Run runSnapshotTool (const juce::StringArray& args)
{
    juce::ChildProcess process;
    juce::StringArray command { VT_SNAPSHOT_TOOL };
    command.addArray (args);
    if (! process.start (command))
        return { -1, "could not start " VT_SNAPSHOT_TOOL };
    auto text = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    return { (int) process.getExitCode(), text };
}

juce::String number (float v)
{
    return juce::String (v, juce::approximatelyEqual (v, std::round (v)) ? 0 : 1);
}
} // namespace

TEST (CommandLine, HelpListsEveryOptionAndEverySettingWithItsRangeAndDefault)
{
    const auto r = runTool ({ "--help" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.startsWith ("Clips audio files")) << r.output;
    for (const char* option : { "--oversampling N", "--clean-ceiling", "--true-peak DB", "--target-lufs L", "--release MS", "--rate HZ",
                                "--bits 16|24", "--float", "--codec-check LIST", "--codec-safe LIST", "--block N", "--json",
                                "--out-dir DIR", "--jobs N", "--skip-existing", "--flac", "--write-demo OUT", "--song", "--version" })
        EXPECT_TRUE (r.output.contains (juce::String ("\n  ") + option + " ")) << option;

    // Each parameter of the processor, as the processor itself describes it.
    ClipperProcessor processor;
    const auto lines = juce::StringArray::fromLines (r.output);
    for (auto* parameter : processor.getParameters())
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        ASSERT_NE (p, nullptr);
        juce::String range, fallback;
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p))
            range = choice->choices.joinIntoString ("|"), fallback = choice->choices[choice->getIndex()];
        else
        {
            const auto& nr = p->getNormalisableRange();
            const auto unit = p->getLabel().isEmpty() ? juce::String() : " " + p->getLabel();
            range = number (nr.start) + " ... " + number (nr.end) + unit;
            fallback = number (p->convertFrom0to1 (p->getDefaultValue())) + unit;
        }
        const auto line = "  " + p->getParameterID() + "=" + range;
        int at = -1;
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
    const auto lines = juce::StringArray::fromLines (render.output.trim());
    EXPECT_EQ (lines[0], "vt-clipper-render " VT_VERSION);
    for (const char* library : { "JUCE v8.", "libebur128 1.", "libsoxr-0.", "libFLAC 1.", "libavcodec " })
        EXPECT_TRUE (render.output.contains (library)) << library << "\n" << render.output;

    const auto snapshot = runSnapshotTool ({ "--version" });
    EXPECT_EQ (snapshot.exitCode, 0);
    EXPECT_TRUE (snapshot.output.startsWith ("vt-clipper-snapshot " VT_VERSION "\nJUCE v8.")) << snapshot.output;
    const auto help = runSnapshotTool ({ "--help" });
    EXPECT_EQ (help.exitCode, 0);
    EXPECT_TRUE (help.output.contains ("--scale 100|85|75")) << help.output;
}

TEST (CommandLine, ParserRefusalsAreOneLine)
{
    struct Case { juce::StringArray args; const char* says; };
    const Case cases[] = {
        { { "in.wav", "out.wav", "--loud" }, "vt-clipper-render: unknown option --loud" },
        { { "in.wav", "out.wav", "--true-peak" }, "vt-clipper-render: --true-peak needs a value" },
        { { "in.wav", "out.wav", "--codec-check", "aac-256", "--codec-check", "mp3-320" }, "vt-clipper-render: choose --codec-check or --codec-safe, once" },
    };
    for (const auto& c : cases)
    {
        const auto r = runTool (c.args);
        EXPECT_EQ (r.exitCode, 1) << c.says;
        EXPECT_EQ (r.output.trim(), c.says);
    }
}
