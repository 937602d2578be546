/*
 * Checks the batch progress line as plain text: its counts and time estimate, then its cut to the
 * terminal's width.
 */
#include "tools/render/core/ProgressText.h"

#include <gtest/gtest.h>

TEST (RenderProgress, BatchLineSaysHowManyAndHowLong)
{
    struct Case
    {
        int done, running, total;
        double fraction, elapsed;
        const char* line;
    };
    // The times left fit elapsed * (1 - fraction) / fraction: 80 s at 0.5 leaves 80 s, 48 s at
    // 0.96 leaves 2 s. A fraction of 0 gives no estimate, hence the question mark.
    const Case cases[] = {
        { 0, 2, 12, 0.0, 0.5, "0 of 12 done, 2 running, ? left" },
        { 3, 4, 12, 0.5, 80.0, "3 of 12 done, 4 running, 1 min 20 s left" },
        { 11, 1, 12, 0.96, 48.0, "11 of 12 done, 1 running, 2 s left" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (vt::render::batchStatus (c.done, c.running, c.total, c.fraction, c.elapsed), juce::String (c.line));
}

// Redrawn in place, a line that wrapped would leave its tail on the screen at every redraw.
TEST (RenderProgress, LinesNeverReachTheTerminalsLastColumn)
{
    const juce::String line = "3 of 12 done, 4 running, 1 min 20 s left"; // 40 characters
    EXPECT_EQ (vt::render::fitToWidth (line, 80), line);
    EXPECT_EQ (vt::render::fitToWidth (line, 41), line);
    // At most width - 1 characters fit, so 40 pass whole at 41 but lose one here.
    EXPECT_EQ (vt::render::fitToWidth (line, 40), line.substring (0, 39));
    EXPECT_EQ (vt::render::fitToWidth (line, 20), "3 of 12 done, 4 run");
    // The cut keeps at least one character, even at width 0.
    EXPECT_EQ (vt::render::fitToWidth (line, 0).length(), 1);
}
