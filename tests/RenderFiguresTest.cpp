// The render tool's files and figures as they were before its meters moved beside the engine
// and its true peak to its own interpolator: the same bytes, the same figures, the true peaks
// within a hundredth of a decibel. Recorded from the tool as it was, on the drum loop; the
// files' digests and loudness figures taken again once, when the clip curve moved to the
// project's own tangent, which changed the last bits (at most -125.8 dBFS).
#include "RenderToolRig.h"

extern "C"
{
#include <libavutil/md5.h>
}

namespace
{
juce::String md5Of (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    uint8_t digest[16] {};
    av_md5_sum (digest, static_cast<const uint8_t*> (bytes.getData()), bytes.getSize());
    return juce::String::toHexString (digest, 16, 0);
}
} // namespace

TEST_F (RenderTool, RendersTheSameBytesAndFiguresAsBefore)
{
    const auto golden = juce::JSON::parse (juce::File (VT_GOLDEN_DIR).getChildFile ("render-figures.json"));
    ASSERT_TRUE (golden.isArray());
    ASSERT_GT (golden.size(), 0);
    for (const auto& c : *golden.getArray())
    {
        juce::StringArray args { demo.getFullPathName(), path ("out.wav") };
        for (const auto& a : *c["arguments"].getArray())
            args.add (a.toString());
        args.add ("--json");
        SCOPED_TRACE (args.joinIntoString (" "));
        const auto r = runTool (args);
        ASSERT_EQ (r.exitCode, 0) << r.output;
        EXPECT_EQ (md5Of (dir.getChildFile ("out.wav")), c["output_md5"].toString());

        const auto summary = jsonOf (r.output);
        const auto& expected = c["summary"].getDynamicObject()->getProperties();
        for (const auto& figure : expected)
        {
            const auto key = figure.name.toString();
            const auto& now = summary[figure.name];
            if (key.endsWith ("true_peak_dbtp") && figure.value.isDouble())
                EXPECT_NEAR ((double) now, (double) figure.value, 0.01) << key;
            // libebur128 gives these, and its arm64 build (which fuses multiplies and adds)
            // other last digits than its x86-64 one on the same samples: a few 1e-12.
            else if ((key.endsWith ("_loudness_lufs") || key.endsWith ("_loudness_range_lu"))
                     && figure.value.isDouble())
                EXPECT_NEAR ((double) now, (double) figure.value, 1e-9) << key;
            else
                EXPECT_EQ (juce::JSON::toString (now), juce::JSON::toString (figure.value)) << key;
        }
        dir.getChildFile ("out.wav").deleteFile();
    }
}
