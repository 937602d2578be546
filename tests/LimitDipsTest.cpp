// The true-peak limit lowered locally, for deliveries that must hold after a lossy codec.

#include "tools/render/delivery/LimitDips.h"
#include "TruePeakReference.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

using namespace vt;
using namespace vt::render;

namespace
{
juce::AudioBuffer<float> loudTones (int n, double rate)
{
    juce::AudioBuffer<float> b (2, n);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            b.setSample (ch, i,
                         (float) (0.7 * std::sin (2.0 * M_PI * 997.0 * i / rate + ch)
                                  + 0.5 * std::sin (2.0 * M_PI * 7919.0 * i / rate)));
    return b;
}

juce::AudioBuffer<float> limited (const juce::AudioBuffer<float>& in, const LocalLimits* limits, double rate, int block)
{
    DippingLimiter limiter;
    TruePeakLimiter::Settings settings;
    settings.limitDb = -1.0;
    limiter.prepare (2, rate, settings, limits, 0);
    const int latency = limiter.latencySamples(), n = in.getNumSamples();
    juce::AudioBuffer<float> out (2, n + latency);
    out.clear();
    for (int ch = 0; ch < 2; ++ch)
        out.copyFrom (ch, 0, in, ch, 0, n);
    for (int pos = 0; pos < out.getNumSamples(); pos += block)
    {
        const int k = std::min (block, out.getNumSamples() - pos);
        float* s[2] { out.getWritePointer (0, pos), out.getWritePointer (1, pos) };
        limiter.process (s, 2, k);
    }
    juce::AudioBuffer<float> aligned (2, n);
    for (int ch = 0; ch < 2; ++ch)
        aligned.copyFrom (ch, 0, out, ch, latency, n);
    return aligned;
}

juce::AudioBuffer<float> part (const juce::AudioBuffer<float>& b, int from, int to)
{
    juce::AudioBuffer<float> p (b.getNumChannels(), to - from);
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        p.copyFrom (ch, 0, b, ch, from, to - from);
    return p;
}
} // namespace

TEST (LimitDips, TheEnvelopeIsSmoothAndOnlyWhereAsked)
{
    LimitDips dips (48000.0);
    EXPECT_TRUE (dips.isEmpty());
    dips.lower (48000, 49000, 3.0f);
    dips.lower (48500, 48600, 2.0f); // a shallower dip inside a deeper one changes nothing
    EXPECT_FLOAT_EQ (dips.deepestDb(), 3.0f);
    EXPECT_FLOAT_EQ (dips.depthAt (48000), 3.0f);
    EXPECT_FLOAT_EQ (dips.depthAt (48550), 3.0f);
    EXPECT_FLOAT_EQ (dips.gainAt (47000), 1.0f); // 10 ms ramps: nothing 20 ms before
    EXPECT_FLOAT_EQ (dips.gainAt (50000), 1.0f);
    EXPECT_GT (dips.depthAt (47800), 0.0f); // on the way down
    EXPECT_LT (dips.depthAt (47800), 3.0f);
    float largestStep = 0.0f;
    for (juce::int64 i = 47000; i < 50000; ++i)
        largestStep = std::max (largestStep, std::fabs (dips.depthAt (i + 1) - dips.depthAt (i)));
    EXPECT_LT (largestStep, 0.01f) << "no step in the limit";
}

// Without dips the limiter is the plain true-peak limiter to the sample; with one, the peaks
// inside it come out at the lowered limit and the audio well outside it is as it was.
TEST (LimitDips, TheLimiterHoldsTheLoweredLimitOnlyInsideADip)
{
    constexpr double rate = 48000.0;
    const auto in = loudTones (48000, rate);
    TruePeakLimiter plain;
    TruePeakLimiter::Settings settings;
    settings.limitDb = -1.0;
    plain.prepare (2, rate, settings);
    auto reference = in;
    {
        const int latency = plain.latencySamples();
        juce::AudioBuffer<float> work (2, in.getNumSamples() + latency);
        work.clear();
        for (int ch = 0; ch < 2; ++ch)
            work.copyFrom (ch, 0, in, ch, 0, in.getNumSamples());
        plain.process (work.getArrayOfWritePointers(), 2, work.getNumSamples());
        for (int ch = 0; ch < 2; ++ch)
            reference.copyFrom (ch, 0, work, ch, latency, in.getNumSamples());
    }
    const LocalLimits none (rate);
    for (const int block : { 1, 512 })
    {
        const auto out = limited (in, &none, rate, block);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < in.getNumSamples(); ++i)
                ASSERT_EQ (out.getSample (ch, i), reference.getSample (ch, i)) << block << " " << i;
    }

    // Either kind of dip, and both at one place (the deeper holds).
    struct Case
    {
        const char* name;
        float shaped, held;
    };
    for (const auto& c : { Case { "shaped", 4.0f, 0.0f }, Case { "held", 0.0f, 4.0f }, Case { "both", 2.0f, 4.0f } })
    {
        SCOPED_TRACE (c.name);
        LocalLimits limits (rate);
        limits.shaped.lower (20000, 28000, c.shaped);
        limits.held.lower (20000, 28000, c.held);
        const auto out = limited (in, &limits, rate, 512);
        EXPECT_LE (reference::truePeak16xDb (part (out, 20000, 28000), 64), -4.95);
        EXPECT_GT (reference::truePeak16xDb (part (out, 20000, 28000), 64), -6.0);
        EXPECT_LE (reference::truePeak16xDb (out, 64), -0.95);
        // Far from the dip (its ramps and the limiter's release), the plain limiter's output.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 1000; i < 15000; ++i)
                ASSERT_EQ (out.getSample (ch, i), reference.getSample (ch, i)) << i;
    }
}

// A shaped dip takes the peaks off with the limiter's pulses before its gain: on material
// whose peaks are narrow, it keeps far more of the level than a held dip, which lowers the
// gain over every peak it meets.
TEST (LimitDips, AShapedDipCostsLessLevelThanAHeldOne)
{
    constexpr double rate = 48000.0;
    // Narrow peaks on a steady body: a tone with a short click every 10 ms.
    juce::AudioBuffer<float> in (2, 48000);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < in.getNumSamples(); ++i)
            in.setSample (ch, i,
                          (float) (0.45 * std::sin (2.0 * M_PI * 220.0 * i / rate) + (i % 480 == 0 ? 0.4 : 0.0)));
    const auto level = [] (const juce::AudioBuffer<float>& b) { return b.getRMSLevel (0, 20000, 8000); };
    LocalLimits shaped (rate), held (rate);
    shaped.shaped.lower (20000, 28000, 3.0f);
    held.held.lower (20000, 28000, 3.0f);
    const auto a = limited (in, &shaped, rate, 512), b = limited (in, &held, rate, 512);
    for (const auto* out : { &a, &b })
        EXPECT_LE (reference::truePeak16xDb (part (*out, 20000, 28000), 64), -3.95);
    const double shapedLoss = 20.0 * std::log10 (level (in) / level (a));
    const double heldLoss = 20.0 * std::log10 (level (in) / level (b));
    EXPECT_LT (shapedLoss, 0.5 * heldLoss) << shapedLoss << " dB against " << heldLoss << " dB";
}
