#include "AllocationCounter.h"
#include "EngineRig.h"
#include "TruePeakReference.h"
#include "tools/DemoSignal.h"
#include "vt/dsp/TruePeakLimiter.h"
#include "vt/dsp/WideSums.h"

#include <gtest/gtest.h>

namespace
{
juce::AudioBuffer<float> limited (juce::AudioBuffer<float> audio, double rate, double limitDb, int block = 512,
                                  bool vectorised = true, bool reusesEarlyReadings = true, bool wideRegisters = true)
{
    vt::TruePeakLimiter limiter;
    limiter.vectorised = vectorised;
    limiter.reusesEarlyReadings = reusesEarlyReadings;
    limiter.wideRegisters = wideRegisters;
    vt::TruePeakLimiter::Settings settings;
    settings.limitDb = limitDb;
    limiter.prepare (audio.getNumChannels(), rate, settings);
    const int latency = limiter.latencySamples();
    const int n = audio.getNumSamples();
    juce::AudioBuffer<float> padded (audio.getNumChannels(), n + latency);
    padded.clear();
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        padded.copyFrom (ch, 0, audio, ch, 0, n);
    for (int offset = 0; offset < padded.getNumSamples(); offset += block)
    {
        const int len = std::min (block, padded.getNumSamples() - offset);
        float* channels[2] {};
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            channels[ch] = padded.getWritePointer (ch, offset);
        limiter.process (channels, audio.getNumChannels(), len);
    }
    juce::AudioBuffer<float> out (audio.getNumChannels(), n);
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        out.copyFrom (ch, 0, padded, ch, latency, n);
    return out;
}

struct Material
{
    const char* what;
    std::function<juce::AudioBuffer<float> (double rate)> make;
};

juce::AudioBuffer<float> clippedDemo (double rate, float mode)
{
    EngineRig rig;
    rig.set ("mode", mode);
    rig.set ("drive", 12);
    rig.set ("ceiling", -0.1f);
    rig.set ("match", 0);
    rig.prepare (rate, 512);
    auto demo = vt::makeDemoSignal (rate, 1.0);
    rig.run (demo, 512);
    return demo;
}

const Material kMaterials[] = {
    { "square 997 Hz", [] (double rate) { return makeSignal (2, (int) (rate / 2), [=] (int, int i)
        { return std::fmod (i * 997.0 / rate, 1.0) < 0.5 ? 1.0f : -1.0f; }); } },
    { "quarter-rate sine at 45 degrees", [] (double rate) { return makeSignal (2, (int) (rate / 2), [] (int, int i)
        { return (float) std::sin (M_PI / 2.0 * i + M_PI / 4.0); }); } },
    { "full-scale noise", [] (double rate) { return noise (2, (int) (rate / 2), 1.0f, 21); } },
    { "impulses", [] (double rate) { return makeSignal (2, (int) (rate / 2), [] (int ch, int i)
        { return (i + 13 * ch) % 997 == 0 ? 1.0f : ((i + 7) % 1409 == 0 ? -1.0f : 0.0f); }); } },
    { "demo clipped, Full", [] (double rate) { return clippedDemo (rate, 0.0f); } },
    { "demo clipped, Multiband", [] (double rate) { return clippedDemo (rate, 1.0f); } },
};
} // namespace

// The limit holds between the samples, read by a 16x reconstruction of the output, for
// material that peaks far above its samples, at the usual rates and limits.
TEST (TruePeakLimiter, HoldsTheLimitBetweenTheSamples)
{
    const double limits[] = { -1.0, -0.1, -6.0 };
    int which = 0;
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& m : kMaterials)
        {
            const double limitDb = limits[which++ % 3];
            SCOPED_TRACE (juce::String (m.what) + " at " + juce::String (rate) + ", limit " + juce::String (limitDb));
            const auto input = m.make (rate);
            const double before = reference::truePeak16xDb (input);
            EXPECT_GT (before, limitDb + 0.05); // there is something to do
            const auto out = limited (input, rate, limitDb);
            const double after = reference::truePeak16xDb (out);
            std::printf ("%-32s %6.0f  limit %5.1f  in %6.2f  out %7.3f dBTP\n", m.what, rate, limitDb, before, after);
            EXPECT_LE (after, limitDb + 0.05);
        }
}

