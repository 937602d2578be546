#pragma once

#include <juce_core/juce_core.h>

namespace vt::render
{

// --plot FILE.png, or --plot-dir DIR in a batch: a picture of each render.
struct Plot
{
    juce::File file, dir;
    int width = 1600, height = 900; // --plot-size WxH

    bool wanted() const { return file != juce::File() || dir != juce::File(); }
    // The picture of this output.
    juce::File fileFor (const juce::File& output) const
    {
        return dir != juce::File() ? dir.getChildFile (output.getFileNameWithoutExtension() + ".png") : file;
    }
    // How many columns the picture's time axis has at this size.
    int columns() const;
};

} // namespace vt::render
