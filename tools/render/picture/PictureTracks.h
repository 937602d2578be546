#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

namespace vt::render
{

// One signal over the whole file in a fixed number of columns, filled block by block as the
// file streams through: the picture of a render needs nothing else, so memory stays the same
// however long the file.
class LevelTrack
{
public:
    struct Column
    {
        float low = 0.0f, high = 0.0f; // the waveform's extremes, either channel
        double squares = 0.0; // for the RMS, both channels
        juce::int64 samples = 0;
        double shortTermLufs = -HUGE_VAL; // the 3-s loudness where the column ends
        float truePeak = 0.0f; // linear
    };

    LevelTrack() = default;
    LevelTrack (int columns, juce::int64 lengthSamples);

    // `count` samples of every channel from `start`, and their true peak. True where they reach
    // another column (or the file's end): the short-term loudness is wanted there, once a column.
    bool add (const juce::AudioBuffer<float>& audio, int start, int count, float truePeak);
    // The 3-s loudness where the samples added so far end.
    void noteShortTerm (double lufs);

    const std::vector<Column>& columns() const noexcept { return cols; }
    static float rms (const Column& c) noexcept
    {
        return c.samples > 0 ? (float) std::sqrt (c.squares / (double) c.samples) : 0.0f;
    }

private:
    std::vector<Column> cols;
    double columnsPerSample = 0.0;
    juce::int64 position = 0, length = 0;

    int columnAt (juce::int64 sample) const noexcept;
};

// The clipper's reduction in the same columns: the largest of the whole and of each band group.
class ReductionTrack
{
public:
    struct Column
    {
        float totalDb = 0.0f;
        float groupDb[3] {};
    };

    ReductionTrack() = default;
    ReductionTrack (int columns, juce::int64 lengthSamples);

    // A block of `count` samples of the input, from `position`, clipped this much.
    void add (juce::int64 position, int count, float totalDb, const float* groupDb);

    const std::vector<Column>& columns() const noexcept { return cols; }

private:
    std::vector<Column> cols;
    double columnsPerSample = 0.0;
};

// Everything the picture draws over time, each part filled by one thread.
struct PictureTracks
{
    PictureTracks (int columns, juce::int64 inputSamples, juce::int64 outputSamples)
        : in (columns, inputSamples), out (columns, outputSamples), reduction (columns, inputSamples)
    {
    }

    LevelTrack in, out;
    ReductionTrack reduction;
};

} // namespace vt::render