// The plain loops (what a machine without vectors runs) limit as the vector ones do: only the
// order of the sums differs.
TEST (TruePeakLimiter, PlainLoopsAgreeWithTheVectorOnes)
{
    for (double rate : { 48000.0, 96000.0 }) // the meters' 4x and 2x readings
    {
        const auto input = clippedDemo (rate, 0.0f);
        const auto vector = limited (input, rate, -1.0, 512, true);
        const auto plain = limited (input, rate, -1.0, 512, false);
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                worst = std::max (worst, std::fabs (vector.getSample (ch, i) - plain.getSample (ch, i)));
        EXPECT_LT (worst, 1e-5f) << rate;
        EXPECT_LE (reference::truePeak16xDb (plain), -1.0 + 0.05) << rate;
    }
}

// The detector takes the pulses' stage's readings only where no pulse has changed the signal
// since: the output is the same, bit for bit, as when it reads everything itself. Hard
// clipping places pulses close together and far apart, at block sizes that split them.
TEST (TruePeakLimiter, ReusedReadingsChangeNothing)
{
    auto check = [] (const Material& m, int block)
    {
        SCOPED_TRACE (juce::String (m.what) + ", block " + juce::String (block));
        const auto input = m.make (48000.0);
        const auto reused = limited (input, 48000.0, -1.0, block);
        const auto readAgain = limited (input, 48000.0, -1.0, block, true, false);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (reused.getSample (ch, i), readAgain.getSample (ch, i)) << ch << ", " << i;
    };
    for (const auto& m : kMaterials)
        check (m, 512);
    for (int block : { 1, 97 })
        check (kMaterials[4], block); // the clipped demo, its pulses split across blocks
}

