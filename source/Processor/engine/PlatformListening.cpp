#include "Processor/engine/PlatformListening.h"

#include <algorithm>
#include <cmath>

namespace vt::engine
{

namespace
{
// How long the gain takes to follow the measure (or a platform's level after a switch): the
// integrated loudness moves slowly once the measure has a few seconds, and a new level comes in
// over about a second.
constexpr double kFollowSeconds = 0.3;

// At least this much of the host's block is kept, where a host gives more than it prepared for.
constexpr int kLeastBlock = 8192;

float linearGain (double db) noexcept
{
    return (float) std::pow (10.0, db / 20.0);
}
} // namespace

void PlatformListening::Chain::process (juce::AudioBuffer<float>& audio, int count, int channels) noexcept
{
    if (limiter != nullptr)
        limiter->process (audio, 0, count);
    for (int ch = 0; ch < channels; ++ch)
        pad.process (audio.getWritePointer (ch), count, ch);
}

PlatformListening::PlatformListening (const Setup& setup, PassLevels& kept)
    : chosen (setup),
      passes (kept),
      measure (setup.sampleRate, setup.channels, std::max (setup.maxBlock, kLeastBlock), setup.pathsLatency, kept),
      numChannels (juce::jlimit (1, 2, setup.channels)),
      capacity (std::max (setup.maxBlock, kLeastBlock))
{
    chains.resize (chosen.platforms.size());
    for (size_t i = 0; i < chains.size(); ++i)
        if (const auto& l = chosen.platforms[i].limiter)
        {
            chains[i].limiter = std::make_unique<vt::PlaybackLimiter>();
            chains[i].limiter->prepare (setup.sampleRate, l->thresholdDb, l->attackMs, l->releaseMs);
            delay = std::max (delay, chains[i].limiter->latencySamples());
        }
    for (auto& chain : chains)
        chain.pad.prepare (delay - (chain.limiter != nullptr ? chain.limiter->latencySamples() : 0));
    mix.setSize (numChannels, capacity);
    spare.setSize (numChannels, capacity);
    history.setSize (numChannels, std::max (1, delay));
    mixDelay.prepare (setup.pathsLatency);
    restart();
}

void PlatformListening::restart() noexcept
{
    for (auto& chain : chains)
        chain.reset();
    mixDelay.reset();
    mix.clear();
    history.clear();
    historyAt = 0;
    passStarted = false;
    playing = -1;
    measure.restart();
}

void PlatformListening::keepInput (const juce::AudioBuffer<float>& input) noexcept
{
    const int n = std::min (input.getNumSamples(), capacity);
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const int from = std::min (ch, input.getNumChannels() - 1);
        if (from < 0)
        {
            mix.clear (ch, 0, n);
            mixDelay.process (mix.getWritePointer (ch), n, ch);
        }
        else
            mixDelay.process (input.getReadPointer (from), mix.getWritePointer (ch), n, ch);
    }
}

float PlatformListening::gainFor (const vt::platform::Platform& platform, const Level& level,
                                  float fallback) const noexcept
{
    if (! level.isMeasured())
        return fallback;
    return linearGain (vt::platform::platformGainDb (platform, level.integratedLufs, level.truePeakDb));
}

// The gains the block ends at, for the master and for the mix, from the measure (or the pass
// held) and the platform's rule.
void PlatformListening::updateGains (const vt::platform::Platform& platform, bool offline, int n, float& masterTo,
                                     float& mixTo) noexcept
{
    const bool starting = ! passStarted;
    if (starting)
    {
        passStarted = true;
        holding = false;
        if (offline)
        {
            // Whatever played before this render, measured to its end.
            measure.waitUntilMeasured();
            held = passes.last();
            holding = held.measured;
        }
    }
    Level master, mixed;
    if (holding)
    {
        master = held.master;
        mixed = held.mix;
    }
    else
    {
        if (offline)
            measure.waitUntilMeasured(); // so that a render plays the same each time
        master = measure.current (Heard::master);
        mixed = measure.current (Heard::mix);
        if (const auto last = passes.last(); ! master.isMeasured() && last.measured)
        {
            master = last.master;
            mixed = last.mix;
        }
    }
    masterTo = gainFor (platform, master, masterGain);
    mixTo = gainFor (platform, mixed, mixGain);
    if (starting)
    {
        masterGain = masterTo;
        mixGain = mixTo;
        return;
    }
    if (n != followBlock) // the same for every block of the same length
    {
        followBlock = n;
        followStep = (float) (1.0 - std::exp (-n / (kFollowSeconds * chosen.sampleRate)));
    }
    const auto follow = [k = followStep] (float from, float to)
    {
        const float next = from + (to - from) * k;
        return std::fabs (next - to) <= 1e-6f * to ? to : next;
    };
    masterTo = follow (masterGain, masterTo);
    mixTo = follow (mixGain, mixTo);
}

// The master and the mix, each at its gain, in the proportions heard: every factor ramps across
// the block, and one that does not move multiplies exactly, as the render tool's gain does. The
// two factors of each sample are the same for every channel: worked out once, a piece at a time.
void PlatformListening::blend (juce::AudioBuffer<float>& output, int n, float masterTo, float mixTo,
                               float weightTo) noexcept
{
    if (juce::exactlyEqual (mixWeight, weightTo))
        blendOne (output, n, masterTo, mixTo, weightTo > 0.5f);
    else
        blendBoth (output, n, masterTo, mixTo, weightTo);
    masterGain = masterTo;
    mixGain = mixTo;
    mixWeight = weightTo;
}

