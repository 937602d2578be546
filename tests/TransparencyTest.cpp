// What a mastering engineer checks first: bypass, a dry mix and a parallel dry track null
// against the input delayed by the reported latency, at every frequency.
#include "EngineRig.h"
#include "vt/dsp/WholeLatency.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>

namespace
{
double toDb (double ratio)
{
    return 20.0 * std::log10 (std::max (ratio, 1e-12));
}

// Worst |out[i + latency] - in[i]| from `from` on, over both channels.
double worstResidual (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int latency, int from)
{
    double worst = 0.0;
    for (int ch = 0; ch < in.getNumChannels(); ++ch)
        for (int i = from; i + latency < in.getNumSamples(); ++i)
            worst = std::max (worst, (double) std::fabs (out.getSample (ch, i + latency) - in.getSample (ch, i)));
    return worst;
}

double rmsResidual (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int latency, int from,
                    double& signalRms)
{
    double residual = 0.0, signal = 0.0;
    long count = 0;
    for (int ch = 0; ch < in.getNumChannels(); ++ch)
        for (int i = from; i + latency < in.getNumSamples(); ++i, ++count)
        {
            const double d = out.getSample (ch, i + latency) - in.getSample (ch, i);
            residual += d * d;
            signal += (double) in.getSample (ch, i) * in.getSample (ch, i);
        }
    signalRms = std::sqrt (signal / (double) count);
    return std::sqrt (residual / (double) count);
}

struct NullCase
{
    const char* what;
    float bypass, mix;
};
const NullCase kNullCases[] = { { "bypass", 1, 100 }, { "mix 0 %", 0, 0 } };

// Settings that clip hard, so that any leak of the wet path shows.
EngineRig& hotSettings (EngineRig& rig, const NullCase& c)
{
    rig.set ("drive", 12);
    rig.set ("mode", 1);
    rig.set ("bypass", c.bypass);
    rig.set ("mix", c.mix);
    return rig;
}
} // namespace

TEST (WholeLatency, RoundsUpToAWholeHostSampleWithAnOversampledDelay)
{
    struct Case
    {
        double raw;
        int factor, host, delay;
    };
    const Case cases[] = {
        { 59.5, 4, 60, 2 }, { 59.25, 4, 60, 3 },       { 59.75, 4, 60, 1 },
        { 60.0, 4, 60, 0 }, { 59.5 + 1e-5, 4, 60, 2 }, { 59.5 - 1e-5, 4, 60, 2 }, // float noise in the raw figure
        { 12.5, 2, 13, 1 }, { 0.0, 4, 0, 0 },
    };
    for (const auto& c : cases)
    {
        const auto l = vt::makeWholeLatency (c.raw, c.factor);
        EXPECT_EQ (l.hostSamples, c.host) << c.raw;
        EXPECT_EQ (l.oversampledDelay, c.delay) << c.raw;
    }
}

TEST (WholeLatency, DelayShiftsEachChannelAcrossCalls)
{
    vt::WholeSampleDelay delay;
    delay.prepare (3);
    float a[] = { 1, 2, 3, 4, 5 };
    float b[] = { -1, -2 };
    delay.process (a, 5, 0);
    delay.process (b, 2, 1);
    const float expectA[] = { 0, 0, 0, 1, 2 };
    const float expectB[] = { 0, 0 };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (a[i], expectA[i]) << i;
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ (b[i], expectB[i]) << i;

    float more[] = { 6, 7, 8, 9 };
    delay.process (more, 4, 0);
    const float expectMore[] = { 3, 4, 5, 6 };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (more[i], expectMore[i]) << i;

    float tail[] = { 0, 0, 0 };
    delay.process (tail, 3, 1); // channel 1 kept its own line
    EXPECT_EQ (tail[0], 0.0f);
    EXPECT_EQ (tail[1], -1.0f);
    EXPECT_EQ (tail[2], -2.0f);

    delay.prepare (0);
    float same[] = { 4, 5 };
    delay.process (same, 2, 0);
    EXPECT_EQ (same[0], 4.0f);
    EXPECT_EQ (same[1], 5.0f);
}

