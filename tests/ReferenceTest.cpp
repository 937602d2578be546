/*
 * Drives the plug-in and the reference clipper with the same audio and the same scripted parameter
 * changes, then compares samples and meters after each host block. Both keep their state for a
 * whole run at one sample rate, so an early difference can carry into later steps.
 */
#include "EngineRig.h"
#include "ReferenceClipper.h"
#include "tools/DemoSignal.h"

#include <gtest/gtest.h>

namespace
{
reference::Params paramsOf (ClipperProcessor& p)
{
    auto v = [&] (const char* id) { return p.apvts.getRawParameterValue (id)->load(); };
    // Filled by position, so the order has to follow the fields of reference::Params.
    return { v ("bypass"), v ("mode"), v ("drive"), v ("ceiling"), v ("soft"),  v ("low"),
             v ("mid"),    v ("high"), v ("mix"),   v ("out"),     v ("match"), v ("shape") };
}

// One step of the automation script: which parameters move before a host block.
struct Step
{
    int hostBlock;
    std::vector<std::pair<const char*, float>> changes;
};
} // namespace

// The optimised engine against the literal per-sample path, through ramps, mode and
// bypass switches, mix below and at 100 %, and host blocks shorter and longer than the
// prepared size.
TEST (EngineReference, MatchesThePlainImplementation)
{
    // A step lists just what changes; other settings stay as earlier steps left them. The empty
    // step after bypass therefore runs bypassed with its ramps finished. A mid of 100.5 is an
    // amount of 1.005, just outside the 0.001 window in which the reference skips the power
    // function.
    const std::vector<Step> script {
        { 512, {} },
        { 512, { { "drive", 9 } } },
        { 100, { { "ceiling", -3 }, { "soft", 60 } } },
        { 1000, { { "shape", 0 } } },
        { 37, { { "mix", 70 } } },
        { 2048, { { "mix", 100 }, { "match", 0 } } },
        { 512, { { "mode", 1 } } },
        { 512, { { "low", 40 }, { "high", 180 } } },
        { 700, { { "mid", 100.5f }, { "drive", 15 } } },
        { 512, { { "out", -4 } } },
        { 300, { { "bypass", 1 } } },
        { 512, {} },
        { 512, { { "bypass", 0 }, { "soft", 0 } } },
        { 1500, { { "mode", 0 }, { "drive", 18 } } },
        { 512, { { "mode", 1 }, { "shape", 1 }, { "soft", 100 } } },
        { 4096, {} },
    };

    for (double rate : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (rate);
        EngineRig rig;
        rig.prepare (rate, 512);
        rig.processor.scope.readers = 1; // the delta path runs too
        reference::Clipper ref;
        ref.prepare (rate, 512, paramsOf (rig.processor));
        EXPECT_EQ (rig.processor.getLatencySamples(), ref.latency);

        auto signal = vt::makeDemoSignal (rate, 1.0);
        int offset = 0;
        // The second round starts from what the first left behind, such as multiband mode, drive
        // 18 and match off, so the same steps meet other settings.
        for (size_t s = 0; s < script.size() * 2; ++s)
        {
            const auto& step = script[s % script.size()];
            for (auto [id, value] : step.changes)
                rig.set (id, value);

            const int n = step.hostBlock;
            juce::AudioBuffer<float> ours (2, n), theirs (2, n);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    ours.setSample (ch, i, signal.getSample (ch, (offset + i) % signal.getNumSamples()));
            offset += n;
            // Both process in place, so the copy has to be made before either runs.
            theirs.makeCopyOf (ours);

            juce::MidiBuffer midi;
            rig.processor.processBlock (ours, midi);
            ref.process (theirs, paramsOf (rig.processor));

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                {
                    const float a = ours.getSample (ch, i), b = theirs.getSample (ch, i);
                    // Absolute plus relative tolerance: 1e-6 near silence, 1.9e-6 at a level of
                    // 0.9. A failure here ends the whole test, while the meter checks below report
                    // and go on.
                    ASSERT_NEAR (a, b, 1e-6f + 1e-6f * std::fabs (b)) << "step " << s << " ch " << ch << " i " << i;
                }

            EXPECT_NEAR (rig.processor.grDb.load(), ref.grDb, 1e-4f) << "step " << s;
            for (int g = 0; g < 3; ++g)
                EXPECT_NEAR (rig.processor.groupGrDb[g].load(), ref.groupDb[g], 1e-4f) << "step " << s;
            for (int k = 0; k < 6; ++k)
                EXPECT_NEAR (rig.processor.bandGrDb[k].load(), ref.bandDb[k], 1e-4f) << "step " << s;
        }
    }
}
