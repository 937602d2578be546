#include "PlaybackLimiter.h"

#include <algorithm>
#include <cmath>

namespace vt
{

void PlaybackLimiter::prepare (double sampleRate, double thresholdDb, double attackMs, double releaseMs)
{
    const int lookahead = std::max (1, (int) std::lround (attackMs * 0.001 * sampleRate));
    const double releaseSteps = std::max (1.0, releaseMs * 0.001 * sampleRate);
    gain.prepare (lookahead, lookahead, 0, 1.0 - std::exp (-1.0 / releaseSteps));
    // The gain at a step holds for the sample lookahead - 1 steps back.
    delay = lookahead - 1;
    lines.prepare (delay);
    threshold = (float) std::pow (10.0, thresholdDb / 20.0);
}

void PlaybackLimiter::reset() noexcept
{
    gain.reset();
    lines.reset();
}

// Whether any sample of the two channels is above the threshold, in one pass the compiler can
// make wide.
bool PlaybackLimiter::anyOver (const float* left, const float* right, int n) const noexcept
{
    const float limit = threshold;
    int over = 0; // an int, not a bool, so that the comparisons can be made four at a time
    for (int i = 0; i < n; ++i)
        over |= (int) (std::fabs (left[i]) > limit) | (int) (std::fabs (right[i]) > limit);
    return over != 0;
}

void PlaybackLimiter::process (juce::AudioBuffer<float>& buffer, int start, int count) noexcept
{
    const int channels = std::min (buffer.getNumChannels(), WholeSampleDelay::kMaxChannels);
    float* left = channels > 0 ? buffer.getWritePointer (0, start) : nullptr;
    float* right = channels > 1 ? buffer.getWritePointer (1, start) : nullptr;
    if (left == nullptr)
        return;
    // Each gain is worked out from the newest sample, then both lines delay the audio to meet it.
    // The gains of a piece come at once, so that a stretch under the threshold passes quickly.
    constexpr int kPiece = 256;
    static constexpr bool never[kPiece] {}; // no requirement sustained, none lifted
    float required[kPiece], gains[kPiece];
    for (int done = 0; done < count;)
    {
        const int n = std::min (count - done, kPiece);
        if (! anyOver (left + done, right != nullptr ? right + done : left + done, n) && gain.passesQuietly (n))
        {
            // Nothing to limit, nor any limiting still to recover from: the audio only delayed.
            lines.process (left + done, n, 0);
            if (right != nullptr)
                lines.process (right + done, n, 1);
            done += n;
            continue;
        }
        for (int i = 0; i < n; ++i)
        {
            const float peak = std::max (std::fabs (left[done + i]),
                                         right != nullptr ? std::fabs (right[done + i]) : 0.0f);
            required[i] = 1.0f;
            if (peak > threshold)
            {
                // Rounded so that the sample it is for comes out at the threshold, never over it.
                required[i] = threshold / peak;
                while (required[i] * peak > threshold)
                    required[i] = std::nextafter (required[i], 0.0f);
            }
        }
        gain.process (required, never, never, gains, n);
        lines.process (left + done, n, 0);
        if (right != nullptr)
            lines.process (right + done, n, 1);
        for (int i = 0; i < n; ++i)
        {
            left[done + i] *= gains[i];
            if (right != nullptr)
                right[done + i] *= gains[i];
        }
        done += n;
    }
}

} // namespace vt
