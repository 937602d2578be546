#pragma once

#include "files/Interrupt.h"
#include "core/Job.h"
#include "codecs/CodecFeed.h"
#include "core/ClipperReplay.h"
#include "delivery/LimitDips.h"
#include "vt/loudness/LoudnessMeter.h"
#include "picture/PictureTracks.h"
#include "Processor/ClipperProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

namespace vt::render
{

// One run of a file through the clipper (and the true-peak limiter, if asked for) into a
// temporary file beside the output.
struct Pass
{
    std::unique_ptr<juce::TemporaryFile> temp;
    std::unique_ptr<InterruptCleanup> cleanup; // goes before the file it guards
    LoudnessFigures in, out;
    float maxGr = 0.0f, maxGroup[3] {}, limiterDb = 0.0f, ceilingDb = 0.0f;
    juce::uint64 repaired = 0; // input samples the processor had to limit
    int latency = 0;
    double rate = 0; // of the written file
    float deliveredCeiling = 1.0f; // the ceiling held again after a rate conversion, linear
    float deliveredCeilingDb = 0.0f; // its largest reduction
    std::shared_ptr<PictureTracks> picture; // with --plot: the render over time
};

// What a pass need not measure: a search measures the input in its first pass and hands the
// figures on. Each pass measures its output in full, beside the clipping, so the one kept
// needs no reading back; with codecs, it also gives them what it writes as it writes it.
struct Measuring
{
    const LoudnessFigures* knownInput = nullptr;
    CodecFeed* codecs = nullptr; // prepared and fed by the pass; finished by its caller
    // Renders of one file that differ only after the clipper: the first records the clipper's
    // output, the others play it back.
    ClipperReplay* clipper = nullptr;
};

juce::String runPass (const FileJob& file, const Job& job, juce::AudioFormatReader& reader, ClipperProcessor& processor,
                      Pass& pass, const std::function<void (double)>& progress, Measuring measuring = {},
                      const LocalLimits* limits = nullptr);

// A file's integrated loudness: a quick read, no processing. Empty where the file cannot be
// read through (for an input, the pass that follows says what is wrong).
std::optional<double> measureLoudness (juce::AudioFormatReader& reader, int block);

} // namespace vt::render