// Blocks longer and shorter than the line, one sample at a time, and lines short and long, in
// place and from one buffer to another in turns: always the input `length` samples late, as a
// plain list of the samples would have it.
TEST (WholeLatency, DelayIsExactAtEveryBlockAndLineLength)
{
    std::mt19937 rng (3);
    for (int length : { 1, 3, 31, 64, 65, 200 })
    {
        vt::WholeSampleDelay delay;
        delay.prepare (length);
        std::vector<float> played (3000);
        std::iota (played.begin(), played.end(), 1.0f);
        std::vector<float> heard (played.size());
        std::uniform_int_distribution<int> blockSizes (0, 3 * length + 2);
        bool inPlace = true;
        for (size_t at = 0; at < played.size(); inPlace = ! inPlace)
        {
            const auto n = std::min (played.size() - at, (size_t) blockSizes (rng));
            if (inPlace)
            {
                std::copy_n (played.begin() + (long) at, n, heard.begin() + (long) at);
                delay.process (heard.data() + at, (int) n, 0);
            }
            else
                delay.process (played.data() + at, heard.data() + at, (int) n, 0);
            at += n;
        }
        int wrong = 0;
        for (size_t i = 0; i < played.size(); ++i)
            wrong += juce::exactlyEqual (heard[i], i < (size_t) length ? 0.0f : played[i - (size_t) length]) ? 0 : 1;
        EXPECT_EQ (wrong, 0) << "length " << length;
    }
}

TEST (EnginePreparation, LatencyIsTheFiltersRoundedUpToAWholeSample)
{
    // The same filters as the engine, without JUCE's fractional compensation.
    juce::dsp::Oversampling<float> filters (2, 2, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true,
                                            false);
    const double raw = filters.getLatencyInSamples();
    ASSERT_GT (raw, 0.0);
    const int expected = (int) std::ceil (raw - 1e-6);
    EXPECT_EQ (expected, 60); // 59.5 for these filters

    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        EngineRig rig;
        rig.prepare (rate, 512);
        EXPECT_EQ (rig.processor.getLatencySamples(), expected) << rate;
    }
}

// Sines across the whole band at the usual rates: the output is the input, delayed by the
// reported latency, bit for bit (-inf in the table it prints).
TEST (EngineTransparency, SinesNullAgainstTheDelayedInput)
{
    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    const double frequencies[] = { 20, 100, 1000, 5000, 10000, 15000, 19000, 19500 };
    const float amplitude = 0.5f; // -6 dBFS

    std::printf ("residual in dB relative to a -6 dBFS sine\n%-8s %6s", "", "rate");
    for (double hz : frequencies)
        std::printf (" %7.0f", hz);
    std::printf ("\n");
    for (const auto& c : kNullCases)
        for (double rate : rates)
        {
            std::printf ("%-8s %6.0f", c.what, rate);
            for (double hz : frequencies)
            {
                EngineRig rig;
                hotSettings (rig, c).prepare (rate, 512);
                const int latency = rig.processor.getLatencySamples();
                const int n = (int) (rate * 0.15);
                const auto input = sine (2, n, amplitude, hz, rate);
                auto output = input;
                rig.run (output, 512);
                const double worst = worstResidual (input, output, latency, 2048);
                std::printf (" %7.1f", worst > 0.0 ? toDb (worst / amplitude) : -HUGE_VAL);
                EXPECT_EQ (worst, 0.0) << c.what << " at " << rate << " Hz, " << hz << " Hz";
            }
            std::printf ("\n");
        }
}

TEST (EngineTransparency, BandLimitedNoiseNullsAgainstTheDelayedInput)
{
    for (const auto& c : kNullCases)
        for (double rate : { 44100.0, 96000.0 })
        {
            SCOPED_TRACE (c.what);
            // White noise through a steep low-pass just below 20 kHz (JUCE's own filter design).
            auto input = noise (2, (int) (rate * 0.25), 0.5f, 7);
            auto sections = juce::dsp::FilterDesign<float>::designIIRLowpassHighOrderButterworthMethod (18000.0f, rate,
                                                                                                        16);
            for (int ch = 0; ch < 2; ++ch)
                for (auto& coefficients : sections)
                {
                    juce::dsp::IIR::Filter<float> filter (coefficients);
                    float* s = input.getWritePointer (ch);
                    for (int i = 0; i < input.getNumSamples(); ++i)
                        s[i] = filter.processSample (s[i]);
                }

            EngineRig rig;
            hotSettings (rig, c).prepare (rate, 512);
            auto output = input;
            rig.run (output, 512);
            double signalRms = 0.0;
            const double residualRms = rmsResidual (input, output, rig.processor.getLatencySamples(), 2048, signalRms);
            EXPECT_EQ (residualRms, 0.0) << rate;
            EXPECT_GT (signalRms, 0.1);
        }
}

