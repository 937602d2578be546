#pragma once

#include <juce_core/juce_core.h>

namespace vt::render
{

// Progress goes to the terminal only: a line on standard error redrawn in place, cut to the
// terminal's width, cleared before other output.
struct StatusLine
{
    bool shown = false;

    void show (const juce::String& text);
    void clear();
};

} // namespace vt::render
