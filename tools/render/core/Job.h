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

// One file to render: where from and where to.
struct FileJob
{
    juce::File input, output;
};

// What the command line asks for.
struct Job
{
    std::vector<FileJob> files; // one for IN OUT; one per input with --out-dir
    bool batch = false; // --out-dir: report per file and as a table
    int jobs = 1; // files rendered at once in a batch
    bool skipExisting = false; // --skip-existing: leave outputs that are there already
    // --preset: its state, applied before the settings.
    juce::String presetName;
    std::shared_ptr<juce::XmlElement> presetState;
    std::vector<vt::presets::Setting> settings;
    int block = 512;
    bool floatOutput = false;
    int bits = 24; // --bits: 16 (with TPDF dither) or 24 (rounded); --float: 32-bit float
    bool json = false;
    int oversampling = 4; // --oversampling: 4 (the plug-in's), 8, 16 or 32
    bool cleanCeiling = false; // --clean-ceiling: a look-ahead gain instead of the clamp at 4x
    std::optional<double> rate; // --rate: convert the clipped audio to this rate (Hz)
    bool flacBatch = false; // --flac: a batch writes FLAC files
    std::optional<double> truePeakDb; // --true-peak: limit the clipped output to this many dBTP
    std::optional<double> targetLufs; // --target-lufs: find the drive that reaches it
    double releaseMs = 10.0; // --release: the true-peak limiter's recovery
    std::vector<vt::codec::Codec> codecs; // --codec-check or --codec-safe: decoded after these codecs
    bool codecSafe = false; // --codec-safe: the limit lowered where a decode goes over it
    int codecSafeRenders = 4; // --codec-safe-renders: the most renders, the first included
    bool codecSafeBest = false; // --codec-safe-best: where they do not settle, write the nearest render
    juce::String codecNote; // what the codec list leaves out, and why
    DecodeFolder decodes; // --write-decodes: each codec's decode of the written file, as a file
    std::vector<vt::platform::Platform> platforms; // --platforms: the written file as each plays it
    PlatformFolder platformPlaybacks; // --write-platforms: each playback, and the input's, as a file
    bool inputFromPipe = false; // "-" as the input: standard input
    bool outputToPipe = false; // "-" as the output: a WAV stream on standard output
    Plot plot;
    juce::File demoOutput; // set: write the demo signal there instead of rendering
    bool songDemo = false; // --song: the song rather than the drum loop

    int writtenBits() const noexcept { return floatOutput ? 32 : bits; }
    bool dithered() const noexcept { return writtenBits() == 16; }
    // An output is moved into place only when complete, so with --skip-existing one that is
    // there is finished and is left as it is.
    bool skips (const FileJob& file) const { return skipExisting && ! outputToPipe && file.output.existsAsFile(); }
};

} // namespace vt::render
