#include "EngineRig.h"

#include <gtest/gtest.h>

namespace
{
struct LatencyListener : juce::AudioProcessorListener
{
    int latencyChanges = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        latencyChanges += details.latencyChanged ? 1 : 0;
    }
};

float peakOf (const juce::AudioBuffer<float>& b, int from = 0)
{
    float peak = 0.0f;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        peak = std::max (peak, b.getMagnitude (ch, from, b.getNumSamples() - from));
    return peak;
}
} // namespace

TEST (EnginePreparation, LatencyIsReportedOnceAndIsTheSameAtEveryRate)
{
    EngineRig rig;
    LatencyListener listener;
    rig.processor.addListener (&listener);

    rig.prepare (48000.0, 512);
    const int latency = rig.processor.getLatencySamples();
    EXPECT_GT (latency, 0);
    EXPECT_EQ (listener.latencyChanges, 1);

    rig.prepare (48000.0, 512);
    EXPECT_EQ (listener.latencyChanges, 1);

    for (double rate : { 44100.0, 96000.0, 22050.0 })
    {
        rig.prepare (rate, 256);
        EXPECT_EQ (rig.processor.getLatencySamples(), latency) << rate;
    }
    EXPECT_EQ (listener.latencyChanges, 1);
    rig.processor.removeListener (&listener);
}

TEST (EnginePreparation, SmallBlockSizesPrepareFor16)
{
    const std::pair<int, int> cases[] = { { 1, 16 }, { 7, 16 }, { 16, 16 }, { 17, 17 }, { 512, 512 }, { 4096, 4096 } };
    for (auto [asked, prepared] : cases)
    {
        EngineRig rig;
        rig.prepare (48000.0, asked);
        EXPECT_EQ (rig.processor.maxBlock.load(), prepared) << asked;
    }
}

TEST (EnginePreparation, BeforePreparationAudioPassesUntouched)
{
    EngineRig rig;
    rig.set ("drive", 18);
    auto buffer = sine (2, 300, 0.9f, 1000);
    const auto original = buffer;
    rig.run (buffer, 300);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 300; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), original.getSample (ch, i));
    EXPECT_EQ (rig.processor.grDb.load(), 0.0f);
    EXPECT_EQ (rig.processor.scope.writePos.load(), 0);
}

// Bypassed, or fully dry, the output is the input delayed by the latency, bit for bit.
// Bypass also drops the meters; a dry mix keeps showing the inaudible wet path's reduction.
TEST (EngineTransparency, BypassAndDryMixDelayTheInputOnly)
{
    struct Case
    {
        const char* what;
        float bypass, mix;
        bool metersShowReduction;
    };
    const Case cases[] = { { "bypass", 1, 100, false }, { "mix 0 %", 0, 0, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineRig rig;
        rig.set ("drive", 12);
        rig.set ("mode", 1);
        rig.set ("bypass", c.bypass);
        rig.set ("mix", c.mix);
        rig.prepare();
        const int latency = rig.processor.getLatencySamples();

        auto input = makeSignal (2, 48000,
                                 [] (int ch, int i)
                                 {
            return 0.4f * (float) std::sin (2 * M_PI * 220.0 * i / 48000.0 + ch)
                   + 0.4f * (float) std::sin (2 * M_PI * 3000.0 * i / 48000.0);
        });
        auto output = input;
        rig.run (output, 512);

        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 1000; i < 48000 - latency; ++i)
                worst = std::max (worst, std::fabs (output.getSample (ch, i + latency) - input.getSample (ch, i)));
        EXPECT_EQ (worst, 0.0f);

        EXPECT_EQ (rig.processor.grDb.load() > 0.0f, c.metersShowReduction);
        for (auto& m : rig.processor.groupGrDb)
            EXPECT_EQ (m.load() > 1.0f, c.metersShowReduction);
    }
}

namespace
{
// Multiband, driven hard by a low sine, in 480-sample blocks (0.3 dB of meter fall each).
void driveMetersUp (EngineRig& rig, int samples)
{
    rig.set ("drive", 18);
    rig.set ("mode", 1);
    rig.prepare();
    auto loud = sine (2, samples, 0.9f, 100);
    rig.run (loud, 480);
}
} // namespace

