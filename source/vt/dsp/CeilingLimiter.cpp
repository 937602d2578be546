#include "CeilingLimiter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vt
{

namespace
{
// A lone over loses up to 3 dB to the pulse; the gain takes the rest of a gross one.
constexpr float kShapingFloor = 0.7079458f;
constexpr float kNoCeiling = std::numeric_limits<float>::max();
} // namespace

void CeilingLimiter::prepare (int numChannels, double sampleRate, const Settings& settings)
{
    jassert (numChannels >= 1 && numChannels <= kMaxChannels && sampleRate > 0.0);
    channels = juce::jlimit (1, kMaxChannels, numChannels);
    lookahead = std::max (1, (int) std::lround (settings.lookaheadMs * sampleRate / 1000.0));
    auto samples = [sampleRate] (double ms) { return std::max (0, (int) std::lround (ms * sampleRate / 1000.0)); };
    runs.prepare (samples (settings.runGapMs), std::max (1, samples (settings.sustainedMs)));
    for (int k = 0; k < kWindow; ++k)
        pulse[(size_t) k] = bandLimitedPulseTap (k, kPulseReach, 0.0);
    for (auto& line : shaping)
        line.assign ((size_t) kWindowBuffer, 0.0f);
    shapingCeilings.assign ((size_t) kWindowBuffer, kNoCeiling);
    gain.prepare (lookahead, lookahead, samples (settings.holdMs),
                  1.0 - std::exp (-1.0 / std::max (1.0, settings.releaseMs * sampleRate / 1000.0)));
    audio.prepare (lookahead - 1);
    ceilingAt.prepare (lookahead - 1);
    reset();
}

void CeilingLimiter::prepare (int numChannels, double sampleRate)
{
    prepare (numChannels, sampleRate, Settings());
}

void CeilingLimiter::reset() noexcept
{
    for (auto& line : shaping)
        std::fill (line.begin(), line.end(), 0.0f);
    // The silence before the first sample has no ceiling: a pulse's tail may reach into it.
    std::fill (shapingCeilings.begin(), shapingCeilings.end(), kNoCeiling);
    shapingPos = 0;
    runs.reset();
    step = 0;
    gain.reset();
    audio.reset();
    ceilingAt.reset();
}

float CeilingLimiter::largestReductionDb() const noexcept
{
    return gain.largestReductionDb();
}

void CeilingLimiter::shapeMiddle (float* b, float ceiling, int channel) noexcept
{
    const float middle = b[kPulseReach];
    if (! (std::fabs (middle) > ceiling) || runs.overIsSustained (step, channel))
        return;
    const float floor = std::max (ceiling, std::fabs (middle) * kShapingFloor);
    const float excess = middle - std::copysign (floor, middle);
    for (int k = 0; k < kWindow; ++k)
        b[k] -= excess * pulse[(size_t) k];
}

void CeilingLimiter::process (float* const* samples, int numChannels, int n, const float* ceilings) noexcept
{
    const int count = std::min (numChannels, channels);
    jassert (n >= 0 && count > 0);
    for (int done = 0; done < n;)
    {
        const int len = std::min (kChunk, n - done);
        float* chunk[kMaxChannels] {};
        for (int ch = 0; ch < count; ++ch)
            chunk[ch] = samples[ch] + done;
        placePulses (chunk, count, len, ceilings != nullptr ? ceilings + done : nullptr);
        gain.process (required.data(), sustainedAt.data(), liftedAt.data(), gains.data(), len);
        applyGain (chunk, count, len);
        done += len;
    }
}

// The pulses' stage: each sample enters its window and the oldest, with every pulse within its
// reach applied, leaves it, with the ceiling it came in with, and with what it requires of the
// gain.
void CeilingLimiter::placePulses (float* const* chunk, int count, int n, const float* ceilings) noexcept
{
    for (int j = 0; j < n; ++j)
    {
        if (shapingPos + kWindow >= kWindowBuffer)
        {
            for (int ch = 0; ch < count; ++ch)
                std::copy_n (shaping[(size_t) ch].begin() + shapingPos, kWindow, shaping[(size_t) ch].begin());
            std::copy_n (shapingCeilings.begin() + shapingPos, kWindow, shapingCeilings.begin());
            shapingPos = 0;
        }
        float* c = shapingCeilings.data() + shapingPos;
        const float ceiling = c[0];
        c[kWindow] = ceilings != nullptr ? ceilings[j] : kNoCeiling;
        float peak = 0.0f;
        for (int ch = 0; ch < count; ++ch)
        {
            float* b = shaping[(size_t) ch].data() + shapingPos;
            b[kWindow] = chunk[ch][j];
            chunk[ch][j] = b[0];
            shapeMiddle (b + 1, c[1 + kPulseReach], ch);
            peak = std::max (peak, std::fabs (chunk[ch][j]));
        }
        ++shapingPos;

        bool sustained = false;
        for (int ch = 0; ch < count; ++ch)
            sustained = sustained || runs.inSustainedRun (step, ch);
        required[(size_t) j] = peak > ceiling ? ceiling / peak : 1.0f;
        sustainedAt[(size_t) j] = sustained;
        liftedAt[(size_t) j] = ceiling >= kNoCeiling;
        ceilingsLeft[(size_t) j] = ceiling;
        ++step;
    }
}

// The samples, delayed by the gain's look-ahead with their ceilings, times the gain. The mean
// gain is at most the required one; the product can still round one step above the ceiling,
// which this takes back.
void CeilingLimiter::applyGain (float* const* chunk, int count, int n) noexcept
{
    ceilingAt.process (ceilingsLeft.data(), n, 0);
    for (int ch = 0; ch < count; ++ch)
    {
        float* x = chunk[ch];
        audio.process (x, n, ch);
        for (int j = 0; j < n; ++j)
        {
            const float s = x[j] * gains[(size_t) j], ceiling = ceilingsLeft[(size_t) j];
            x[j] = s > ceiling ? ceiling : (s < -ceiling ? -ceiling : s);
        }
    }
}

} // namespace vt
