/*
 * Presents the platform figures of a summary twice, as text lines for people and as an object for
 * the JSON output. Both walk the same list, and the optional parts (codec decode, mix, written
 * files) are left out where a platform has none. Levels that are not finite become null in the
 * object, since JSON has no number for them.
 */
#include "cli/PlatformReport.h"

#include "core/Numbers.h"

#include <cmath>

namespace vt::render
{

namespace
{
juce::String signedDb (double v)
{
    // The minus sign comes with the number, so only the plus is added: 2.5 gives "+2.5 dB", -6
    // gives "-6.0 dB" and 0 gives "0.0 dB".
    return (v > 0.0 ? "+" : "") + juce::String (v, 1) + " dB";
}

juce::String decodeText (const PlaybackFigures& p)
{
    // Without a decode there are no figures to read, and the text does not tell a lossless
    // platform from an unknown codec.
    if (! p.decode)
        return "lossless or unknown";
    return p.decode->codec + " " + levelText (p.decode->truePeakDb, 2) + " dBTP, "
           + juce::String (p.decode->clippedSamples) + " over 0 dBFS";
}

juce::var levelOrNull (double db)
{
    return std::isfinite (db) ? juce::var (db) : juce::var();
}

juce::var playbackObject (const PlaybackFigures& p, const juce::File& written)
{
    // The object is reference counted; the var made from it at the end takes over its lifetime.
    auto* o = new juce::DynamicObject();
    o->setProperty ("gain_db", p.gainDb);
    o->setProperty ("playback_lufs", levelOrNull (p.playbackLufs));
    o->setProperty ("true_peak_dbtp", levelOrNull (p.truePeakDb));
    o->setProperty ("limiter_max_reduction_db", p.limiterReductionDb);
    // The decode keys are absent, not null, when no decode was made, so a reader of the JSON must
    // test for them.
    if (p.decode)
    {
        o->setProperty ("codec", p.decode->codec);
        o->setProperty ("decode_true_peak_dbtp", levelOrNull (p.decode->truePeakDb));
        o->setProperty ("decode_sample_peak_dbfs", levelOrNull (p.decode->samplePeakDb));
        o->setProperty ("decode_over_0_dbfs_samples", p.decode->clippedSamples);
    }
    // A default File stands for a playback that was not written.
    if (written != juce::File())
        o->setProperty ("file", written.getFullPathName());
    return juce::var (o);
}
} // namespace

juce::String platformLines (const Summary& s)
{
    juce::String t;
    // An empty text lets the caller append the result without a test of its own.
    if (s.platforms.empty())
        return t;
    t << "\nplatforms:          gain, plays at, true peak; after its codec; the mix at the same level";
    for (const auto& p : s.platforms)
    {
        t << "\n  " << p.platform.paddedRight (' ', 14) << signedDb (p.master.gainDb).paddedLeft (' ', 9) << ", "
          << levelText (p.master.playbackLufs, 1) << " LUFS, " << levelText (p.master.truePeakDb, 2) << " dBTP";
        // A limiter that did nothing is not mentioned here, while the JSON object still gives its
        // zero.
        if (p.master.limiterReductionDb > 0.0f)
            t << ", limiter " << juce::String (p.master.limiterReductionDb, 1) << " dB";
        t << "; " << decodeText (p.master);
        if (p.givenUpLu > 0.0)
            t << "; " << juce::String (p.givenUpLu, 1) << " LU over its target";
        if (p.hasMix)
            t << "; mix " << signedDb (p.mix.gainDb) << ", " << levelText (p.mix.playbackLufs, 1) << " LUFS";
        // Written files go on lines of their own, the master's before the mix's, indented by 20
        // characters.
        for (const auto* f : { &p.masterFile, &p.mixFile })
            if (*f != juce::File())
                t << "\n" << juce::String().paddedRight (' ', 20) << f->getFullPathName();
    }
    return t;
}

juce::var platformsObject (const Summary& s)
{
    auto* all = new juce::DynamicObject();
    for (const auto& p : s.platforms)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("target_lufs", p.targetLufs);
        o->setProperty ("loudness_given_up_lu", p.givenUpLu);
        o->setProperty ("master", playbackObject (p.master, p.masterFile));
        if (p.hasMix)
            o->setProperty ("mix", playbackObject (p.mix, p.mixFile));
        // The platform's name is the key, so names must differ for each entry to be kept.
        all->setProperty (p.platform, juce::var (o));
    }
    return juce::var (all);
}

} // namespace vt::render