// Preparing again clears the held overall and group meters; the band meters keep falling.
// The ramps start from the settings as they are, so the first block is not a fade.
TEST (EnginePreparation, ResetsHeldMetersAndStartsRampsFromTheSettings)
{
    EngineRig rig;
    driveMetersUp (rig, 4800);
    float bands[6];
    for (int k = 0; k < 6; ++k)
        bands[k] = rig.processor.bandGrDb[k].load();
    ASSERT_GT (*std::max_element (std::begin (bands), std::end (bands)), 1.0f);

    rig.set ("out", -6);
    rig.set ("mode", 0);
    rig.set ("drive", 0); // nothing clips now
    rig.prepare();
    auto quiet = makeSignal (2, 480, [] (int, int) { return 0.25f; });
    rig.run (quiet, 480); // one sub-block: 0.3 dB of fall
    EXPECT_EQ (rig.processor.grDb.load(), 0.0f);
    for (auto& g : rig.processor.groupGrDb)
        EXPECT_EQ (g.load(), 0.0f);
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR (rig.processor.bandGrDb[k].load(), std::max (0.0f, bands[k] - 0.3f), 1e-4f) << k;

    // Out was -6 dB before this preparation: no fade from unity in the first block, only
    // the filters' start-up at its beginning.
    for (int j = 200; j < 480; ++j)
        ASSERT_NEAR (quiet.getSample (0, j), 0.25f * vt::engine::dbToGain (-6.0f), 2e-4f) << j;
}

TEST (EngineMeters, FallAt30DbPerSecondAfterBypass)
{
    EngineRig rig;
    driveMetersUp (rig, 4800);
    const float gr = rig.processor.grDb.load();
    const float group = rig.processor.groupGrDb[0].load();
    ASSERT_GT (gr, 1.0f);
    ASSERT_GT (group, 1.0f);

    rig.set ("bypass", 1);
    auto more = sine (2, 480, 0.9f, 100);
    rig.run (more, 480); // one sub-block: 0.3 dB less
    EXPECT_NEAR (rig.processor.grDb.load(), gr - 0.3f, 1e-4f);
    EXPECT_NEAR (rig.processor.groupGrDb[0].load(), group - 0.3f, 1e-4f);

    auto lots = sine (2, 3 * 48000, 0.9f, 100); // the bands fall from up to 80 dB
    rig.run (lots, 480);
    EXPECT_EQ (rig.processor.grDb.load(), 0.0f);
    for (auto& m : rig.processor.bandGrDb)
        EXPECT_EQ (m.load(), 0.0f);
}

TEST (EngineMeters, BandMetersFallInFullMode)
{
    EngineRig rig;
    driveMetersUp (rig, 9600);
    const float band0 = rig.processor.bandGrDb[0].load();
    ASSERT_GT (band0, 0.5f);

    rig.set ("mode", 0);
    auto more = sine (2, 480, 0.9f, 100);
    rig.run (more, 480);
    EXPECT_NEAR (rig.processor.bandGrDb[0].load(), std::max (0.0f, band0 - 0.3f), 1e-4f);
    EXPECT_GT (rig.processor.grDb.load(), 1.0f); // the clip curve does the work now
}

// Switching bypass fades the output gain to unity and the wet signal to the exact dry one,
// linearly across one sub-block.
TEST (EngineRamps, BypassFadesOutputGainLinearly)
{
    EngineRig rig;
    rig.set ("ceiling", 0);
    rig.set ("soft", 0);
    rig.set ("out", -6);
    rig.prepare (48000.0, 256);
    auto settle = makeSignal (2, 4096, [] (int, int) { return 0.25f; });
    rig.run (settle, 256);
    const float steady = settle.getSample (0, 4095);
    const float outGain = vt::engine::dbToGain (-6.0f);
    ASSERT_NEAR (steady, 0.25f * outGain, 1e-4f);

    rig.set ("bypass", 1);
    auto block = makeSignal (2, 256, [] (int, int) { return 0.25f; });
    rig.run (block, 256);
    for (int j = 0; j < 256; ++j)
    {
        const float t = (float) (j + 1) / 256.0f;
        const float wet = steady / outGain, dry = 0.25f;
        EXPECT_NEAR (block.getSample (0, j), (dry * t + wet * (1.0f - t)) * (outGain + (1.0f - outGain) * t), 2e-6f)
            << j;
    }
}

