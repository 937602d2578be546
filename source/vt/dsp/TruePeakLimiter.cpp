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
    // Such meters oversample 4x below 96 kHz, 2x below 192 kHz, and not at all above.
    meterFactor = sampleRate < 96000.0 ? 4 : (sampleRate < 192000.0 ? 2 : 1);
    for (int p = 1; p < 4; ++p)
        for (int k = 0; k < kMeterTaps; ++k)
        {
            // Tap k meets the sample (kMeterReach - k) + p / F samples before the point; in
            // taps of the meter's filter, d = F (kMeterReach - k) + p from its centre.
            const int d = meterFactor * (kMeterReach - k) + p;
            float w = 0.0f;
            if (p < meterFactor && k <= 2 * kMeterReach && std::abs (d) <= 24)
            {
                const double m = (double) d / meterFactor;
                w = (float) (std::sin (M_PI * m) / (M_PI * m) * 0.5 * (1.0 - std::cos (2.0 * M_PI * (d + 24) / 48.0)));
            }
            meterPhases[(size_t) p - 1][(size_t) k] = w;
        }
    // With a margin for the rounding of 32 products and their sum.
    meterGain = 0.0f;
    for (const auto& taps : meterPhases)
    {
        float sum = 0.0f;
        for (const float t : taps)
            sum += std::fabs (t);
        meterGain = std::max (meterGain, sum * 1.001f);
    }
    for (int p = 0; p < 4; ++p)
        for (int k = 0; k <= 2 * kPulseReach; ++k)
            pulses[(size_t) p][(size_t) k] = bandLimitedPulseTap (k, kPulseReach, p / 4.0);
    shaping.assign ((size_t) channels, std::vector<float> ((size_t) kShapingBuffer, 0.0f));
    history.assign ((size_t) channels, std::vector<float> (4 * kHalfTaps, 0.0f));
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
    for (auto& h : history)
        std::fill (h.begin(), h.end(), 0.0f);
    for (auto& s : shaping)
        std::fill (s.begin(), s.end(), 0.0f);
    shapingPos = 0;
    for (auto& e : early)
        e = {};
    step = 0;
    limitAt.fill (limit);
    runs.reset();
    historyPos = 0;
    for (auto& b : before)
        b[0] = b[1] = 0.0f;
    gain.reset();
    line.reset();
}

float TruePeakLimiter::largestReductionDb() const noexcept
{
    return gain.largestReductionDb();
}

// The largest magnitude among the oversampled values up to the one before p3: each value, or
// where it is a local extreme, the top of the parabola through it and its neighbours. p1 ... p3
// are the values between the sample and the next. Taken by value: read as one from memory,
// they would wait for the separate stores that wrote them.
float TruePeakLimiter::detect (float sample, float p1, float p2, float p3, int channel, float limitThere) noexcept
{
    const float v[6] = { before[channel][0], before[channel][1], sample, p1, p2, p3 };
    before[channel][0] = v[4];
    before[channel][1] = v[5];
    // Under the limit the gain does not need the exact figure.
    return peakWithParabolas (v, limitThere);
}

// The three points between x[kHalfTaps - 1] and x[kHalfTaps] of one or two channels.
void TruePeakLimiter::between (const float* x, const float* y, float* outX, float* outY) const noexcept
{
    interpolator.between (x, y, outX, outY, vectorised, wideRegisters);
}

// The largest magnitude among n samples, n a multiple of the vectors' width.
float TruePeakLimiter::largestOf (const float* x, int n) const noexcept
{
#if ! XSIMD_NO_SUPPORTED_ARCHITECTURE
    if (vectorised)
    {
        using Batch = xsimd::batch<float>;
        constexpr int w = (int) Batch::size;
        auto largest = xsimd::abs (Batch::load_unaligned (x));
        for (int k = w; k < n; k += w)
            largest = xsimd::max (largest, xsimd::abs (Batch::load_unaligned (x + k)));
        alignas (64) float lanes[w];
        largest.store_aligned (lanes);
        return *std::max_element (lanes, lanes + w);
    }
#endif
    float largest = 0.0f;
    for (int k = 0; k < n; ++k)
        largest = std::max (largest, std::fabs (x[k]));
    return largest;
}