// Where the processor has eight-wide vectors, the sums run eight at a time: the output is the
// four-wide loops', bit for bit, in stereo and in mono, at the meters' 4x and 2x readings.
TEST (TruePeakLimiter, EightWideSumsChangeNothing)
{
    if (! vt::wideSumsAvailable())
        GTEST_SKIP() << "this processor has no eight-wide vectors";
    auto check = [] (const juce::AudioBuffer<float>& input, double rate, const char* what)
    {
        SCOPED_TRACE (juce::String (what) + " at " + juce::String (rate) + ", " + juce::String (input.getNumChannels())
                      + " channels");
        const auto wide = limited (input, rate, -1.0, 512, true, true, true);
        const auto fourWide = limited (input, rate, -1.0, 512, true, true, false);
        for (int ch = 0; ch < input.getNumChannels(); ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (wide.getSample (ch, i), fourWide.getSample (ch, i)) << ch << ", " << i;
    };
    for (const auto& m : kMaterials)
        check (m.make (48000.0), 48000.0, m.what);
    const auto demo = clippedDemo (96000.0, 0.0f);
    check (demo, 96000.0, "demo clipped, Full");
    juce::AudioBuffer<float> mono (1, demo.getNumSamples());
    mono.copyFrom (0, 0, demo, 0, 0, demo.getNumSamples());
    check (mono, 96000.0, "demo clipped, Full");
}

// The limiter takes its steps in chunks, reading the points of a chunk ahead of the pulses
// where the chunk before placed none: the output is the same, bit for bit, whatever the blocks
// it is given, in stereo and mono, with the runs of a held tone and without, where pulses come
// thick (the clipped demo) and where they come seldom (the demo at a lower limit's margin).
TEST (TruePeakLimiter, BlockSizesChangeNothing)
{
    const auto clipped = clippedDemo (48000.0, 0.0f);
    juce::AudioBuffer<float> mono (1, clipped.getNumSamples());
    mono.copyFrom (0, 0, clipped, 0, 0, clipped.getNumSamples());
    const auto program = vt::makeDemoSignal (48000.0, 1.0);
    struct Case
    {
        const char* what;
        const juce::AudioBuffer<float>& audio;
        bool runs;
    };
    const Case cases[] = { { "clipped demo", clipped, false },
                           { "clipped demo, held tones' runs", clipped, true },
                           { "clipped demo, mono", mono, false },
                           { "demo", program, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto run = [&] (int block)
        {
            vt::TruePeakLimiter limiter;
            vt::TruePeakLimiter::Settings settings;
            if (c.runs)
                settings.runGapMs = 5.0, settings.sustainedMs = 30.0, settings.holdMs = 50.0;
            limiter.prepare (c.audio.getNumChannels(), 48000.0, settings);
            auto out = c.audio;
            for (int offset = 0; offset < out.getNumSamples(); offset += block)
            {
                float* channels[2] {};
                for (int ch = 0; ch < out.getNumChannels(); ++ch)
                    channels[ch] = out.getWritePointer (ch, offset);
                limiter.process (channels, out.getNumChannels(), std::min (block, out.getNumSamples() - offset));
            }
            return out;
        };
        const auto whole = run (c.audio.getNumSamples());
        for (const int block : { 1, 63, 64, 65, 127, 128, 129, 300 })
        {
            const auto blocks = run (block);
            for (int ch = 0; ch < whole.getNumChannels(); ++ch)
                for (int i = 0; i < whole.getNumSamples(); ++i)
                    ASSERT_EQ (blocks.getSample (ch, i), whole.getSample (ch, i))
                        << "blocks of " << block << ", ch " << ch << ", sample " << i;
        }
    }
}

// With runs set, a held tone's overs get no pulses: once the run counts as held, the output is
// the input times one constant gain (nothing but a level change), and the limit holds.
TEST (TruePeakLimiter, AHeldToneSettlesOnOneGain)
{
    for (const double hz : { 997.0, 2500.0, 6011.0 })
    {
        SCOPED_TRACE (hz);
        // A square-ish tone: a sine driven into tanh, band-limited enough to stay inside the band.
        auto input = makeSignal (2, 48000,
                                 [=] (int ch, int i)
                                 {
            return 0.6f * std::tanh (3.0f * (float) std::sin (2.0 * M_PI * hz * i / 48000.0 + ch))
                   * (hz > 3000 ? 0.9f : 1.0f);
        });
        vt::TruePeakLimiter limiter;
        vt::TruePeakLimiter::Settings settings;
        settings.limitDb = -6.0;
        settings.runGapMs = 5.0;
        settings.sustainedMs = 30.0;
        settings.holdMs = 50.0;
        limiter.prepare (2, 48000.0, settings);
        auto out = input;
        juce::AudioBuffer<float> tail (2, limiter.latencySamples());
        tail.clear();
        limiter.process (out.getArrayOfWritePointers(), 2, out.getNumSamples());
        limiter.process (tail.getArrayOfWritePointers(), 2, tail.getNumSamples());
        const int latency = limiter.latencySamples();
        float least = 2.0f, most = 0.0f;
        for (int i = 24000; i < 48000 - latency; ++i)
            for (int ch = 0; ch < 2; ++ch)
                if (std::fabs (input.getSample (ch, i)) > 0.1f)
                {
                    const float g = out.getSample (ch, i + latency) / input.getSample (ch, i);
                    least = std::min (least, g);
                    most = std::max (most, g);
                }
        EXPECT_LT (most - least, 1e-5f);
        EXPECT_LT (most, 0.999f); // it did limit
        juce::AudioBuffer<float> settled (out.getArrayOfWritePointers(), 2, 24000, 24000);
        EXPECT_LE (reference::truePeak16xDb (settled, 100), -6.0 + 0.05);
    }
}

// Below the limit the limiter is a pure delay, bit for bit.
TEST (TruePeakLimiter, BelowTheLimitIsAPureDelay)
{
    const auto input = sine (2, 20000, 0.5f, 3000.0);
    const auto out = limited (input, 48000.0, -1.0, 300);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (ch, i), input.getSample (ch, i)) << i;
}

// One gain for both channels: where only the left channel is far too loud, the right one is
// turned down with it, so the image stays where it was. (The pulses before the gain touch only
// the channel that is over, and by at most 3 dB.)
TEST (TruePeakLimiter, LinksTheChannels)
{
    auto input = makeSignal (2, 24000,
                             [] (int ch, int i)
                             {
        const float s = (float) std::sin (2.0 * M_PI * 1000.0 * i / 48000.0);
        return ch == 0 ? s * ((i / 4000) % 2 ? 1.0f : 0.1f) : 0.1f * s;
    });
    const auto out = limited (input, 48000.0, -12.0); // the loud parts are 12 dB over
    float rightLeast = 1.0f;
    for (int i = 0; i < input.getNumSamples(); ++i)
        if (std::fabs (input.getSample (1, i)) > 0.05f)
            rightLeast = std::min (rightLeast, out.getSample (1, i) / input.getSample (1, i));
    // The right channel, never over, follows the left's gain: the 12 dB less what the pulses took.
    EXPECT_LT (rightLeast, juce::Decibels::decibelsToGain (-7.0f));
    EXPECT_GT (rightLeast, juce::Decibels::decibelsToGain (-10.5f));
}

// The gain falls smoothly before each over and comes back after it: no step in the gain is
// larger than the look-ahead's straight line allows.
TEST (TruePeakLimiter, GainMovesSmoothly)
{
    const double rate = 48000.0;
    auto input = makeSignal (1, 48000, [] (int, int i) { return (i / 6000) % 2 ? 0.99f : 0.2f; }); // a step up, held
    for (int i = 0; i < input.getNumSamples(); ++i)
        input.setSample (0, i, input.getSample (0, i) * (float) std::sin (2.0 * M_PI * 2000.0 * i / rate));
    const auto out = limited (input, rate, -6.0);
    const int lookahead = (int) std::lround (vt::TruePeakLimiter::Settings().lookaheadMs * 1e-3 * rate);
    float previous = 1.0f, largestStep = 0.0f, least = 1.0f;
    for (int i = 0; i < input.getNumSamples(); ++i)
        if (std::fabs (input.getSample (0, i)) > 0.1f)
        {
            const float gain = out.getSample (0, i) / input.getSample (0, i);
            largestStep = std::max (largestStep, std::fabs (gain - previous));
            least = std::min (least, gain);
            previous = gain;
        }
    EXPECT_LT (least, 0.55f); // it did turn down by about 6 dB
    EXPECT_LT (largestStep, 2.0f * 0.5f / lookahead * 12.0f); // a 6 dB fall spread over the look-ahead
}

TEST (TruePeakLimiter, ReportsLatencyAndAllocatesNothingWhileProcessing)
{
    vt::TruePeakLimiter limiter;
    limiter.prepare (2, 48000.0, {});
    // The detector's 64 samples, the 24 samples (0.5 ms) of look-ahead and one of margin.
    EXPECT_EQ (limiter.latencySamples(), 2 * 64 + 16 + 1 + 64 + 24 + 1);
    if (! CountAllocations::available())
        GTEST_SKIP() << "allocation counting is off in this build";
    auto audio = noise (2, 512, 1.0f);
    float* channels[2] { audio.getWritePointer (0), audio.getWritePointer (1) };
    CountAllocations counter;
    for (int i = 0; i < 20; ++i)
        limiter.process (channels, 2, 512);
    limiter.reset();
    EXPECT_EQ (counter.count(), 0);
}
