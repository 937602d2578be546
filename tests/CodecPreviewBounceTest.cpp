// A bounce with a codec preview on is the render tool's decode of the same master, and the
// preview's figures are the ones its codec check prints.

#include "BounceSong.h"

#include "vt/codec/CodecPreview.h"
#include "vt/codec/PreviewCodecs.h"

#include <gtest/gtest.h>

// A song from real recordings and a second of silence after it (every reading of the decode
// in), drive 9 into -1 dB: rendered by the tool with each preview codec checked and decoded, and
// played offline by the plug-in with that codec's preview on.
using BounceAfterACodec = BounceSong;

TEST_F (BounceAfterACodec, IsTheToolsDecodeWithItsFigures)
{
    const auto decodes = folder ("decodes");
    const auto r = runTool (
        renderArguments (in, path ("master.wav"),
                         { "--codec-check", "streaming", "--write-decodes", decodes.getFullPathName(), "--json" }));
    ASSERT_EQ (r.exitCode, 0) << r.output;
    const auto report = jsonOf (r.output);

    for (const auto& codec : vt::codec::previewCodecs())
    {
        SCOPED_TRACE (codec.name);
        const auto decodeFile = decodes.getChildFile (juce::String ("master.") + codec.name + ".wav");
        if (! decodeFile.existsAsFile())
        {
            // Only AAC may be left out, where the Fraunhofer library is not installed.
            EXPECT_TRUE (vt::codec::whyUnavailable (codec).isNotEmpty());
            continue;
        }
        const auto decode = readAudio (decodeFile);
        ASSERT_EQ (decode.getNumSamples(), master.getNumSamples());

        EngineRig rig;
        rig.clipHard (-1.0f);
        rig.processor.changeMonitoring ([&] (auto& m) { m.codec = vt::codec::previewCodecIndex (codec.name); });
        rig.prepare (rate, 512);
        const int latency = rig.processor.getLatencySamples();
        const auto bounce = rig.play (padded (master, latency), 512, true);
        EXPECT_LT (largestDifference (bounce, latency, decode, master.getNumSamples()), 1e-6f);

        const auto* preview = rig.processor.playingPreview();
        ASSERT_NE (preview, nullptr);
        EXPECT_EQ (preview->dropOuts(), 0);
        const auto figures = preview->figures();
        const auto& checked = report["codecs"][juce::Identifier (codec.name)];
        EXPECT_NEAR (figures.truePeakDb, (double) checked["true_peak_dbtp"], 1e-4);
        EXPECT_EQ (figures.overFullScale, (juce::int64) checked["clipped_samples"]);
        EXPECT_EQ (figures.overCeiling, (juce::int64) checked["over_ceiling_samples"]);
    }
}
