#pragma once

#include "vt/codec/Codecs.h"
#include "codecs/DecodeFolder.h"
#include "core/Plot.h"
#include "platforms/PlatformFolder.h"
#include "vt/platform/Platform.h"
#include "Processor/presets/SettingText.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <vector>

namespace vt::render
{

// How each file of a run is rendered: the sound, the written format, the limits, codecs and
// platforms it is delivered for, and what is written beside it. The same for every file.
struct RenderSettings
{
    // --preset: its state, applied before the settings.
    juce::String presetName;
    std::shared_ptr<juce::XmlElement> presetState;
    std::vector<vt::presets::Setting> settings;
    int block = 512;
    bool floatOutput = false;
    int bits = 24; // --bits: 16 (with TPDF dither) or 24 (rounded); --float: 32-bit float
    int oversampling = 4; // --oversampling: 4 (the plug-in's), 8, 16 or 32
    bool cleanCeiling = false; // --clean-ceiling: a look-ahead gain instead of the clamp at 4x
    std::optional<double> rate; // --rate: convert the clipped audio to this rate (Hz)
    std::optional<double> truePeakDb; // --true-peak: limit the clipped output to this many dBTP
    std::optional<double> targetLufs; // --target-lufs: find the drive that reaches it
    double releaseMs = 10.0; // --release: the true-peak limiter's recovery
    std::vector<vt::codec::Codec> codecs; // --codec-check or --codec-safe: decoded after these codecs
    bool codecSafe = false; // --codec-safe: the limit lowered where a decode goes over it
    int codecSafeRenders = 4; // --codec-safe-renders: the most renders, the first included
    bool codecSafeBest = false; // --codec-safe-best: where they do not settle, write the nearest render
    DecodeFolder decodes; // --write-decodes: each codec's decode of the written file, as a file
    std::vector<vt::platform::Platform> platforms; // --platforms: the written file as each plays it
    PlatformFolder platformPlaybacks; // --write-platforms: each playback, and the input's, as a file
    Plot plot;

    int writtenBits() const noexcept { return floatOutput ? 32 : bits; }
    bool dithered() const noexcept { return writtenBits() == 16; }
};

} // namespace vt::render
