#include "TruePeakLimiter.h"

#include <xsimd/xsimd.hpp>

#include <algorithm>
#include <cmath>

namespace vt
{

namespace
{
// Band-limited pulses take at most 3 dB off a peak; the gain takes the rest of a gross over.
constexpr float kShapingFloor = 0.7079458f;
// The window whose middle sample (kHalfTaps + kPulseReach into the window, which starts one on
// from the buffer's position) has its points read: kHalfTaps samples either side.
constexpr int kReadFrom = 1 + 16 + 1;
} // namespace

// The pulses' stage: each channel's newest sample enters its window and the oldest, with every
// pulse within its reach placed, leaves it for the detector.
void TruePeakLimiter::placePulses (float* const* chunk, int channels, int n) noexcept
{
    // The chunk's samples go in at once, so that no reading waits for the store of a sample it
    // reads; the window moves back to the buffer's start first where they would not fit.
    if (shapingPos + kShapingLength + n > kShapingBuffer)
    {
        for (auto& s : shaping)
            std::copy (s.begin() + shapingPos, s.begin() + shapingPos + kShapingLength, s.begin());
        shapingPos = 0;
    }
    const int start = shapingPos;
    for (int ch = 0; ch < channels; ++ch)
        std::copy_n (chunk[ch], n, shaping[(size_t) ch].begin() + shapingPos + kShapingLength);
    for (int j = 0; j < n; ++j)
        shapingLimits[(size_t) j] = limitAtStep (step + j - kHalfTaps); // the window's middle sample's
    ReadUntil readUntil {};
    if (! pulsedLately)
    {
        readChunkPoints (channels, n);
        readUntil.fill (n);
    }
    bool pulsed = false;
    for (int j = 0; j < n;)
    {
        // While every point of the chunk is read and holds, the steps under the limit pass at once.
        if (*std::min_element (readUntil.begin(), readUntil.begin() + channels) == n)
        {
            const int over = firstOver (channels, j, n);
            passUnder (channels, j, over);
            if ((j = over) == n)
                break;
        }
        readShapingPoints (channels, j, n, readUntil);
        pulsed = pulseWhereOver (channels, j, readUntil) || pulsed;
        finishStep (channels, j);
        ++j;
    }
    pulsedLately = pulsed;
    rememberPoints (channels, n);
    // What left the windows, every pulse within its reach placed.
    for (int ch = 0; ch < channels; ++ch)
        std::copy_n (shaping[(size_t) ch].begin() + start, n,
                     detectorInput[(size_t) ch].begin() + LongInterpolator::kTaps);
}

// The first step from `from` on where a channel's middle sample or a point after it is over
// its limit (n where none is), each channel's points read.
int TruePeakLimiter::firstOver (int channels, int from, int n) const noexcept
{
    if (! pulsesOn)
        return n;
    constexpr int c = 1 + kHalfTaps + kPulseReach; // the middle sample, from the buffer's position
    int j = from;
#if ! XSIMD_NO_SUPPORTED_ARCHITECTURE
    using Batch = xsimd::batch<float>;
    constexpr int w = (int) Batch::size;
    for (; j + w <= n; j += w)
    {
        const auto limits = Batch::load_unaligned (shapingLimits.data() + j);
        auto over = Batch (0.0f) > Batch (1.0f);
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto& points = chunkPoints[(size_t) ch];
            // The window of step j sits j on from the position the step loop starts at.
            auto largest = xsimd::abs (Batch::load_unaligned (shaping[(size_t) ch].data() + shapingPos - from + c + j));
            for (const auto& p : points)
                largest = xsimd::max (largest, xsimd::abs (Batch::load_unaligned (p.data() + j)));
            over = over || largest > limits;
        }
        if (xsimd::any (over))
            break;
    }
#endif
    for (; j < n; ++j)
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto& points = chunkPoints[(size_t) ch];
            float largest = std::fabs (shaping[(size_t) ch][(size_t) (shapingPos - from + c + j)]);
            for (const auto& p : points)
                largest = std::max (largest, std::fabs (p[(size_t) j]));
            if (largest > shapingLimits[(size_t) j])
                return j;
        }
    return n;
}

// Steps `from` ... to - 1, none of them over: no pulse placed, and what the detector needs of
// each noted.
void TruePeakLimiter::passUnder (int channels, int from, int to) noexcept
{
    for (int ch = 0; ch < channels; ++ch)
    {
        auto& e = early[(size_t) ch];
        for (int j = from; j < to; ++j)
            e.pulsesBefore[(size_t) ((step + j) & (kRemembered - 1))] = e.pulses;
    }
    for (int j = from; j < to; ++j)
        finishStep (channels, j);
}

// Whether the step's overs belong to a held tone's run, and the window one on.
void TruePeakLimiter::finishStep (int channels, int j) noexcept
{
    bool sustained = false;
    for (int ch = 0; ch < channels; ++ch)
        sustained = sustained || runs.inSustainedRun (step + j, ch);
    sustainedAt[(size_t) j] = sustained;
    ++shapingPos;
}