// The largest magnitude a BS.1770 meter reads between x[kMeterReach] and the next sample.
// Points the meter does not read have no taps: they read 0.
float TruePeakLimiter::meterPeak (const float* x, float limitThere) const noexcept
{
    // No reading exceeds the sum of its taps' magnitudes times the largest sample they meet:
    // where that is under the limit, the gain does not need the exact figure.
    if (meterGain * largestOf (x, kMeterTaps) <= limitThere)
        return 0.0f;
    float sums[3];
#if ! XSIMD_NO_SUPPORTED_ARCHITECTURE
    if (vectorised)
    {
        using Batch = xsimd::batch<float>;
        constexpr int w = (int) Batch::size;
        static_assert (kMeterTaps % w == 0);
        const float* t0 = meterPhases[0].data();
        const float* t1 = meterPhases[1].data();
        const float* t2 = meterPhases[2].data();
        Batch s0 (0.0f), s1 (0.0f), s2 (0.0f);
        for (int k = 0; k < kMeterTaps; k += w)
        {
            const auto v = Batch::load_unaligned (x + k);
            s0 += Batch::load_unaligned (t0 + k) * v;
            s1 += Batch::load_unaligned (t1 + k) * v;
            s2 += Batch::load_unaligned (t2 + k) * v;
        }
        sums[0] = xsimd::hadd (s0), sums[1] = xsimd::hadd (s1), sums[2] = xsimd::hadd (s2);
    }
    else
#endif
    {
        for (int p = 0; p < 3; ++p)
        {
            float sum = 0.0f;
            for (int k = 0; k < kMeterTaps; ++k)
                sum += meterPhases[(size_t) p][(size_t) k] * x[k];
            sums[p] = sum;
        }
    }
    return std::max (std::max (std::fabs (sums[0]), std::fabs (sums[1])), std::fabs (sums[2]));
}

// Takes in each channel's newest sample and gives out its oldest, with the pulses placed.
void TruePeakLimiter::shape (float* io, int channels) noexcept
{
    // The points between sample c and the next, with kHalfTaps samples either side.
    constexpr int c = kHalfTaps + kPulseReach;
    const auto slot = (size_t) (step % kRemembered);
    // The window's middle sample came in kHalfTaps steps ago.
    const float limitThere = limitSince (kHalfTaps);
    float* windows[kMaxChannels] {};
    for (int ch = 0; ch < channels; ++ch)
    {
        float* b = shaping[(size_t) ch].data() + shapingPos;
        const float in = io[ch];
        io[ch] = b[0];
        b[kShapingLength] = in;
        windows[ch] = b + 1; // the window, oldest first
    }
    between (windows[0] + c - kHalfTaps + 1, channels > 1 ? windows[1] + c - kHalfTaps + 1 : nullptr,
             early[0].points[slot].data(), channels > 1 ? early[1].points[slot].data() : nullptr);

    for (int ch = 0; ch < channels; ++ch)
    {
        float* b = windows[ch];
        auto& e = early[(size_t) ch];
        const auto& points = e.points[slot];
        e.pulsesBefore[slot] = e.pulses;
        // Which point is the largest matters only over the limit, which most samples are not.
        const float largest = std::max (std::max (std::fabs (b[c]), std::fabs (points[0])),
                                        std::max (std::fabs (points[1]), std::fabs (points[2])));
        if (pulsesOn && largest > limitThere && ! runs.overIsSustained (step, ch))
        {
            float worst = b[c];
            int at = 0;
            for (int p = 0; p < 3; ++p)
                if (std::fabs (points[(size_t) p]) > std::fabs (worst))
                    worst = points[(size_t) p], at = p + 1;
            ++e.pulses;
            const float floor = std::max (limitThere, std::fabs (worst) * kShapingFloor);
            const float excess = worst - std::copysign (floor, worst);
            const auto& pulse = pulses[(size_t) at];
            for (int k = 0; k <= 2 * kPulseReach; ++k)
                b[c - kPulseReach + k] -= excess * pulse[(size_t) k];
        }
    }
}

