#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include "Processor/ClipperProcessor.h"
#include "Loudness.h"

#include <functional>
#include <optional>

namespace vt::render
{

struct Setting
{
    juce::String id;
    float value; // real value: display units, or the choice index
};

// One file to render: where from and where to.
struct FileJob
{
    juce::File input, output;
};

struct Job
{
    std::vector<FileJob> files; // one for IN OUT; one per input with --out-dir
    bool batch = false;         // --out-dir: report per file and as a table
    int jobs = 1;               // files rendered at once in a batch
    std::vector<Setting> settings;
    int block = 512;
    bool floatOutput = false;
    bool json = false;
    std::optional<double> truePeakDb; // --true-peak: limit the clipped output to this many dBTP
    std::optional<double> targetLufs; // --target-lufs: find the drive that reaches it
    double releaseMs = 10.0;          // --release: the true-peak limiter's recovery
    juce::File demoOutput; // set: write the demo signal there instead of rendering
};

struct Summary
{
    double sampleRate = 0;
    int channels = 0;
    juce::int64 samples = 0;
    LoudnessFigures in, out;
    float maxReductionDb = 0.0f;
    float maxGroupReductionDb[3] {};
    int latency = 0;
    double truePeakLimitDb = NAN;       // NaN: no true-peak limiter
    float limiterMaxReductionDb = 0.0f;
    double targetLufs = NAN;            // NaN: no loudness target
    double chosenDriveDb = NAN;
    int targetPasses = 0;               // runs through the clipper the drive's search took
    juce::int64 repairedInputSamples = 0; // beyond the processor's sane range, limited
    double speed = 0; // multiple of real time
};

// Either a job or the message that says what is wrong with the arguments.
struct Parsed
{
    std::optional<Job> job;
    juce::String error;
};

Parsed parseArguments (const juce::StringArray& args, juce::AudioProcessor& processor);

// A plain decimal number ("6", "-1.5", "2e-1") with nothing after it; no hex, "inf" or "nan".
std::optional<double> parseDecimal (const juce::String& text);

// The same file on disk, however the two paths reach it (links, a case-insensitive mount).
bool isSameFile (const juce::File& a, const juce::File& b);

// Checks a name=value setting against the processor's parameters.
std::optional<Setting> parseSetting (const juce::String& text, juce::AudioProcessor& processor, juce::String& error);

// Opens a WAV or AIFF file whose header can be trusted: a rate of 8 kHz ... 768 kHz, one or
// two channels, and no more audio claimed than the file holds. Otherwise says why not.
std::unique_ptr<juce::AudioFormatReader> openInput (const juce::File& file, juce::String& error);

// Streams one file through the processor block by block, latency-compensated, into a
// temporary file beside the output that is moved into place only when complete. Returns an
// error text on failure, in which case nothing was written.
juce::String render (const FileJob& file, const Job& job, ClipperProcessor& processor, Summary& summary,
                     const std::function<void (double)>& progress);

// render, with allocation failures and anything else unexpected turned into an error text
// instead of an abort.
juce::String renderGuarded (const FileJob& file, const Job& job, ClipperProcessor& processor, Summary& summary,
                            const std::function<void (double)>& progress);

juce::String writeDemo (const juce::File& file);

juce::String summaryText (const Summary& s, const juce::String& mode);
juce::var summaryObject (const Summary& s, const juce::String& mode);
juce::String summaryJson (const Summary& s, const juce::String& mode);

// "-14.2" or "-inf": how the text summaries show a level.
juce::String levelText (double db, int decimals = 1);

} // namespace vt::render
