#include "TruePeakLimiter.h"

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

// The points of these windows, point p of window w at points[p][w].
void TruePeakLimiter::readWindows (const float* const* windows, int count,
                                   float (*points)[LongInterpolator::kMostWindows]) const noexcept
{
    float* const rows[3] = { points[0], points[1], points[2] };
    interpolator.between (windows, count, rows, vectorised, wideRegisters);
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
