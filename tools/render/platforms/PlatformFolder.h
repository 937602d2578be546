#pragma once

#include "platforms/PlatformName.h"

#include <juce_core/juce_core.h>

namespace vt::render
{

// --write-platforms DIR: where each platform's playback of an output goes, named after the output
// and the platform ("song.spotify-loud.wav"), and of the input at the same level ("song.spotify-loud.mix.wav").
struct PlatformFolder
{
    juce::File dir;

    bool wanted() const { return dir != juce::File(); }
    juce::File fileFor (const juce::File& output, const juce::String& platform, bool mix) const
    {
        return dir.getChildFile (output.getFileNameWithoutExtension() + "." + platformFileName (platform)
                                 + (mix ? ".mix.wav" : ".wav"));
    }
};

} // namespace vt::render
