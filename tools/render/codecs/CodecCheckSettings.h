#pragma once

#include "vt/codec/Codecs.h"
#include "vt/codec/DecodeFigures.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace vt::render
{

// The codec library's names, as the tool's own.
using vt::codec::Codec;
using vt::codec::CodecFigures;

struct CodecCheckSettings : vt::codec::DecodeLimits
{
    int threads = 1; // threads the codecs share; 1: one codec after another on the caller's thread
    // Set: each codec's decode is also written, to the file this names for it (--write-decodes).
    std::function<juce::File (const Codec&)> decodeFileFor;
};

} // namespace vt::render
