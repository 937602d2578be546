/*
 * Gathers levels and reduction into a fixed number of columns while audio streams through.
 * LevelTrack::add counts its own position, so blocks must come in order, and noteShortTerm files
 * its value under the last sample added. ReductionTrack is given each block's position and keeps
 * maxima.
 */
#include "picture/PictureTracks.h"

#include <algorithm>

namespace vt::render
{

namespace
{
// In four running sums, which the compiler keeps in vector registers.
double sumOfSquares (const float* x, int n)
{
    float s[4] {};
    int i = 0;
    for (; i + 4 <= n; i += 4)
        for (int k = 0; k < 4; ++k)
            s[k] += x[i + k] * x[i + k];
    double total = (double) s[0] + s[1] + s[2] + s[3];
    for (; i < n; ++i)
        total += (double) x[i] * x[i];
    return total;
}
} // namespace

// The column count and the length are raised to at least 1, so the ratio is never a division by
// zero. It reads cols, which therefore has to stay declared first.
LevelTrack::LevelTrack (int columns, juce::int64 lengthSamples)
    : cols ((size_t) std::max (1, columns)),
      columnsPerSample ((double) cols.size() / (double) std::max<juce::int64> (1, lengthSamples)),
      length (lengthSamples)
{
}

// Samples past the stated length fall into the last column.
int LevelTrack::columnAt (juce::int64 sample) const noexcept
{
    return std::min ((int) cols.size() - 1, (int) ((double) sample * columnsPerSample));
}

bool LevelTrack::add (const juce::AudioBuffer<float>& audio, int start, int count, float truePeak)
{
    if (cols.empty() || count <= 0)
        return false;
    // The -1 makes the first block count as reaching a new column.
    const int columnBefore = position > 0 ? columnAt (position - 1) : -1;
    const int channels = audio.getNumChannels();
    int done = 0;
    while (done < count)
    {
        const int column = columnAt (position + done);
        // The samples of this block that fall in this column.
        const auto columnEnd = (juce::int64) std::ceil ((double) (column + 1) / columnsPerSample);
        // With 4 columns for 16 samples, 5 samples from position 6 split into 2 for column 1 and 3
        // for column 2. The lower bound of 1 keeps the loop moving if rounding puts the edge too
        // early.
        const int len = column + 1 >= (int) cols.size()
                            ? count - done
                            : (int) std::clamp<juce::int64> (columnEnd - (position + done), 1, count - done);
        auto& c = cols[(size_t) column];
        for (int ch = 0; ch < channels; ++ch)
        {
            const float* x = audio.getReadPointer (ch, start + done);
            const auto range = juce::FloatVectorOperations::findMinAndMax (x, len);
            c.low = std::min (c.low, range.getStart());
            c.high = std::max (c.high, range.getEnd());
            // Divided by the channels because samples counts each moment once, not once per
            // channel.
            c.squares += sumOfSquares (x, len) / (double) channels;
        }
        c.samples += len;
        c.truePeak = std::max (c.truePeak, truePeak);
        done += len;
    }
    position += count;
    // The last test catches a block that ends exactly on a column's edge.
    return columnAt (position - 1) != columnBefore || position >= length
           || columnAt (position) != columnAt (position - 1);
}

void LevelTrack::noteShortTerm (double lufs)
{
    if (! cols.empty() && position > 0 && std::isfinite (lufs))
        cols[(size_t) columnAt (position - 1)].shortTermLufs = lufs;
}

ReductionTrack::ReductionTrack (int columns, juce::int64 lengthSamples)
    : cols ((size_t) std::max (1, columns)),
      columnsPerSample ((double) cols.size() / (double) std::max<juce::int64> (1, lengthSamples))
{
}

void ReductionTrack::add (juce::int64 position, int count, float totalDb, const float* groupDb)
{
    if (cols.empty() || count <= 0 || position < 0)
        return;
    const int last = (int) cols.size() - 1;
    const int from = std::min (last, (int) ((double) position * columnsPerSample));
    // Counts the last sample itself, so a block ending on an edge does not spill into the next
    // column.
    const int to = std::min (last, (int) ((double) (position + count - 1) * columnsPerSample));
    for (int k = from; k <= to; ++k)
    {
        auto& c = cols[(size_t) k];
        c.totalDb = std::max (c.totalDb, totalDb);
        for (int g = 0; g < 3; ++g)
            c.groupDb[g] = std::max (c.groupDb[g], groupDb[g]);
    }
}

} // namespace vt::render
