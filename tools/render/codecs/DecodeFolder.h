#pragma once

#include "vt/codec/Codecs.h"

#include <juce_core/juce_core.h>

namespace vt::render
{

// --write-decodes DIR: where each codec's decode of an output goes, named after the output and
// the codec ("song.aac-256.wav").
struct DecodeFolder
{
    juce::File dir;

    bool wanted() const { return dir != juce::File(); }
    juce::File fileFor (const juce::File& output, const vt::codec::Codec& codec) const
    {
        return dir.getChildFile (output.getFileNameWithoutExtension() + "." + codec.name + ".wav");
    }
};

} // namespace vt::render