// A host block longer than the prepared size runs as sub-blocks, each with its own ramp.
TEST (EngineRamps, LongBlocksAreCutIntoSubBlocksWithTheirOwnRamps)
{
    EngineRig rig;
    rig.set ("ceiling", 0);
    rig.set ("soft", 0);
    rig.prepare (48000.0, 512);
    auto settle = makeSignal (2, 4096, [] (int, int) { return 0.25f; });
    rig.run (settle, 512);
    const float steady = settle.getSample (1, 4095);

    rig.set ("out", -12);
    const float target = vt::engine::dbToGain (-12.0f);
    auto block = makeSignal (2, 1000, [] (int, int) { return 0.25f; });
    rig.run (block, 1000);
    for (int j = 0; j < 1000; ++j)
    {
        const float gain = j < 512 ? 1.0f + (target - 1.0f) * (float) (j + 1) / 512.0f : target;
        ASSERT_NEAR (block.getSample (1, j), steady * gain, 2e-6f) << j;
    }
}

namespace
{
// A constant input passes the oversampling filters unchanged, so the output settles on
// the per-sample formula itself: x + (y x match - x) x mix, with y the clipped sample at
// the ceiling's level.
float formula (float x, float driveDb, float ceilingDb, bool match, float mix)
{
    const float drive = vt::engine::dbToGain (driveDb), ceiling = vt::engine::dbToGain (ceilingDb);
    const float y = vt::engine::softClip ((1.0f / ceiling) * (drive * x), vt::engine::makeKnees (25.0f, 1.0f))
                    * ceiling;
    return x + (y * (match ? 1.0f / drive : 1.0f) - x) * mix;
}

float settleOnConstant (EngineRig& rig, float x)
{
    auto dc = makeSignal (2, 4096, [x] (int, int) { return x; });
    rig.run (dc, 512);
    return dc.getSample (0, 4095);
}
} // namespace

// Match divides the wet signal by the drive gain once, before mixing with the dry signal.
TEST (EngineMix, ConstantInputSettlesOnTheMixAndMatchFormula)
{
    struct Case
    {
        float drive;
        bool match;
        float mix;
    };
    const Case cases[] = { { 12, true, 50 }, { 12, false, 50 }, { 6, true, 25 }, { 18, true, 90 }, { 9, false, 0 } };
    for (const auto& c : cases)
    {
        EngineRig rig;
        rig.set ("drive", c.drive);
        rig.set ("match", c.match ? 1.0f : 0.0f);
        rig.set ("mix", c.mix);
        rig.prepare();
        const float expected = formula (0.5f, c.drive, -0.3f, c.match, c.mix * 0.01f);
        EXPECT_NEAR (settleOnConstant (rig, 0.5f), expected, 2e-4f)
            << "drive " << c.drive << " match " << c.match << " mix " << c.mix;
    }
}

