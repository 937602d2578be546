#pragma once

#include "codecs/DecodeFile.h"
#include "platforms/PlatformName.h"
#include "vt/codec/DecodeFigures.h"
#include "vt/loudness/LoudnessMeter.h"
#include "vt/platform/Platform.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <vector>

namespace vt::render
{

// A file as one streaming service plays it: turned to its loudness by the service's rule, through
// its limiter and its codec, measured as it comes out.
struct PlaybackFigures
{
    double gainDb = 0.0; // what the service applies
    double playbackLufs = -HUGE_VAL; // the loudness it then plays at (after the limiter)
    double truePeakDb = -HUGE_VAL; // after the gain and the limiter, before the codec
    float limiterReductionDb = 0.0f; // the limiter's largest, where the service has one
    std::optional<vt::codec::CodecFigures> decode; // after the codec, where the service names one
};

// One service's playback of a master and of the mix it was made from, each at its own gain.
struct PlatformFigures
{
    juce::String platform;
    double targetLufs = 0.0;
    double givenUpLu = 0.0; // how far over the target the master was made: what the service takes off
    PlaybackFigures master, mix;
    bool hasMix = false;
    juce::File masterFile, mixFile; // --write-platforms: the playbacks written
};

// Plays `audio` (a file whose loudness and true peak are `measured`) as the platform does. With a
// destination, the playback is written there as a 32-bit float WAV (the codec's decode where the
// service has one), the same length as the file and lined up with it, into a temporary file
// that `written` holds until the render is kept. Empty on success, else why not.
juce::String playOnPlatform (const juce::File& audio, const vt::LoudnessFigures& measured,
                             const vt::platform::Platform& platform, const juce::File& destination,
                             PlaybackFigures& figures, std::shared_ptr<DecodeFile>& written);

} // namespace vt::render