void TruePeakLimiter::process (float* const* samples, int numChannels, int n, const float* limits) noexcept
{
    const int channels = std::min (numChannels, (int) history.size());
    jassert (n > 0 && channels > 0);
    constexpr int taps = 2 * kHalfTaps;

    for (int j = 0; j < n; ++j)
    {
        if (shapingPos + kShapingLength >= kShapingBuffer)
        {
            for (auto& s : shaping)
                std::copy (s.begin() + shapingPos, s.begin() + shapingPos + kShapingLength, s.begin());
            shapingPos = 0;
        }
        limitAt[(size_t) (step & (kLimitSteps - 1))] = limits != nullptr ? limits[j] * headroom : limit;
        float io[kMaxChannels] {};
        for (int ch = 0; ch < channels; ++ch)
            io[ch] = samples[ch][j];
        shape (io, channels);
        ++shapingPos;

        // The pulses' stage read the points the detector reads now kShapingLength steps ago; a
        // pulse placed at that step or in the reach of steps after it changed their
        // neighbourhood.
        constexpr int reach = kHalfTaps + kPulseReach;
        const auto then = (size_t) ((step - kShapingLength) % kRemembered);
        const auto after = (size_t) ((step - kShapingLength + reach + 1) % kRemembered);
        const bool readBefore = reusesEarlyReadings && step >= kShapingLength;

        // Each channel's history is written twice, kHalfTaps * 2 apart, so that the newest
        // 2 kHalfTaps samples always lie side by side.
        const float* x[kMaxChannels] {};
        float points[kMaxChannels][4] {}; // the sample and the three points after it
        int reading[kMaxChannels] {}, toRead = 0; // the channels that read again
        for (int ch = 0; ch < channels; ++ch)
        {
            auto& h = history[(size_t) ch];
            h[(size_t) historyPos] = h[(size_t) (historyPos + taps)] = io[ch];
            x[ch] = h.data() + historyPos + 1; // oldest first
            points[ch][0] = x[ch][kHalfTaps - 1];
            const auto& e = early[(size_t) ch];
            if (readBefore && e.pulsesBefore[after] == e.pulsesBefore[then])
                std::copy_n (e.points[then].begin(), 3, points[ch] + 1);
            else
                reading[toRead++] = ch;
        }
        if (toRead > 0)
            between (x[reading[0]], toRead > 1 ? x[reading[1]] : nullptr, points[reading[0]] + 1,
                     toRead > 1 ? points[reading[1]] + 1 : nullptr);
        historyPos = (historyPos + 1) % taps;

        // The detector's sample came in through the pulses' window and kHalfTaps steps more.
        const float limitThere = limitSince (kShapingLength + kHalfTaps);
        float peak = 0.0f;
        bool sustained = false;
        for (int ch = 0; ch < channels; ++ch)
        {
            peak = std::max (peak, detect (points[ch][0], points[ch][1], points[ch][2], points[ch][3], ch, limitThere));
            peak = std::max (peak, meterPeak (x[ch] + kHalfTaps - 1 - kMeterReach, limitThere));
            sustained = sustained || runs.inSustainedRun (step, ch);
        }
        const float g = gain.next (peak > limitThere ? limitThere / peak : 1.0f, sustained, std::isinf (limitThere));
        ++step;

        for (int ch = 0; ch < channels; ++ch)
        {
            samples[ch][j] = io[ch];
            line.process (samples[ch] + j, 1, ch);
            samples[ch][j] *= g;
        }
    }
}

} // namespace vt