// Mix and match move linearly across one sub-block at the oversampled rate; on a constant
// input the down-sampling filters (symmetric, unity gain at 0 Hz) keep that a straight
// line, delayed by the latency.
TEST (EngineMix, MixAndMatchRampLinearlyAcrossOneSubBlock)
{
    struct Case
    {
        const char* what;
        bool matchBefore, matchAfter;
        float mixBefore, mixAfter;
    };
    const Case cases[] = { { "mix 0 -> 50 %", true, true, 0, 50 }, { "match on -> off", true, false, 50, 50 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EngineRig rig;
        rig.set ("drive", 12);
        rig.set ("match", c.matchBefore ? 1.0f : 0.0f);
        rig.set ("mix", c.mixBefore);
        rig.prepare();
        const float before = formula (0.5f, 12, -0.3f, c.matchBefore, c.mixBefore * 0.01f);
        const float after = formula (0.5f, 12, -0.3f, c.matchAfter, c.mixAfter * 0.01f);
        ASSERT_NEAR (settleOnConstant (rig, 0.5f), before, 2e-4f);

        rig.set ("match", c.matchAfter ? 1.0f : 0.0f);
        rig.set ("mix", c.mixAfter);
        auto dc = makeSignal (2, 2048, [] (int, int) { return 0.5f; });
        rig.run (dc, 512);

        // The ramp acts on the delayed signal, so in the output it starts once the
        // down-sampling filters' share of the latency has passed, and it ends 512 samples
        // later. In its middle, away from the filters' reach, it is a straight line.
        EXPECT_NEAR (dc.getSample (1, 2047), after, 2e-4f);
        const float slope = (after - before) / 512.0f;
        for (int i = 150; i < 420; ++i)
            ASSERT_NEAR (dc.getSample (1, i + 1) - dc.getSample (1, i), slope, std::fabs (slope) * 0.01f) << i;
    }
}

TEST (EngineCeiling, FullyWetOutputNeverExceedsTheLimit)
{
    struct Signal
    {
        const char* name;
        juce::AudioBuffer<float> buffer;
    };
    const std::vector<Signal> signals {
        { "sine", sine (2, 24000, 0.99f, 997) },       { "low sine", sine (2, 24000, 0.99f, 41) },
        { "noise", noise (2, 24000, 1.0f) },           { "square", square (2, 24000, 1.0f, 96) },
        { "fast square", square (2, 24000, 1.0f, 6) },
    };
    for (float match : { 0.0f, 1.0f })
        for (float mode : { 0.0f, 1.0f })
            for (float drive : { 0.0f, 6.0f, 12.0f, 18.0f })
                for (const auto& s : signals)
                {
                    EngineRig rig;
                    rig.set ("drive", drive);
                    rig.set ("ceiling", -6);
                    rig.set ("soft", 40);
                    rig.set ("match", match);
                    rig.set ("mode", mode);
                    rig.prepare();
                    auto out = s.buffer;
                    rig.run (out, 512);
                    // ceiling x (1 / drive) may round one step above ceiling / drive
                    const float limit = vt::engine::dbToGain (-6.0f)
                                        / (match > 0.5f ? vt::engine::dbToGain (drive) : 1.0f) * (1.0f + 1e-6f);
                    EXPECT_LE (peakOf (out), limit)
                        << s.name << " drive " << drive << " match " << match << " mode " << mode;
                }
}

TEST (EngineCeiling, NoSafetyClampBelowFullyWet)
{
    auto peakAt = [] (float mix)
    {
        EngineRig rig;
        rig.set ("drive", 18);
        rig.set ("ceiling", -12);
        rig.set ("soft", 0);
        rig.set ("match", 0);
        rig.set ("mix", mix);
        rig.prepare();
        auto out = square (2, 24000, 1.0f, 64);
        rig.run (out, 512);
        return peakOf (out, 1000);
    };
    const float ceiling = vt::engine::dbToGain (-12.0f);
    EXPECT_LE (peakAt (100.0f), ceiling);
    // The down-sampling filters ring past the ceiling at each edge; 0.2 % of dry cannot
    // account for that much.
    EXPECT_GT (peakAt (99.8f), ceiling * 1.02f);
}

// Blocks larger than prepared (a host that breaks its word) are cut into sub-blocks, at 4x and
// live 16x alike: the same output, and nothing read or written past a prepared buffer.
TEST (EngineBlocks, OutputDoesNotDependOnTheHostBlockSize)
{
    for (const auto& [mode, live] : { std::pair { 0.0f, 4 }, { 1.0f, 4 }, { 0.0f, 16 }, { 1.0f, 16 } })
    {
        std::vector<juce::AudioBuffer<float>> outputs;
        for (int hostBlock : { 1, 37, 512, 1000, 4096 })
        {
            EngineRig rig;
            rig.set ("drive", 9);
            rig.set ("mode", mode);
            rig.set ("mix", 80);
            rig.processor.setLiveOversampling (live);
            rig.prepare (48000.0, 512);
            auto out = noise (2, 12000, 0.8f, 3);
            rig.run (out, hostBlock);
            outputs.push_back (out);
        }
        for (size_t k = 1; k < outputs.size(); ++k)
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 12000; ++i)
                    ASSERT_EQ (outputs[k].getSample (ch, i), outputs[0].getSample (ch, i))
                        << "mode " << mode << " live " << live << " case " << k << " ch " << ch << " i " << i;
    }
}

