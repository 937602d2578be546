#include "TruePeakLimiter.h"

#include <xsimd/xsimd.hpp>

#include <algorithm>
#include <cmath>

namespace vt
{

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

} // namespace vt
