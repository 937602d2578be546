#include "vt/dsp/Oversampler.h"
#include "vt/dsp/WholeSampleDelay.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
using Signal = std::function<float (int ch, int i)>;

struct Material
{
    const char* what;
    Signal at;
};

// Full-scale noise, sines low and high, and sparse impulses: every path through the taps.
const Material kMaterials[] = {
    { "noise", [] (int ch, int i)
      { return (float) (((unsigned) (i * 7919 + ch * 104729) * 2654435761u) % 2000001u) / 1000000.0f - 1.0f; } },
    { "sine 997 Hz", [] (int ch, int i) { return (float) std::sin (2.0 * M_PI * 997.0 * i / 48000.0 + ch); } },
    { "sine 15 kHz", [] (int ch, int i) { return (float) std::sin (2.0 * M_PI * 15000.0 * i / 48000.0 + ch); } },
    { "impulses", [] (int ch, int i) { return (i + 37 * ch) % 1000 == 0 ? 1.0f : (i % 1777 == 0 ? -1.0f : 0.0f); } },
};
} // namespace

// The own oversampler against JUCE's (same filters, integer latency off, the same pure
// delay between up and down): the oversampled samples and the round trip are the same to the
// bit, at every block size, through the vector and the plain loops.
TEST (Oversampler, MatchesJucesOversamplerAtEveryBlockSize)
{
    const int blockSizes[] = { 1, 2, 3, 7, 16, 100, 512, 4096 };
    // Eight-wide where the processor has it, four-wide, and the plain loops.
    struct Path
    {
        bool vectorised, wide;
        const char* what;
    };
    for (const auto& path :
         { Path { true, true, "" }, Path { true, false, ", four-wide" }, Path { false, false, ", plain" } })
        for (const auto& m : kMaterials)
            for (const int block : blockSizes)
            {
                SCOPED_TRACE (juce::String (m.what) + ", block " + juce::String (block) + path.what);
                juce::dsp::Oversampling<float> theirs (2, 2,
                                                       juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple,
                                                       true, false);
                theirs.initProcessing ((size_t) block);
                vt::Oversampler ours;
                ours.prepare (2, block);
                ours.setVectorised (path.vectorised);
                ours.setWideRegisters (path.wide);
                ASSERT_DOUBLE_EQ (ours.latencyInSamples(), theirs.getLatencyInSamples());

                vt::WholeSampleDelay delayTheirs, delayOurs;
                delayTheirs.prepare (2);
                delayOurs.prepare (2);

                const int total = std::max (6000, 3 * block);
                juce::AudioBuffer<float> a (2, block), b (2, block);
                double worstUp = 0.0, worstTrip = 0.0;
                for (int offset = 0; offset < total; offset += block)
                {
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < block; ++i)
                            a.setSample (ch, i, m.at (ch, offset + i));
                    b.makeCopyOf (a);

                    juce::dsp::AudioBlock<float> blockA (a), blockB (b);
                    auto upA = theirs.processSamplesUp (blockA);
                    auto upB = ours.processSamplesUp (blockB);
                    ASSERT_EQ (upA.getNumSamples(), upB.getNumSamples());
                    ASSERT_EQ (upB.getNumChannels(), 2u);
                    for (size_t ch = 0; ch < 2; ++ch)
                    {
                        for (size_t i = 0; i < upA.getNumSamples(); ++i)
                            worstUp = std::max (worstUp, (double) std::fabs (upA.getSample ((int) ch, (int) i)
                                                                             - upB.getSample ((int) ch, (int) i)));
                        delayTheirs.process (upA.getChannelPointer (ch), (int) upA.getNumSamples(), (int) ch);
                        delayOurs.process (upB.getChannelPointer (ch), (int) upB.getNumSamples(), (int) ch);
                    }
                    theirs.processSamplesDown (blockA);
                    ours.processSamplesDown (blockB);
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < block; ++i)
                            worstTrip = std::max (worstTrip,
                                                  (double) std::fabs (a.getSample (ch, i) - b.getSample (ch, i)));
                }
                EXPECT_EQ (worstUp, 0.0);
                EXPECT_EQ (worstTrip, 0.0);
            }
}