TEST (EngineChannels, MonoSurroundAndEmptyBuffers)
{
    // A mono buffer is processed like each channel of a stereo one.
    EngineRig stereo, mono;
    for (auto* rig : { &stereo, &mono })
    {
        rig->set ("drive", 10);
        rig->set ("mode", 1);
        rig->prepare();
    }
    auto both = makeSignal (2, 6000, [] (int, int i) { return 0.8f * (float) std::sin (i * 0.01); });
    auto single = makeSignal (1, 6000, [] (int, int i) { return 0.8f * (float) std::sin (i * 0.01); });
    stereo.run (both, 512);
    mono.run (single, 512);
    for (int i = 0; i < 6000; ++i)
        ASSERT_EQ (single.getSample (0, i), both.getSample (0, i)) << i;

    // Channels 2 and up come out silent; 0 and 1 are processed as in stereo.
    EngineRig surround;
    surround.set ("drive", 10);
    surround.set ("mode", 1);
    surround.prepare();
    auto six = makeSignal (6, 6000, [] (int, int i) { return 0.8f * (float) std::sin (i * 0.01); });
    surround.run (six, 512);
    for (int i = 0; i < 6000; ++i)
        ASSERT_EQ (six.getSample (1, i), both.getSample (1, i)) << i;
    for (int ch = 2; ch < 6; ++ch)
        EXPECT_EQ (six.getMagnitude (ch, 0, 6000), 0.0f) << ch;

    // No channels at all: nothing to process, the scope gets zeros and moves on.
    EngineRig empty;
    empty.prepare();
    empty.processor.scope.input[5].store (1.0f);
    juce::AudioBuffer<float> none (0, 100);
    juce::MidiBuffer midi;
    empty.processor.processBlock (none, midi);
    EXPECT_EQ (empty.processor.scope.writePos.load(), 100);
    EXPECT_EQ (empty.processor.scope.input[5].load(), 0.0f);
}

TEST (EngineScope, RingsFollowTheBlocks)
{
    EngineRig rig;
    rig.set ("drive", 12);
    rig.prepare();
    auto& scope = rig.processor.scope;

    // Mono feeds channel 0 unchanged; stereo the average of both.
    auto mono = makeSignal (1, 100, [] (int, int i) { return 0.001f * (float) i; });
    rig.run (mono, 100);
    EXPECT_EQ (scope.writePos.load(), 100);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (scope.input[(size_t) i].load(), 0.001f * (float) i);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (scope.output[(size_t) i].load(), mono.getSample (0, i));

    auto stereo = makeSignal (2, 50, [] (int ch, int) { return ch == 0 ? 0.5f : 0.25f; });
    rig.run (stereo, 50);
    EXPECT_EQ (scope.input[120].load(), 0.375f);
    EXPECT_EQ (scope.output[120].load(), (stereo.getSample (0, 20) + stereo.getSample (1, 20)) / 2.0f);
    EXPECT_EQ (scope.writePos.load(), 150);

    // With no reader the delta ring stays as it is.
    scope.delta[200].store (7.0f);
    auto loud = sine (2, 2000, 0.9f, 500);
    rig.run (loud, 512);
    EXPECT_EQ (scope.delta[200].load(), 7.0f);

    // With a reader it carries the removed signal.
    scope.readers = 1;
    auto again = sine (2, 4000, 0.9f, 500);
    const int start = scope.writePos.load();
    rig.run (again, 512);
    float removed = 0.0f;
    for (int i = 1000; i < 4000; ++i)
        removed = std::max (removed, std::fabs (scope.delta[(size_t) ((start + i) % vt::kScopeSize)].load()));
    EXPECT_GT (removed, 0.1f);
    scope.readers = 0;

    // A block longer than the ring wraps it: only its last 8192 samples remain.
    const int before = scope.writePos.load();
    auto longBlock = makeSignal (1, 10000, [] (int, int i) { return (float) i; });
    rig.run (longBlock, 10000);
    EXPECT_EQ (scope.writePos.load(), (before + 10000) % vt::kScopeSize);
    for (int i = 10000 - vt::kScopeSize; i < 10000; i += 97)
        ASSERT_EQ (scope.input[(size_t) ((before + i) % vt::kScopeSize)].load(), (float) i) << i;
}
