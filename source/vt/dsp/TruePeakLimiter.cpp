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

double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 40; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}
} // namespace

void TruePeakLimiter::prepare (int channels, double sampleRate, const Settings& settings)
{
    jassert (channels >= 1 && channels <= kMaxChannels && sampleRate > 0.0);
    channels = juce::jlimit (1, kMaxChannels, channels);
    // Kaiser-windowed sinc at a quarter, a half and three quarters of a sample.
    constexpr double beta = 12.0;
    for (int p = 0; p < 3; ++p)
        for (int k = 0; k < 2 * kHalfTaps; ++k)
        {
            const double x = (double) (kHalfTaps - 1 - k) + (p + 1) / 4.0;
            const double r = x / (double) kHalfTaps;
            const double taper = besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / besselI0 (beta);
            phases[(size_t) p][(size_t) k] = (float) (std::sin (M_PI * x) / (M_PI * x) * taper);
        }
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
    for (int p = 0; p < 4; ++p)
        for (int k = 0; k <= 2 * kPulseReach; ++k)
            pulses[(size_t) p][(size_t) k] = bandLimitedPulseTap (k, kPulseReach, p / 4.0);
    shaping.assign ((size_t) channels, std::vector<float> ((size_t) kShapingBuffer, 0.0f));
    history.assign ((size_t) channels, std::vector<float> (4 * kHalfTaps, 0.0f));
    early.assign ((size_t) channels, {});
    limit = (float) std::pow (10.0, (settings.limitDb - kHeadroomDb) / 20.0);
    pulsesOn = settings.pulses;
    lookahead = std::max (1, (int) std::lround (settings.lookaheadMs * sampleRate / 1000.0));
    auto samples = [sampleRate] (double ms) { return std::max (0, (int) std::lround (ms * sampleRate / 1000.0)); };
    runs.prepare (samples (settings.runGapMs), settings.sustainedMs > 0.0 ? std::max (1, samples (settings.sustainedMs)) : 0);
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

// The magnitude at the previous oversampled value: where that value is a local extreme, the
// top of the parabola through it and its neighbours.
float TruePeakLimiter::detect (float current, int channel) noexcept
{
    const float a = before[channel][0], b = before[channel][1], c = current;
    before[channel][0] = b;
    before[channel][1] = c;

    float peak = std::fabs (b);
    const float curvature = a - 2.0f * b + c;
    if ((b - a) * (c - b) <= 0.0f && ! juce::exactlyEqual (curvature, 0.0f))
    {
        const float top = std::fabs (b - (c - a) * (c - a) / (8.0f * curvature));
        const float bound = 1.5f * std::max ({ std::fabs (a), peak, std::fabs (c) });
        peak = std::max (peak, std::min (top, bound));
    }
    return peak;
}

// The three points between x[kHalfTaps - 1] and x[kHalfTaps]; the three sums share their
// loads and run side by side.
void TruePeakLimiter::between (const float* x, float* out) const noexcept
{
    constexpr int taps = 2 * kHalfTaps;
    const float* p0 = phases[0].data();
    const float* p1 = phases[1].data();
    const float* p2 = phases[2].data();
#if ! XSIMD_NO_SUPPORTED_ARCHITECTURE
    if (vectorised)
    {
        using Batch = xsimd::batch<float>;
        constexpr int w = (int) Batch::size;
        static_assert (taps % (2 * w) == 0);
        // Two sums per point, so that each add waits less for the one before.
        Batch a0 (0.0f), a1 (0.0f), a2 (0.0f), b0 (0.0f), b1 (0.0f), b2 (0.0f);
        for (int k = 0; k < taps; k += 2 * w)
        {
            const auto x0 = Batch::load_unaligned (x + k), x1 = Batch::load_unaligned (x + k + w);
            a0 += Batch::load_unaligned (p0 + k) * x0;
            a1 += Batch::load_unaligned (p1 + k) * x0;
            a2 += Batch::load_unaligned (p2 + k) * x0;
            b0 += Batch::load_unaligned (p0 + k + w) * x1;
            b1 += Batch::load_unaligned (p1 + k + w) * x1;
            b2 += Batch::load_unaligned (p2 + k + w) * x1;
        }
        out[0] = xsimd::hadd (a0 + b0);
        out[1] = xsimd::hadd (a1 + b1);
        out[2] = xsimd::hadd (a2 + b2);
        return;
    }
#endif
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f;
    for (int k = 0; k < taps; ++k)
    {
        s0 += p0[k] * x[k];
        s1 += p1[k] * x[k];
        s2 += p2[k] * x[k];
    }
    out[0] = s0, out[1] = s1, out[2] = s2;
}

// The largest magnitude a BS.1770 meter reads between x[kMeterReach] and the next sample.
float TruePeakLimiter::meterPeak (const float* x) const noexcept
{
    const int points = meterFactor - 1;
    float peak = 0.0f;
#if ! XSIMD_NO_SUPPORTED_ARCHITECTURE
    if (vectorised)
    {
        using Batch = xsimd::batch<float>;
        constexpr int w = (int) Batch::size;
        static_assert (kMeterTaps % w == 0);
        for (int p = 0; p < points; ++p)
        {
            const float* t = meterPhases[(size_t) p].data();
            Batch sum (0.0f);
            for (int k = 0; k < kMeterTaps; k += w)
                sum += Batch::load_unaligned (t + k) * Batch::load_unaligned (x + k);
            peak = std::max (peak, std::fabs (xsimd::hadd (sum)));
        }
        return peak;
    }
#endif
    for (int p = 0; p < points; ++p)
    {
        float sum = 0.0f;
        for (int k = 0; k < kMeterTaps; ++k)
            sum += meterPhases[(size_t) p][(size_t) k] * x[k];
        peak = std::max (peak, std::fabs (sum));
    }
    return peak;
}

float TruePeakLimiter::shape (float input, int channel) noexcept
{
    float* b = shaping[(size_t) channel].data() + shapingPos;
    const float out = b[0];
    b[kShapingLength] = input;
    ++b; // the window, oldest first

    // The points between sample c and the next, with kHalfTaps samples either side.
    constexpr int c = kHalfTaps + kPulseReach;
    auto& e = early[(size_t) channel];
    const auto slot = (size_t) (step % kRemembered);
    auto& points = e.points[slot];
    between (b + c - kHalfTaps + 1, points.data());
    e.pulsesBefore[slot] = e.pulses;
    float worst = b[c];
    int at = 0;
    for (int p = 0; p < 3; ++p)
        if (std::fabs (points[(size_t) p]) > std::fabs (worst))
            worst = points[(size_t) p], at = p + 1;
    if (pulsesOn && std::fabs (worst) > limit && ! runs.overIsSustained (step, channel))
    {
        ++e.pulses;
        const float floor = std::max (limit, std::fabs (worst) * kShapingFloor);
        const float excess = worst - std::copysign (floor, worst);
        const auto& pulse = pulses[(size_t) at];
        for (int k = 0; k <= 2 * kPulseReach; ++k)
            b[c - kPulseReach + k] -= excess * pulse[(size_t) k];
    }
    return out;
}

void TruePeakLimiter::process (float* const* samples, int numChannels, int n) noexcept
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
        for (int ch = 0; ch < channels; ++ch)
            samples[ch][j] = shape (samples[ch][j], ch);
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
        float peak = 0.0f;
        for (int ch = 0; ch < channels; ++ch)
        {
            auto& h = history[(size_t) ch];
            h[(size_t) historyPos] = h[(size_t) (historyPos + taps)] = samples[ch][j];
            const float* x = h.data() + historyPos + 1; // oldest first
            float points[3];
            const auto& e = early[(size_t) ch];
            if (readBefore && e.pulsesBefore[after] == e.pulsesBefore[then])
                std::copy (e.points[then].begin(), e.points[then].end(), points);
            else
                between (x, points);
            peak = std::max (peak, detect (x[kHalfTaps - 1], ch));
            for (const float v : points)
                peak = std::max (peak, detect (v, ch));
            peak = std::max (peak, meterPeak (x + kHalfTaps - 1 - kMeterReach));
        }
        historyPos = (historyPos + 1) % taps;
        bool sustained = false;
        for (int ch = 0; ch < channels; ++ch)
            sustained = sustained || runs.inSustainedRun (step, ch);
        const float g = gain.next (peak > limit ? limit / peak : 1.0f, sustained);
        ++step;

        for (int ch = 0; ch < channels; ++ch)
        {
            line.process (samples[ch] + j, 1, ch);
            samples[ch][j] *= g;
        }
    }
}

} // namespace vt
