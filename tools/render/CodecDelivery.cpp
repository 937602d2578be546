#include "CodecDelivery.h"

#include "Summary.h"

#include <thread>

namespace vt::render
{

namespace
{
constexpr int kMostRenders = 4;
// The renders aim this far under the limit, where a decode comes near it: a codec's noise
// moves from one encode to the next, and a place that was just under the limit may go over it
// once its neighbours have come down (0.3 dB left AAC a few tenths over after four renders on
// loud material from real recordings; 0.6 dB brought every decode under).
constexpr double kAimUnderDb = 0.6;
// A dip reaches this far either side of where the decode went over: a codec's noise spreads
// over its frame (about 20 ms), not only the few samples of the peak.
constexpr double kReachMs = 15.0;

juce::String stillOver (const std::vector<CodecFigures>& figures, double limitDb)
{
    juce::StringArray over;
    for (const auto& f : figures)
        if (! keepsToLimit (f, limitDb))
            over.add (f.codec + " at " + levelText (f.truePeakDb, 2) + " dBTP"
                      + (f.clippedSamples > 0 ? ", " + juce::String (f.clippedSamples) + " samples over 0 dBFS" : juce::String()));
    return over.joinIntoString ("; ");
}
} // namespace

juce::String deliverForCodecs (const FileJob& file, const Job& job, juce::AudioFormatReader& reader,
                               ClipperProcessor& processor, Pass& pass, CodecOutcome& outcome,
                               const std::function<void (double)>& progress)
{
    CodecCheckSettings settings;
    const float limitGain = job.truePeakDb ? (float) std::pow (10.0, *job.truePeakDb / 20.0) : 1.0f;
    settings.ceiling = std::min (pass.deliveredCeiling, limitGain);
    settings.limitDb = job.truePeakDb ? *job.truePeakDb : 20.0 * std::log10 ((double) settings.ceiling);
    // A batch that renders files side by side has its cores busy already.
    settings.threads = job.batch && job.jobs > 1 ? 1 : (int) std::max (1u, std::thread::hardware_concurrency());
    auto check = [&]
    { return checkCodecs (pass.temp->getFile(), job.codecs, settings, outcome.figures); };

    if (! job.codecSafe)
        return check();

    const double firstLufs = pass.out.integratedLufs;
    const double limitDb = settings.limitDb;
    auto keeps = [&]
    {
        return std::all_of (outcome.figures.begin(), outcome.figures.end(),
                            [&] (const CodecFigures& f) { return keepsToLimit (f, limitDb); });
    };
    // From here on the decodes' overs are measured against the aim.
    settings.limitDb = limitDb - kAimUnderDb;
    if (auto e = check(); e.isNotEmpty())
        return e;
    LocalLimits limits (pass.rate);
    const auto reach = (juce::int64) (pass.rate * kReachMs / 1000.0);
    outcome.passes = 1;
    while (! keeps() && outcome.passes < kMostRenders)
    {
        // Each codec asks for its own depth on top of what the last render had; where several
        // ask at one place, the deepest wins. A place is first lowered with the limiter's
        // pulses (a shaped dip), which cost little loudness and which most codecs follow down.
        // A place the last render lowered and the codec did not follow (its noise, or its
        // low-pass, put back what the pulses took) gets twice what it still lacks, held by the
        // gain alone.
        const LocalLimits before = limits;
        for (const auto& f : outcome.figures)
            for (const auto& over : f.overs)
            {
                const float already = before.depthOver (over.start, over.end);
                const float lacking = (float) (over.truePeakDb - settings.limitDb);
                if (already > 0.0f)
                    limits.held.lower (over.start - reach, over.end + reach, already + 2.0f * lacking);
                else
                    limits.shaped.lower (over.start - reach, over.end + reach, lacking);
            }
        const LoudnessFigures input = pass.in;
        Pass next;
        if (auto e = runPass (file, job, reader, processor, next, progress, { &input }, &limits); e.isNotEmpty())
            return e;
        pass = std::move (next);
        ++outcome.passes;
        if (auto e = check(); e.isNotEmpty())
            return e;
    }
    if (! keeps())
        return "the decodes still go above " + levelText (limitDb, 1) + " dBTP after " + juce::String (kMostRenders)
             + " renders with the limit lowered locally (" + stillOver (outcome.figures, limitDb)
             + "); nothing was written. A lower --true-peak or less drive leaves the codecs more room";
    outcome.loudnessCostLu = firstLufs - pass.out.integratedLufs;
    outcome.deepestDipDb = limits.deepestDb();
    return {};
}

} // namespace vt::render