// The chunk's points, for the detector kShapingLength steps on.
void TruePeakLimiter::rememberPoints (int channels, int n) noexcept
{
    const auto first = (size_t) (step & (kRemembered - 1));
    const int before = std::min (n, (int) (kRemembered - first)); // the steps before the ring turns
    for (int ch = 0; ch < channels; ++ch)
        for (size_t p = 0; p < 3; ++p)
        {
            const auto& from = chunkPoints[(size_t) ch][p];
            auto& to = early[(size_t) ch].points[p];
            std::copy_n (from.begin(), before, to.begin() + (long) first);
            std::copy_n (from.begin() + before, n - before, to.begin());
        }
}

// The points of every step of the chunk at once, each channel's steps four side by side.
void TruePeakLimiter::readChunkPoints (int channels, int n) noexcept
{
    static_assert (kReadFrom == 1 + kPulseReach + 1);
    constexpr int most = LongInterpolator::kMostWindows;
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* x = shaping[(size_t) ch].data() + shapingPos + kReadFrom;
        auto& points = chunkPoints[(size_t) ch];
        for (int j = 0; j < n; j += most)
        {
            const float* const windows[most] = { x + j, x + j + 1, x + j + 2, x + j + 3 };
            float* const rows[3] = { points[0].data() + j, points[1].data() + j, points[2].data() + j };
            interpolator.between (windows, std::min (most, n - j), rows, vectorised, wideRegisters);
        }
    }
}

// Reads the windows' points (steps[w] of the chunk, channels[w]) for the pulses' stage.
void TruePeakLimiter::keepPoints (const float* const* windows, const int* steps, const int* channels,
                                  int count) noexcept
{
    float read[3][LongInterpolator::kMostWindows];
    readWindows (windows, count, read);
    for (int w = 0; w < count; ++w)
        for (size_t p = 0; p < 3; ++p)
            chunkPoints[(size_t) channels[w]][p][(size_t) steps[w]] = read[p][w];
}

// The points of step j of each channel whose points are not read yet, and with them the next
// step's of each channel whose next points are not (their windows one sample on).
void TruePeakLimiter::readShapingPoints (int channels, int j, int n, ReadUntil& readUntil) noexcept
{
    const float* windows[LongInterpolator::kMostWindows];
    int steps[LongInterpolator::kMostWindows], readChannels[LongInterpolator::kMostWindows];
    int count = 0;
    for (int ch = 0; ch < channels; ++ch)
        if (readUntil[(size_t) ch] <= j)
        {
            windows[count] = shaping[(size_t) ch].data() + shapingPos + kReadFrom;
            steps[count] = j, readChannels[count++] = ch;
            readUntil[(size_t) ch] = j + 1;
        }
    // Reading ahead is worth it only beside a reading that has to be made now.
    if (count == 0)
        return;
    if (j + 1 < n)
        for (int ch = 0; ch < channels; ++ch)
            if (readUntil[(size_t) ch] <= j + 1)
            {
                windows[count] = shaping[(size_t) ch].data() + shapingPos + 1 + kReadFrom;
                steps[count] = j + 1, readChannels[count++] = ch;
                readUntil[(size_t) ch] = j + 2;
            }
    keepPoints (windows, steps, readChannels, count);
}

// Takes each channel's middle sample, or the point after it where one is larger, down towards
// its limit with a pulse where it is over, unless it belongs to a sustained run; true where it
// placed one.
bool TruePeakLimiter::pulseWhereOver (int channels, int j, ReadUntil& readUntil) noexcept
{
    constexpr int c = kHalfTaps + kPulseReach;
    const long long at = step + j;
    const auto slot = (size_t) (at & (kRemembered - 1));
    const float limitThere = shapingLimits[(size_t) j];
    bool placed = false;
    for (int ch = 0; ch < channels; ++ch)
    {
        float* b = shaping[(size_t) ch].data() + shapingPos + 1;
        auto& e = early[(size_t) ch];
        const auto& points = chunkPoints[(size_t) ch];
        const float read[3] = { points[0][(size_t) j], points[1][(size_t) j], points[2][(size_t) j] };
        e.pulsesBefore[slot] = e.pulses;
        // Which point is the largest matters only over the limit, which most samples are not.
        const float largest = std::max (std::max (std::fabs (b[c]), std::fabs (read[0])),
                                        std::max (std::fabs (read[1]), std::fabs (read[2])));
        if (pulsesOn && largest > limitThere && ! runs.overIsSustained (at, ch))
        {
            float worst = b[c];
            int where = 0;
            for (int p = 0; p < 3; ++p)
                if (std::fabs (read[p]) > std::fabs (worst))
                    worst = read[p], where = p + 1;
            ++e.pulses;
            // The later steps' points, read already, no longer hold.
            readUntil[(size_t) ch] = j + 1;
            placed = true;
            const float floor = std::max (limitThere, std::fabs (worst) * kShapingFloor);
            const float excess = worst - std::copysign (floor, worst);
            const auto& pulse = pulses[(size_t) where];
            for (int k = 0; k <= 2 * kPulseReach; ++k)
                b[c - kPulseReach + k] -= excess * pulse[(size_t) k];
        }
    }
    return placed;
}

} // namespace vt
