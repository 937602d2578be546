#pragma once

#include "codecs/CodecCheck.h"
#include "platforms/PlatformPlayback.h"
#include "vt/loudness/LoudnessMeter.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace vt::render
{

// What a render reports about one file.
struct Summary
{
    double sampleRate = 0; // the input's
    int channels = 0;
    juce::int64 samples = 0;
    double writtenRate = 0; // of the written file: the input's unless converted
    bool flac = false; // written as FLAC, else WAV
    float deliveredCeiling = 1.0f; // after a conversion: the sample peak held again, linear
    float deliveredCeilingReductionDb = 0.0f;
    bool converted() const noexcept { return ! juce::exactlyEqual (writtenRate, sampleRate); }
    LoudnessFigures in, out;
    float maxReductionDb = 0.0f;
    float maxGroupReductionDb[3] {};
    int latency = 0;
    int bits = 24; // of the written file; 32: float
    bool dither = false; // TPDF, before the rounding to `bits`
    int oversampling = 4;
    bool cleanCeiling = false; // the ceiling held by a look-ahead gain, not a clamp
    float ceilingMaxReductionDb = 0.0f; // that gain's largest reduction
    double truePeakLimitDb = NAN; // NaN: no true-peak limiter
    float limiterMaxReductionDb = 0.0f;
    double targetLufs = NAN; // NaN: no loudness target
    double chosenDriveDb = NAN;
    int targetPasses = 0; // runs through the clipper the drive's search took
    juce::int64 repairedInputSamples = 0; // beyond the processor's sane range, limited
    std::vector<CodecFigures> codecs; // --codec-check or --codec-safe: each codec's decode
    int codecSafePasses = 0; // --codec-safe: renders, the first included; 0: not asked for
    double codecSafeCostLu = NAN;
    float codecSafeDeepestDipDb = 0.0f;
    int codecSafeDecodes = 0; // codec round trips run, over all renders
    bool codecSafeSettled = true; // false: written with --codec-safe-best, some decode still over
    double speed = 0; // multiple of real time
    juce::File plot; // --plot or --plot-dir: the picture written
    std::vector<juce::File> decodes; // --write-decodes: each codec's decode, in the codecs' order
    std::vector<PlatformFigures> platforms; // --platforms: the output as each plays it, and the input
};

} // namespace vt::render