// The delta ring holds what the clipper removed: the output minus the delayed input, once
// the wet path's level change (drive x match) is taken out of the dry part.
TEST (EngineScope, DeltaRingIsTheOutputMinusTheDelayedInput)
{
    struct Case
    {
        const char* what;
        float drive, mix;
        bool match;
        float mode;
    };
    const Case cases[] = {
        { "match on, mix 70 %", 12, 70, true, 0 },
        { "match off, mix 50 %", 6, 50, false, 0 },
        { "multiband, match on, mix 90 %", 12, 90, true, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineRig rig;
        rig.set ("drive", c.drive);
        rig.set ("mix", c.mix);
        rig.set ("match", c.match ? 1.0f : 0.0f);
        rig.set ("mode", c.mode);
        rig.prepare();
        auto& scope = rig.processor.scope;
        scope.readers = 1;
        const int latency = rig.processor.getLatencySamples();

        const int n = 6000; // fits in the rings
        auto buffer = makeSignal (2, n,
                                  [] (int ch, int i)
                                  {
            return 0.6f * (float) std::sin (2 * M_PI * 150.0 * i / 48000.0 + ch)
                   + 0.3f * (float) std::sin (2 * M_PI * 1100.0 * i / 48000.0);
        });
        rig.run (buffer, 512);

        const float driveGain = vt::engine::dbToGain (c.drive);
        const float wetLevel = c.match ? 1.0f : driveGain;
        const float dryPart = 1.0f + (wetLevel - 1.0f) * c.mix * 0.01f;

        double worst = 0.0, removed = 0.0;
        for (int i = 1024; i < n; ++i)
        {
            const float out = vt::ScopeFeed::get (scope.output, i);
            const float in = vt::ScopeFeed::get (scope.input, i - latency);
            const float delta = vt::ScopeFeed::get (scope.delta, i);
            worst = std::max (worst, (double) std::fabs (delta - (out - dryPart * in)));
            removed = std::max (removed, (double) std::fabs (delta));
        }
        EXPECT_GT (removed, 0.05); // it really clips
        EXPECT_LT (worst, 2e-3) << "largest removed " << removed;
    }
}

// A host that bypasses by calling processBlockBypassed gets what "bypass" gives.
TEST (EngineTransparency, HostBypassCallIsTheBypassParameter)
{
    EngineRig viaHost, viaParameter;
    for (auto* rig : { &viaHost, &viaParameter })
    {
        rig->set ("drive", 12);
        rig->prepare();
    }
    viaParameter.set ("bypass", 1);

    auto input = sine (2, 4096, 0.9f, 440);
    auto a = input, b = input;
    juce::MidiBuffer midi;
    for (int offset = 0; offset < 4096; offset += 512)
    {
        juce::AudioBuffer<float> va (a.getArrayOfWritePointers(), 2, offset, 512);
        juce::AudioBuffer<float> vb (b.getArrayOfWritePointers(), 2, offset, 512);
        viaHost.processor.processBlockBypassed (va, midi);
        viaParameter.processor.processBlock (vb, midi);
    }
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4096; ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << i;
    EXPECT_EQ (viaHost.processor.grDb.load(), 0.0f);
    // The parameter itself is left as the user set it.
    EXPECT_EQ (viaHost.processor.apvts.getRawParameterValue ("bypass")->load(), 0.0f);

    // Back from the host's bypass: the clipper works again.
    auto again = input;
    viaHost.run (again, 512);
    EXPECT_GT (viaHost.processor.grDb.load(), 1.0f);
}
