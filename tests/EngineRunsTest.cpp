// The engine's oversampled stages run over pieces of a long sub-block: pieces give the whole
// sub-block's samples to the bit, with the ramps moving across them, in both modes, with every
// stage that streams behind them.
#include "EngineRig.h"
#include "Processor/engine/ClipperEngine.h"

#include <gtest/gtest.h>

#include <cstring>

using vt::engine::ClipperEngine;
using vt::engine::EngineOutputs;
using vt::engine::MeterHolds;

namespace
{
struct Outputs
{
    MeterHolds held;
    std::atomic<float> overall { 0.0f };
    std::atomic<float> groups[vt::engine::kNumGroups] {};
    std::atomic<float> bands[vt::engine::kNumBands] {};
    vt::ScopeFeed scope;
    EngineOutputs view() { return { held, overall, groups, bands, scope }; }
};

vt::engine::Targets targetsOf (float drive, bool multiband, float mix)
{
    vt::engine::RawParams p {
        0.0f, multiband ? 1.0f : 0.0f, drive, -1.0f, 40.0f, 60.0f, 100.0f, 140.0f, mix, 0.0f, 1.0f, 1.0f
    };
    return vt::engine::makeTargets (p);
}

struct Played
{
    juce::AudioBuffer<float> audio;
    std::vector<float> delta, meters;
};

// Two sub-blocks of 2048 with the drive and mix moving, then one with the mode changed.
Played play (ClipperEngine::Setup setup, bool multiband)
{
    Outputs outputs;
    ClipperEngine engine (outputs.view());
    setup.maxBlock = 2048;
    engine.prepare (setup, targetsOf (3.0f, multiband, 100.0f));

    Played played { noise (2, 3 * 2048, 0.9f, 5), {}, {} };
    const vt::engine::Targets steps[] = { targetsOf (9.0f, multiband, 100.0f), targetsOf (15.0f, multiband, 70.0f),
                                          targetsOf (6.0f, ! multiband, 100.0f) };
    for (int s = 0; s < 3; ++s)
    {
        engine.process (played.audio, s * 2048, 2048, steps[s], true, s * 2048);
        played.meters.push_back (outputs.overall.load());
    }
    for (int i = 0; i < 3 * 2048; ++i)
        played.delta.push_back (vt::ScopeFeed::get (outputs.scope.delta, i));
    return played;
}

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

bool sameBits (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), (size_t) a.getNumSamples() * sizeof (float))
            != 0)
            return false;
    return true;
}
} // namespace

TEST (EngineRuns, PiecesOfASubBlockGiveTheWholeOnesSamples)
{
    struct Case
    {
        int factor;
        bool truePeak, removed;
    };
    for (const Case c :
         { Case { 4, false, false }, Case { 8, true, false }, Case { 16, false, true }, Case { 32, true, false } })
        for (bool multiband : { false, true })
        {
            SCOPED_TRACE (juce::String (c.factor) + "x" + (multiband ? " Multiband" : " Full")
                          + (c.truePeak ? " true peak" : "") + (c.removed ? " removed" : ""));
            ClipperEngine::Setup setup;
            setup.oversampling = c.factor;
            setup.truePeakCeiling = c.truePeak;
            setup.removedOnly = c.removed;
            setup.oversampledRun = 1 << 30; // the whole sub-block at once
            const auto whole = play (setup, multiband);
            setup.oversampledRun = 300 * c.factor; // pieces of 300 host samples and a shorter last
            const auto pieces = play (setup, multiband);

            EXPECT_TRUE (sameBits (whole.audio, pieces.audio));
            EXPECT_TRUE (sameBits (whole.delta, pieces.delta));
            EXPECT_TRUE (sameBits (whole.meters, pieces.meters));
        }
}
