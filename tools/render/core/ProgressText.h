#pragma once

#include <juce_core/juce_core.h>

namespace vt::render
{

// Seconds left from the fraction done and the time spent, as "12 s" or "3 min 05 s".
inline juce::String timeLeft (double fraction, double elapsedSeconds)
{
    if (fraction <= 0.0)
        return "?";
    const int left = juce::roundToInt (elapsedSeconds * (1.0 - fraction) / fraction);
    if (left < 60)
        return juce::String (left) + " s";
    return juce::String (left / 60) + " min " + juce::String (left % 60).paddedLeft ('0', 2) + " s";
}

// A batch in one short line: "3 of 12 done, 4 running, 1 min 20 s left". `fraction` is the
// whole batch's share done, counting the running files' progress.
inline juce::String batchStatus (int done, int running, int total, double fraction, double elapsedSeconds)
{
    return juce::String (done) + " of " + juce::String (total) + " done, " + juce::String (running) + " running, "
           + timeLeft (fraction, elapsedSeconds) + " left";
}

// A line redrawn in place must not wrap: what does not fit the terminal is cut off.
inline juce::String fitToWidth (const juce::String& text, int columns)
{
    const int room = juce::jmax (1, columns - 1); // the last column would make some terminals wrap
    return text.length() <= room ? text : text.substring (0, room);
}

} // namespace vt::render
