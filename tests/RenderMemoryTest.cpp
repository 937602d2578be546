// What a render keeps in memory: flat with the file's length, and FFmpeg's libraries (with the
// hundred libraries they pull in) only where a codec is checked.
#include "RenderToolRig.h"

#include <sys/wait.h>

#include <optional>

namespace
{
// The high-water mark of a process's resident memory, in KB; -1 once it has gone.
long highWaterKb (pid_t pid)
{
    const auto status = juce::File ("/proc/" + juce::String (pid) + "/status").loadFileAsString();
    const auto line = status.fromFirstOccurrenceOf ("VmHWM:", false, false).upToFirstOccurrenceOf ("\n", false, false);
    return line.isEmpty() ? -1 : line.trim().getLargeIntValue();
}

// What an emulated program has resident now, in KB; -1 once it has gone. qemu's user-mode
// emulator lays the program out at the program's own addresses, from its binary up, below
// everything of the emulator's own: its heap, its binary and what it maps beside them (the
// translated code among it).
long emulatedResidentKb (pid_t pid)
{
    juce::StringArray lines;
    lines.addLines (juce::File ("/proc/" + juce::String (pid) + "/smaps").loadFileAsString());
    if (lines.isEmpty())
        return -1;
    // A mapping's first line starts with its address range; its Rss line follows.
    auto startOf = [] (const juce::String& line) -> std::optional<uint64_t>
    {
        const auto range = line.upToFirstOccurrenceOf (" ", false, false);
        if (! range.containsChar ('-') || ! range.containsOnly ("0123456789abcdef-"))
            return std::nullopt;
        return (uint64_t) range.upToFirstOccurrenceOf ("-", false, false).getHexValue64();
    };
    const auto program = "/" + juce::File (VT_RENDER_TOOL).getFileName();
    const auto emulator = "/" + juce::File (VT_EMULATOR[0]).getFileName();
    uint64_t programFrom = UINT64_MAX, emulatorFrom = UINT64_MAX;
    for (const auto& line : lines)
        if (const auto from = startOf (line))
        {
            if (line.endsWith (program))
                programFrom = std::min (programFrom, *from);
            if (line.endsWith (emulator) || line.endsWith ("[heap]"))
                emulatorFrom = std::min (emulatorFrom, *from);
        }
    long kb = 0;
    bool programs = false;
    for (const auto& line : lines)
    {
        if (const auto from = startOf (line))
            programs = *from >= programFrom && *from < emulatorFrom;
        else if (programs && line.startsWith ("Rss:"))
            kb += line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    }
    return kb;
}

// Runs the render tool and gives its peak resident memory in KB (-1 where it did not run
// cleanly). Read from the running program: what wait4 reports for a child counts the memory
// of the process that started it. Under an emulator, the program's own share of its process.
long peakResidentKb (const juce::StringArray& args)
{
    const bool emulated = ! VT_EMULATOR.isEmpty();
    const pid_t child = startTool (args);
    if (child < 0)
        return -1;
    // The mark only rises: the last reading before the program ends is its peak, give or
    // take what it takes in its last few milliseconds.
    long peak = -1;
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid (child, &status, WNOHANG)) == 0)
    {
        peak = std::max (peak, emulated ? emulatedResidentKb (child) : highWaterKb (child));
        juce::Thread::sleep (5);
    }
    return ended == child && WIFEXITED (status) && WEXITSTATUS (status) == 0 ? peak : -1;
}
} // namespace

TEST_F (RenderTool, MemoryStaysFlatAndLoadsTheCodecsOnlyForACheck)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory and quarantine are not the program's";
#endif
    // Ten seconds of the demo, and the same looped to a minute.
    const auto piece = vt::makeDemoSignal (44100.0, 10.0);
    juce::AudioBuffer<float> longer (2, piece.getNumSamples() * 6);
    for (int i = 0; i < 6; ++i)
        for (int ch = 0; ch < 2; ++ch)
            longer.copyFrom (ch, i * piece.getNumSamples(), piece, ch, 0, piece.getNumSamples());
    const auto shortFile = dir.getChildFile ("short.wav"), longFile = dir.getChildFile ("long.wav");
    writeAudio (shortFile, piece, 44100.0, juce::WavAudioFormat());
    writeAudio (longFile, longer, 44100.0, juce::WavAudioFormat());

    auto render = [&] (const juce::File& input, const char* output, juce::StringArray extra = {})
    {
        juce::StringArray args { input.getFullPathName(), path (output), "drive=9", "ceiling=-1", "--true-peak", "-1" };
        args.addArray (extra);
        return peakResidentKb (args);
    };
    const long shortKb = render (shortFile, "short-out.wav");
    const long longKb = render (longFile, "long-out.wav");
    const long checkedKb = render (shortFile, "checked-out.wav", { "--codec-check", "mp3-320" });
    // The picture is drawn from columns that fill as the file streams: its memory does not
    // grow with the file either.
    const long shortPlotKb = render (shortFile, "short-plot.wav", { "--plot", path ("short.png") });
    const long longPlotKb = render (longFile, "long-plot.wav", { "--plot", path ("long.png") });
    ASSERT_GT (shortKb, 0);
    ASSERT_GT (longKb, 0);
    ASSERT_GT (checkedKb, 0);
    ASSERT_GT (shortPlotKb, 0);
    ASSERT_GT (longPlotKb, 0);
    std::printf ("peak resident: 10 s %ld KB, 60 s %ld KB, 10 s with a codec check %ld KB, with --plot 10 s %ld KB, 60 "
                 "s %ld KB\n",
                 shortKb, longKb, checkedKb, shortPlotKb, longPlotKb);
    EXPECT_LT (longPlotKb - shortPlotKb, 2048);
    // Nor does it cost much beside the render: the columns, a strip of rows and the fonts.
    EXPECT_LT (longPlotKb, longKb + longKb / 10);

    // Six times the audio, the same memory: the render streams through fixed buffers.
    EXPECT_LT (longKb - shortKb, 2048);
    // FFmpeg's libraries alone are about 12 MB resident.
    EXPECT_GT (checkedKb - shortKb, 5 * 1024);
#if defined(NDEBUG)
    // A Release build, as users run it.
    EXPECT_LT (longKb, 20 * 1024);
#endif
}
