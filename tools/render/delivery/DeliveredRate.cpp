/*
 * Turns blocks at the input rate into a stream of exactly the length set in prepare, at the output
 * rate. What the converter gives out passes the ceiling stage, then the optional true-peak
 * limiter, before the sink sees it. The counts of delay left to drop and of samples delivered
 * carry over between calls, so prepare comes first, then each push, then finish.
 */
#include "delivery/DeliveredRate.h"

#include <cmath>

namespace vt::render
{

juce::String DeliveredRate::prepare (int numChannels, const Settings& settings, juce::int64 inputLength)
{
    channels = numChannels;
    if (const char* error = converter.prepare (channels, settings.inputRate, settings.outputRate, settings.maxBlock))
        return "cannot convert " + juce::String (settings.inputRate, 0) + " Hz to "
               + juce::String (settings.outputRate, 0) + " Hz: " + error;
    // Room for one converted block and 64 spare: 512 samples from 48 to 96 kHz give 1024 + 64 =
    // 1088. Longer runs are split in stages.
    const int chunk = (int) std::ceil (settings.maxBlock * settings.outputRate / settings.inputRate) + 64;
    work.setSize (channels, chunk);
    ceilings.assign ((size_t) chunk, settings.ceiling);
    ceilingStage.prepare (channels, settings.outputRate);
    truePeak = settings.truePeak.has_value();
    if (truePeak)
        limiter.prepare (channels, settings.outputRate, *settings.truePeak, settings.limits,
                         -ceilingStage.latencySamples());
    length = (juce::int64) std::llround ((double) inputLength * settings.outputRate / settings.inputRate);
    delivered = 0;
    // Read after limiter.prepare, because the limiter's delay depends on whether it was given held
    // dips.
    toSkip = ceilingStage.latencySamples() + (truePeak ? limiter.latencySamples() : 0);
    return {};
}

bool DeliveredRate::stages (const float* const* samples, int n, const Sink& sink)
{
    for (int done = 0; done < n;)
    {
        const int k = std::min (n - done, work.getNumSamples());
        for (int ch = 0; ch < channels; ++ch)
        {
            if (samples != nullptr)
                work.copyFrom (ch, 0, samples[ch] + done, k);
            else
                work.clear (ch, 0, k);
        }
        ceilingStage.process (work.getArrayOfWritePointers(), channels, k, ceilings.data());
        if (truePeak)
            limiter.process (work.getArrayOfWritePointers(), channels, k);
        // With 100 samples of delay left, a chunk of 512 drops its first 100 and hands on 412, or
        // fewer where the length runs out.
        const int skip = (int) std::min<juce::int64> (k, toSkip);
        toSkip -= skip;
        const int keep = (int) std::min<juce::int64> (k - skip, length - delivered);
        if (keep > 0 && ! sink (work, skip, keep))
            return false;
        delivered += std::max (0, keep);
        done += k;
    }
    return true;
}

bool DeliveredRate::push (const float* const* samples, int n, const Sink& sink)
{
    return converter.push (samples, n, [&] (float* const* s, int k) { return stages (s, k, sink); });
}

bool DeliveredRate::finish (const Sink& sink)
{
    if (! converter.finish ([&] (float* const* s, int k) { return stages (s, k, sink); }))
        return false;
    // Silence after the end, through the stages' delay, up to the delivered length.
    while (delivered < length)
        if (! stages (nullptr, work.getNumSamples(), sink))
            return false;
    return true;
}

} // namespace vt::render