// A mono block through a stereo-prepared oversampler, and preparation starting from silence.
TEST (Oversampler, MonoBlocksAndResetOnPreparation)
{
    vt::Oversampler o;
    o.prepare (2, 64);
    juce::AudioBuffer<float> loud (1, 64);
    for (int i = 0; i < 64; ++i)
        loud.setSample (0, i, (i % 2) ? 1.0f : -1.0f);
    juce::dsp::AudioBlock<float> block (loud);
    auto up = o.processSamplesUp (block);
    EXPECT_EQ (up.getNumChannels(), 1u);
    EXPECT_EQ (up.getNumSamples(), 256u);
    o.processSamplesDown (block);

    o.prepare (2, 64); // forgets the loud past
    juce::AudioBuffer<float> silence (2, 64);
    silence.clear();
    juce::dsp::AudioBlock<float> quiet (silence);
    auto upQuiet = o.processSamplesUp (quiet);
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < upQuiet.getNumSamples(); ++i)
            ASSERT_EQ (upQuiet.getSample ((int) ch, (int) i), 0.0f);
    o.processSamplesDown (quiet);
    EXPECT_EQ (silence.getMagnitude (0, 64), 0.0f);
}

// Above 4x: the host's band goes up and comes back down as a tone and nothing else, with the
// same delay at every frequency, and a tone between the host's Nyquist rate and the top rate
// (as clipping makes them) does not fold back into the host's band.
TEST (Oversampler, HigherFactorsKeepTheBandAndStopWhatWouldFold)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256, blocks = 80;
    for (const int factor : { 8, 16, 32 })
    {
        SCOPED_TRACE (factor);
        vt::Oversampler o;
        o.prepare (1, block, factor);
        ASSERT_EQ (o.factor(), factor);
        const double latency = o.latencyInSamples();
        EXPECT_DOUBLE_EQ (latency * factor, std::round (latency * factor)); // a whole oversampled step

        // Round trips of tones across the band: the same tones, delayed by the latency.
        for (const double hz : { 100.0, 3000.0, 19000.0 })
        {
            o.reset();
            juce::AudioBuffer<float> buffer (1, block);
            double error = 0.0;
            for (int b = 0; b < blocks; ++b)
            {
                for (int i = 0; i < block; ++i)
                    buffer.setSample (0, i, 0.5f * (float) std::sin (2.0 * M_PI * hz * (b * block + i) / rate));
                juce::dsp::AudioBlock<float> host (buffer);
                o.processSamplesUp (host);
                o.processSamplesDown (host);
                for (int i = 0; b >= 16 && i < block; ++i)
                {
                    const double d = buffer.getSample (0, i)
                                     - 0.5 * std::sin (2.0 * M_PI * hz * (b * block + i - latency) / rate);
                    error += d * d;
                }
            }
            EXPECT_LT (10.0 * std::log10 (error / ((blocks - 16) * block) / 0.125), -100.0) << hz << " Hz";
        }

        // Tones written straight into the oversampled domain that would fold onto 3 kHz at
        // each halving on the way down.
        for (double top = rate; top <= factor * rate / 2.0; top *= 2.0)
        {
            const double image = top - 3000.0;
            o.reset();
            std::vector<float> out ((size_t) (block * blocks));
            juce::AudioBuffer<float> buffer (1, block);
            juce::int64 t = 0;
            for (int b = 0; b < blocks; ++b)
            {
                juce::dsp::AudioBlock<float> host (buffer);
                auto up = o.processSamplesUp (host);
                for (size_t i = 0; i < up.getNumSamples(); ++i, ++t)
                    up.setSample (0, (int) i,
                                  0.5f * (float) std::sin (2.0 * M_PI * image * (double) t / (factor * rate)));
                o.processSamplesDown (host);
                std::copy_n (buffer.getReadPointer (0), block, out.data() + b * block);
            }
            double energy = 0.0;
            for (int i = 4096; i < 4096 + 16384; ++i)
                energy += (double) out[(size_t) i] * out[(size_t) i];
            EXPECT_LT (10.0 * std::log10 (energy / 16384 / 0.125 + 1e-30), -115.0) << image << " Hz";
        }
    }
}
