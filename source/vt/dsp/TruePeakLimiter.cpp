#include "TruePeakLimiter.h"

#include <xsimd/xsimd.hpp>

#include <algorithm>
#include <cmath>

namespace vt
{

namespace
{
// The refined detector reads within about 0.01 dB, and the gain's own movement adds a few
// hundredths between the samples; this much below the limit keeps every reconstruction of
// the output (a long sinc's, a BS.1770 meter's) at or under it.
constexpr double kHeadroomDb = 0.1;
// Each over is searched for this many samples either side of where the detector puts it.
constexpr int kMargin = 2;
// Band-limited pulses take at most 3 dB off a peak; the gain takes the rest of a gross over.
constexpr float kShapingFloor = 0.7079458f;
} // namespace

void TruePeakLimiter::prepare (int channels, double sampleRate, const Settings& settings)
{
    jassert (channels >= 1 && channels <= kMaxChannels && sampleRate > 0.0);
    channels = juce::jlimit (1, kMaxChannels, channels);
    meter.prepare (sampleRate);
    for (int p = 0; p < 4; ++p)
        for (int k = 0; k <= 2 * kPulseReach; ++k)
            pulses[(size_t) p][(size_t) k] = bandLimitedPulseTap (k, kPulseReach, p / 4.0);
    shaping.assign ((size_t) channels, std::vector<float> ((size_t) kShapingBuffer, 0.0f));
    detectorInput.assign ((size_t) channels, std::vector<float> (LongInterpolator::kTaps + kChunk, 0.0f));
    early.assign ((size_t) channels, {});
    limit = (float) std::pow (10.0, (settings.limitDb - kHeadroomDb) / 20.0);
    headroom = (float) std::pow (10.0, -kHeadroomDb / 20.0);
    pulsesOn = settings.pulses;
    lookahead = std::max (1, (int) std::lround (settings.lookaheadMs * sampleRate / 1000.0));
    auto samples = [sampleRate] (double ms) { return std::max (0, (int) std::lround (ms * sampleRate / 1000.0)); };
    runs.prepare (samples (settings.runGapMs),
                  settings.sustainedMs > 0.0 ? std::max (1, samples (settings.sustainedMs)) : 0);
    // The gain at the output is the mean of `lookahead` minima of `window` required gains;
    // every one of those windows holds the samples kMargin either side of this delay (the
    // detector reads kHalfTaps samples late).
    const int window = lookahead + 2 * kMargin;
    delay = kHalfTaps + lookahead + kMargin - 1;
    const double release = 1.0 - std::exp (-1.0 / std::max (1.0, settings.releaseMs * sampleRate / 1000.0));
    gain.prepare (lookahead, window, samples (settings.holdMs), release);
    line.prepare (delay);
    reset();
}

void TruePeakLimiter::reset() noexcept
{
    for (auto& d : detectorInput)
        std::fill (d.begin(), d.end(), 0.0f);
    for (auto& s : shaping)
        std::fill (s.begin(), s.end(), 0.0f);
    shapingPos = 0;
    pulsedLately = false;
    for (auto& e : early)
        e = {};
    step = 0;
    limitAt.fill (limit);
    runs.reset();
    detected = {};
    gain.reset();
    line.reset();
}

float TruePeakLimiter::largestReductionDb() const noexcept
{
    return gain.largestReductionDb();
}

void TruePeakLimiter::process (float* const* samples, int numChannels, int n, const float* limits) noexcept
{
    const int channels = std::min (numChannels, (int) shaping.size());
    jassert (n > 0 && channels > 0);
    for (int done = 0; done < n;)
    {
        const int len = std::min (kChunk, n - done);
        float* chunk[kMaxChannels] {};
        for (int ch = 0; ch < channels; ++ch)
            chunk[ch] = samples[ch] + done;
        takeLimits (limits != nullptr ? limits + done : nullptr, len);
        placePulses (chunk, channels, len);
        detectOvers (channels, len);
        applyGain (chunk, channels, len);
        keepDetectorPast (channels, len);
        step += len;
        done += len;
    }
}

void TruePeakLimiter::takeLimits (const float* limits, int n) noexcept
{
    for (int j = 0; j < n; ++j)
        limitAt[(size_t) ((step + j) & (kLimitSteps - 1))] = limits != nullptr ? limits[j] * headroom : limit;
}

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

namespace
{
// The window whose middle sample (kHalfTaps + kPulseReach into the window, which starts one on
// from the buffer's position) has its points read: kHalfTaps samples either side.
constexpr int kReadFrom = 1 + 16 + 1;
} // namespace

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

// The points of these windows, point p of window w at points[p][w].
void TruePeakLimiter::readWindows (const float* const* windows, int count,
                                   float (*points)[LongInterpolator::kMostWindows]) const noexcept
{
    float* const rows[3] = { points[0], points[1], points[2] };
    interpolator.between (windows, count, rows, vectorised, wideRegisters);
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

// The detector, on what left the pulses' window: each step's largest reading (the long
// interpolator's with its parabolas, a BS.1770 meter's) and the gain it requires. A reading
// matters only where it is over the limit: where a bound shows it is not, it is not made.
void TruePeakLimiter::detectOvers (int channels, int n) noexcept
{
    readDetectorPoints (channels, n);
    for (int j = 0; j < n; ++j)
    {
        // The detector's sample came in through the pulses' window and kHalfTaps steps more.
        detectorLimits[(size_t) j] = limitAtStep (step + j - kShapingLength - kHalfTaps);
        overLimit[(size_t) j] = 0.0f;
    }
    for (int ch = 0; ch < channels; ++ch)
    {
        judgeParabolas (ch, n);
        // Step j's meter reads kReach samples either side of its window's sample kHalfTaps - 1.
        const float* x = detectorInput[(size_t) ch].data() + 1 + kHalfTaps - 1 - TruePeakMeterKernel::kReach;
        meter.judge (x, n, detectorLimits.data(), overLimit.data(), vectorised);
        // The chunk's last step is the next chunk's step before.
        for (auto& v : detected[(size_t) ch].values)
            v[0] = v[(size_t) n];
    }
    for (int j = 0; j < n; ++j)
    {
        const float limitThere = detectorLimits[(size_t) j], peak = overLimit[(size_t) j];
        required[(size_t) j] = peak > limitThere ? limitThere / peak : 1.0f;
        liftedAt[(size_t) j] = std::isinf (limitThere);
    }
}

namespace
{
// out[j] = the largest magnitude among a[0 ... 5][j], for j < n.
void largestOfSix (const float* const* a, float* out, int n, bool vectorised) noexcept
{
    int j = 0;
#if ! XSIMD_NO_SUPPORTED_ARCHITECTURE
    using Batch = xsimd::batch<float>;
    if (vectorised)
        for (; j + (int) Batch::size <= n; j += (int) Batch::size)
        {
            auto largest = xsimd::abs (Batch::load_unaligned (a[0] + j));
            for (int k = 1; k < 6; ++k)
                largest = xsimd::max (largest, xsimd::abs (Batch::load_unaligned (a[k] + j)));
            largest.store_unaligned (out + j);
        }
#endif
    for (; j < n; ++j)
    {
        float largest = 0.0f;
        for (int k = 0; k < 6; ++k)
            largest = std::max (largest, std::fabs (a[k][j]));
        out[j] = largest;
    }
}
} // namespace

// Each step's parabolas through the sample, its three points and the two before: made only
// where the largest of the six, times the most a parabola's top may exceed it, is over.
void TruePeakLimiter::judgeParabolas (int channel, int n) noexcept
{
    const auto& d = detected[(size_t) channel].values;
    // The step before's last two points, then the step's four.
    const float* six[6] = {
        d[2].data(), d[3].data(), d[0].data() + 1, d[1].data() + 1, d[2].data() + 1, d[3].data() + 1
    };
    float largest[kChunk];
    largestOfSix (six, largest, n, vectorised);
    for (int j = 0; j < n; ++j)
        if (1.5f * largest[j] > detectorLimits[(size_t) j])
        {
            const float v[6] = { six[0][j], six[1][j], six[2][j], six[3][j], six[4][j], six[5][j] };
            overLimit[(size_t) j] = std::max (overLimit[(size_t) j], peakWithParabolas (v, detectorLimits[(size_t) j]));
        }
}

// The detector's points for each step of the chunk: the pulses' stage read them kShapingLength
// steps before, and a pulse placed at that step or in the reach of the steps after it changed
// their neighbourhood; where none did they are taken as read, and the rest read again, several
// side by side.
void TruePeakLimiter::readDetectorPoints (int channels, int n) noexcept
{
    constexpr int reach = kHalfTaps + kPulseReach;
    constexpr long long remembered = kRemembered - 1;
    for (int ch = 0; ch < channels; ++ch)
    {
        auto& d = detected[(size_t) ch].values;
        // Each window's sample kHalfTaps - 1, and the points read then.
        std::copy_n (detectorInput[(size_t) ch].begin() + kHalfTaps, n, d[0].begin() + 1);
        const auto& e = early[(size_t) ch];
        const auto then = (size_t) ((step - kShapingLength) & remembered);
        const int before = std::min (n, (int) (kRemembered - then)); // the steps before the ring turns
        for (size_t p = 0; p < 3; ++p)
        {
            std::copy_n (e.points[p].begin() + (long) then, before, d[p + 1].begin() + 1);
            std::copy_n (e.points[p].begin(), n - before, d[p + 1].begin() + 1 + before);
        }
    }
    const float* windows[LongInterpolator::kMostWindows];
    int waitingStep[LongInterpolator::kMostWindows], waitingChannel[LongInterpolator::kMostWindows];
    int count = 0;
    auto readWaiting = [&]
    {
        float read[3][LongInterpolator::kMostWindows];
        readWindows (windows, count, read);
        for (int w = 0; w < count; ++w)
            for (size_t p = 0; p < 3; ++p)
                detected[(size_t) waitingChannel[w]].values[p + 1][(size_t) waitingStep[w] + 1] = read[p][w];
        count = 0;
    };
    for (int j = 0; j < n; ++j)
    {
        const long long at = step + j;
        const bool readBefore = reusesEarlyReadings && at >= kShapingLength;
        const auto then = (size_t) ((at - kShapingLength) & remembered);
        const auto after = (size_t) ((at - kShapingLength + reach + 1) & remembered);
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto& e = early[(size_t) ch];
            if (! readBefore || e.pulsesBefore[after] != e.pulsesBefore[then])
            {
                windows[count] = detectorInput[(size_t) ch].data() + 1 + j; // oldest first
                waitingStep[count] = j, waitingChannel[count++] = ch;
                if (count == LongInterpolator::kMostWindows)
                    readWaiting();
            }
        }
    }
    if (count > 0)
        readWaiting();
}

// The gain for each step, and the samples, delayed to meet it, multiplied by it.
void TruePeakLimiter::applyGain (float* const* chunk, int channels, int n) noexcept
{
    gain.process (required.data(), sustainedAt.data(), liftedAt.data(), gains.data(), n);
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* left = detectorInput[(size_t) ch].data() + LongInterpolator::kTaps; // the pulses' window
        std::copy_n (left, n, chunk[ch]);
        line.process (chunk[ch], n, ch);
        for (int j = 0; j < n; ++j)
            chunk[ch][j] *= gains[(size_t) j];
    }
}

// The newest kTaps samples are the next chunk's past. A channel this call left out keeps what
// it had, its window turning as the steps go on without it.
void TruePeakLimiter::keepDetectorPast (int channels, int n) noexcept
{
    constexpr int taps = LongInterpolator::kTaps;
    for (int ch = 0; ch < (int) detectorInput.size(); ++ch)
    {
        auto& d = detectorInput[(size_t) ch];
        if (ch < channels)
            std::copy (d.begin() + n, d.begin() + n + taps, d.begin());
        else
            std::rotate (d.begin(), d.begin() + n % taps, d.begin() + taps);
    }
}

} // namespace vt