// One of the two heard alone, the other's weight at rest at nothing: the blend's own arithmetic
// with the factors it comes to then, (1 - 0) * g and 0 * g', which need not be worked out.
// The other signal is still multiplied by nothing, so that even a silent sample's sign comes out
// as the blend had it; a gain at rest multiplies each sample as it is.
void PlatformListening::blendOne (juce::AudioBuffer<float>& output, int n, float masterTo, float mixTo,
                                  bool mixHeard) noexcept
{
    const float from = mixHeard ? mixGain : masterGain, to = mixHeard ? mixTo : masterTo;
    const bool still = juce::exactlyEqual (from, to);
    const float step = (to - from) / (float) n;
    const int mixed = std::min (n, capacity);
    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* out = output.getWritePointer (ch);
        const float* in = mix.getReadPointer (ch);
        if (mixHeard && still)
            for (int i = 0; i < mixed; ++i)
                out[i] = 0.0f * out[i] + from * in[i];
        else if (mixHeard)
            for (int i = 0; i < mixed; ++i)
                out[i] = 0.0f * out[i] + (from + step * (float) (i + 1)) * in[i];
        else if (still)
            for (int i = 0; i < mixed; ++i)
                out[i] = from * out[i] + 0.0f * in[i];
        else
            for (int i = 0; i < mixed; ++i)
                out[i] = (from + step * (float) (i + 1)) * out[i] + 0.0f * in[i];
        const float past = (mixHeard ? 0.0f : 1.0f) * masterTo; // (1 - weight) * masterTo, as the blend has it
        for (int i = mixed; i < n; ++i)
            out[i] *= past;
    }
}

// The master and the mix crossing over: both weights and both gains ramp across the block.
void PlatformListening::blendBoth (juce::AudioBuffer<float>& output, int n, float masterTo, float mixTo,
                                   float weightTo) noexcept
{
    const float m0 = masterGain, x0 = mixGain, w0 = mixWeight;
    const float dm = (masterTo - m0) / (float) n, dx = (mixTo - x0) / (float) n, dw = (weightTo - w0) / (float) n;
    const int mixed = std::min (n, capacity);
    constexpr int kPiece = 256;
    float ofMaster[kPiece], ofMix[kPiece];
    for (int from = 0; from < mixed; from += kPiece)
    {
        const int count = std::min (kPiece, mixed - from);
        for (int i = 0; i < count; ++i)
        {
            const float t = (float) (from + i + 1);
            const float w = w0 + dw * t;
            ofMaster[i] = (1.0f - w) * (m0 + dm * t);
            ofMix[i] = w * (x0 + dx * t);
        }
        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* out = output.getWritePointer (ch, from);
            const float* in = mix.getReadPointer (ch, from);
            for (int i = 0; i < count; ++i)
                out[i] = ofMaster[i] * out[i] + ofMix[i] * in[i];
        }
    }
    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* out = output.getWritePointer (ch);
        for (int i = mixed; i < n; ++i)
            out[i] *= (1.0f - weightTo) * masterTo;
    }
}

// The chain's input kept, the last `delay` samples of it: a chain switched to starts from them.
void PlatformListening::remember (const juce::AudioBuffer<float>& gained, int n) noexcept
{
    if (delay == 0)
        return;
    // In at most two runs: up to the history's end, and on from its start.
    const int count = std::min (n, delay), first = std::min (count, delay - historyAt);
    for (int ch = 0; ch < numChannels; ++ch)
    {
        history.copyFrom (ch, historyAt, gained, ch, n - count, first);
        history.copyFrom (ch, 0, gained, ch, n - count + first, count - first);
    }
    historyAt = (historyAt + count) % delay;
}

// Another platform's limiter over one block: it starts from what the last one was given (so its
// look-ahead is full), the last one plays on beside it, and the two cross over.
void PlatformListening::switchChain (juce::AudioBuffer<float>& output, int next, int n) noexcept
{
    auto& from = chains[(size_t) playing];
    auto& to = chains[(size_t) next];
    to.reset();
    if (delay > 0)
    {
        const int count = std::min (delay, capacity);
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < count; ++i)
                spare.setSample (ch, i, history.getSample (ch, (historyAt + delay - count + i) % delay));
        to.process (spare, count, numChannels);
    }
    for (int ch = 0; ch < numChannels; ++ch)
        spare.copyFrom (ch, 0, output, ch, 0, n);
    remember (output, n);
    from.process (spare, n, numChannels);
    to.process (output, n, numChannels);
    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* out = output.getWritePointer (ch);
        const float* old = spare.getReadPointer (ch);
        for (int i = 0; i < n; ++i)
        {
            const float t = (float) (i + 1) / (float) n;
            out[i] = old[i] + (out[i] - old[i]) * t;
        }
    }
}

void PlatformListening::process (juce::AudioBuffer<float>& output, int platform, Heard heard, bool offline) noexcept
{
    const int n = output.getNumSamples();
    if (n == 0 || platform < 0 || platform >= platformCount() || output.getNumChannels() < numChannels)
        return;
    const float* master[2] { output.getReadPointer (0), output.getReadPointer (numChannels - 1) };
    const float* mixed[2] { mix.getReadPointer (0), mix.getReadPointer (numChannels - 1) };
    measure.write (master, mixed, std::min (n, capacity), offline);

    float masterTo = 1.0f, mixTo = 1.0f;
    updateGains (chosen.platforms[(size_t) platform], offline, n, masterTo, mixTo);
    blend (output, n, masterTo, mixTo, heard == Heard::mix ? 1.0f : 0.0f);
    applied.store (heard == Heard::mix ? mixTo : masterTo, std::memory_order_relaxed);

    if (playing >= 0 && playing != platform && n <= capacity)
        switchChain (output, platform, n);
    else
    {
        remember (output, n);
        chains[(size_t) platform].process (output, n, numChannels);
    }
    playing = platform;
}

} // namespace vt::engine
