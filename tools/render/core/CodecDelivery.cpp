#include "core/CodecDelivery.h"
#include "core/Numbers.h"

#include "core/Summary.h"

#include <optional>
#include <thread>

namespace vt::render
{

namespace
{
// The renders go on until every decode is this far under the limit, or the renders allowed run
// out; the delivery settles where the decodes keep to the limit itself. A codec's decode moves
// by up to a third of a dB where the file changes by noise far under hearing (AAC's, at -120
// dBFS: a decision of its encoder flips), so a loop that stopped at the limit itself settled or
// refused on such a difference.
constexpr double kMarginDb = 0.5;
// The dips aim this far under that margin, where a decode comes near it: a codec's noise moves
// from one encode to the next, and a place that was just under may go over once its neighbours
// have come down (0.3 dB left AAC a few tenths over after four renders on loud material from
// real recordings; 0.6 dB brought every decode under).
constexpr double kAimUnderMarginDb = 0.4;
// A dip reaches this far either side of where the decode went over: a codec's noise spreads
// over its frame (about 20 ms), not only the few samples of the peak.
constexpr double kReachMs = 15.0;

// How far a render's decodes are from keeping to the limit: samples beyond full scale first,
// then the largest true peak over the limit. Lower is nearer.
std::pair<juce::int64, double> distanceFromLimit (const std::vector<CodecFigures>& figures, double limitDb)
{
    juce::int64 clipped = 0;
    double over = -HUGE_VAL;
    for (const auto& f : figures)
    {
        clipped += f.clippedSamples;
        over = std::max (over, f.truePeakDb - limitDb);
    }
    return { clipped, over };
}

// Gives a check its audio: a render that feeds the codecs as it writes, or a file read back.
using Producer = std::function<juce::String (CodecFeed&)>;
// One render of the file into `pass`.
using Renderer = std::function<juce::String (Pass& pass, Measuring measuring, const LocalLimits* limits)>;

Producer readingBack (const Pass& pass)
{
    return [&pass] (CodecFeed& feed) { return readBackInto (pass.temp->getFile(), feed, pass.deliveredCeiling); };
}

// The codecs of a delivery and the render each was last checked on.
class CodecChecks
{
public:
    CodecChecks (const std::vector<Codec>& codecs, const CodecCheckSettings& checkSettings, double limit)
        : all (codecs), settings (checkSettings), limitDb (limit), figures (codecs.size()), checkedOn (codecs.size(), 0)
    {
        if (settings.decodeFileFor)
            decodeFiles.resize (codecs.size());
    }

    // Checks render `pass` (numbered from 1) with the codecs chosen, on the audio `produce` gives.
    juce::String check (int pass, const std::function<bool (size_t)>& chosen, const Producer& produce)
    {
        std::vector<Codec> codecs;
        std::vector<size_t> which;
        for (size_t i = 0; i < all.size(); ++i)
            if (chosen (i))
                codecs.push_back (all[i]), which.push_back (i);
        CodecFeed feed (codecs, settings);
        if (auto e = produce (feed); e.isNotEmpty())
            return e;
        std::vector<CodecFigures> measured;
        if (auto e = feed.finish (measured); e.isNotEmpty())
            return e;
        const auto written = feed.decodes();
        for (size_t k = 0; k < which.size(); ++k)
        {
            figures[which[k]] = std::move (measured[k]), checkedOn[which[k]] = pass;
            if (! written.empty())
                decodeFiles[which[k]] = written[k];
        }
        decodes += (int) which.size();
        return {};
    }

    // The codecs not yet checked on render `number`, read back from its file.
    juce::String checkTheRest (const Pass& pass, int number)
    {
        if (allCheckedOn (number))
            return {};
        return check (
            number, [this, number] (size_t i) { return ! checkedOnlyOn (number, i); }, readingBack (pass));
    }

    bool keeps (size_t i) const { return keepsToLimit (figures[i], limitDb); }
    bool allKeep() const
    {
        return allHold ([this] (size_t i) { return keeps (i); });
    }
    // With the margin to spare.
    bool onTarget (size_t i) const { return keepsToLimit (figures[i], limitDb - kMarginDb); }
    bool allOnTarget() const
    {
        return allHold ([this] (size_t i) { return onTarget (i); });
    }
    bool checkedOnlyOn (int pass, size_t i) const { return checkedOn[i] == pass; }
    bool allCheckedOn (int pass) const
    {
        return std::all_of (checkedOn.begin(), checkedOn.end(), [pass] (int p) { return p == pass; });
    }

    const std::vector<Codec>& all;
    const CodecCheckSettings& settings;
    const double limitDb;
    std::vector<CodecFigures> figures;
    std::vector<std::shared_ptr<DecodeFile>> decodeFiles; // with --write-decodes: each figure's decode
    int decodes = 0;

private:
    std::vector<int> checkedOn;

    bool allHold (const std::function<bool (size_t)>& holds) const
    {
        for (size_t i = 0; i < all.size(); ++i)
            if (! holds (i))
                return false;
        return true;
    }
};

// Where the decodes of the last render went over the aim, the limit comes down further. Each
// codec asks for its own depth on top of what the last render had; where several ask at one
// place, the deepest wins. A place is first lowered with the limiter's pulses (a shaped dip),
// which cost little loudness and which most codecs follow down. A place the last render
// lowered and the codec did not follow (its noise, or its low-pass, put back what the pulses
// took) gets twice what it still lacks, held by the gain alone.
void lowerWhereOver (const CodecChecks& checks, int lastPass, double aimDb, double rate, LocalLimits& limits)
{
    const auto reach = (juce::int64) (rate * kReachMs / 1000.0);
    const LocalLimits before = limits;
    for (size_t i = 0; i < checks.figures.size(); ++i)
    {
        if (! checks.checkedOnlyOn (lastPass, i))
            continue; // an earlier render's overs were answered by that render's dips
        for (const auto& over : checks.figures[i].overs)
        {
            const float already = before.depthOver (over.start, over.end);
            const float lacking = (float) (over.truePeakDb - aimDb);
            if (already > 0.0f)
                limits.held.lower (over.start - reach, over.end + reach, already + 2.0f * lacking);
            else
                limits.shaped.lower (over.start - reach, over.end + reach, lacking);
        }
    }
}
// --codec-safe: renders again, with the limit lowered where the decodes went over, until they
// keep to it or the renders allowed run out.
class CodecSafeDelivery
{
public:
    CodecSafeDelivery (const RenderSettings& a, const Renderer& renderer, const CodecCheckSettings& s,
                       ClipperReplay& replay)
        : asked (a),
          render (renderer),
          limitDb (*a.truePeakDb),
          settings (aimed (s, limitDb)),
          checks (a.codecs, settings, limitDb),
          clipper (replay)
    {
    }

    juce::String run (Pass& pass, const Producer& first, CodecOutcome& outcome)
    {
        if (auto e = checks.check (1, everyCodec, first); e.isNotEmpty())
            return e;
        const double firstLufs = pass.out.integratedLufs;
        input = pass.in;
        limits.emplace (pass.rate);
        for (outcome.passes = 1;; ++outcome.passes)
        {
            // Once the codecs checked on this render keep to the limit, the others are checked on it too.
            if (checks.allKeep())
                if (auto e = checks.checkTheRest (pass, outcome.passes); e.isNotEmpty())
                    return e;
            if (checks.allOnTarget() || outcome.passes == asked.codecSafeRenders)
                break;
            // A render every codec checked, kept while it is the nearest: one that keeps to the
            // limit settles the delivery, whatever the renders after it do.
            if (checks.allCheckedOn (outcome.passes) && nearer (checks.figures))
                nearest = Nearest { std::move (pass), checks.figures, checks.decodeFiles, limits->deepestDb() };
            if (auto e = renderAgain (outcome.passes, pass); e.isNotEmpty())
                return e;
        }
        outcome.deepestDipDb = limits->deepestDb();
        if (! checks.allOnTarget())
            if (auto e = takeTheNearest (pass, outcome); e.isNotEmpty())
                return e;
        outcome.settled = checks.allKeep();
        outcome.figures = checks.figures;
        outcome.decodes = checks.decodes;
        outcome.decodeFiles = checks.decodeFiles;
        outcome.loudnessCostLu = firstLufs - pass.out.integratedLufs;
        return {};
    }

private:
    const RenderSettings& asked;
    const Renderer& render;
    const double limitDb;
    const CodecCheckSettings settings;
    CodecChecks checks;
    ClipperReplay& clipper; // the renders differ only after the clipper
    LoudnessFigures input; // the first render's
    std::optional<LocalLimits> limits;
    // With --codec-safe-best: the render nearest to keeping the limit, among those every codec checked.
    struct Nearest
    {
        Pass pass;
        std::vector<CodecFigures> figures;
        std::vector<std::shared_ptr<DecodeFile>> decodeFiles;
        float deepestDipDb;
    };
    std::optional<Nearest> nearest;

    static bool everyCodec (size_t) { return true; }

    // From the first render on, the decodes' overs are measured against the aim.
    static CodecCheckSettings aimed (CodecCheckSettings s, double limit)
    {
        s.limitDb = limit - kMarginDb - kAimUnderMarginDb;
        return s;
    }

    bool nearer (const std::vector<CodecFigures>& figures) const
    {
        return ! nearest || distanceFromLimit (figures, limitDb) < distanceFromLimit (nearest->figures, limitDb);
    }

    // The render after render `last`, checked as it is written by the codecs short of the margin.
    juce::String renderAgain (int last, Pass& pass)
    {
        lowerWhereOver (checks, last, *settings.limitDb, pass.rate, *limits);
        Pass next;
        const auto renderNext = [&] (CodecFeed& feed) { return render (next, { &input, &feed, &clipper }, &*limits); };
        const auto notYet = [this] (size_t i) { return ! checks.onTarget (i); };
        if (auto e = checks.check (last + 1, notYet, renderNext); e.isNotEmpty())
            return e;
        pass = std::move (next);
        return {};
    }

    // Where the renders ran out short of the margin: the last render, checked with every codec,
    // or the nearest before it where that was nearer and keeps to the limit (with
    // --codec-safe-best, wherever it was nearer); else an error.
    juce::String takeTheNearest (Pass& pass, CodecOutcome& outcome)
    {
        if (auto e = checks.checkTheRest (pass, outcome.passes); e.isNotEmpty())
            return e;
        const auto keep = [this] (const std::vector<CodecFigures>& figures) {
            return std::all_of (figures.begin(), figures.end(), [this] (auto& f) { return keepsToLimit (f, limitDb); });
        };
        if (! keep (checks.figures) && ! (nearest && keep (nearest->figures)) && ! asked.codecSafeBest)
            return "the decodes still go above " + levelText (limitDb, 1) + " dBTP after "
                   + juce::String (asked.codecSafeRenders) + (asked.codecSafeRenders == 1 ? " render (" : " renders (")
                   + decodesOverTheLimit (checks.figures, limitDb)
                   + "); nothing was written. A lower --true-peak or less drive leaves the codecs more room, "
                     "--codec-safe-renders allows more renders, and --codec-safe-best writes the nearest render anyway";
        if (nearest && ! nearer (checks.figures))
        {
            pass = std::move (nearest->pass);
            checks.figures = nearest->figures;
            checks.decodeFiles = nearest->decodeFiles;
            outcome.deepestDipDb = nearest->deepestDipDb;
        }
        return {};
    }
};
} // namespace

juce::String deliverForCodecs (const FileJob& file, const Job& job, juce::AudioFormatReader& reader,
                               ClipperProcessor& processor, Pass& pass, CodecOutcome& outcome,
                               const std::function<void (double)>& progress)
{
    CodecCheckSettings settings;
    // The file's own ceiling lowers this further, and sets the limit where no true peak does.
    settings.ceiling = job.render.truePeakDb ? (float) std::pow (10.0, *job.render.truePeakDb / 20.0) : 1.0f;
    settings.limitDb = job.render.truePeakDb;
    // A batch that renders files side by side has its cores busy already.
    settings.threads = job.run.rendersFilesAtOnce() ? 1 : (int) std::max (1u, std::thread::hardware_concurrency());
    if (job.render.decodes.wanted())
        settings.decodeFileFor = [&job, &file] (const Codec& codec)
        { return job.render.decodes.fileFor (file.output, codec); };
    const Renderer render = [&] (Pass& p, Measuring measuring, const LocalLimits* limits)
    { return runPass (file, job, reader, processor, p, progress, measuring, limits); };
    // The first render is checked as it is written, unless a search made it already.
    ClipperReplay clipper (file.output);
    Producer first = readingBack (pass);
    if (pass.temp == nullptr)
        first = [&] (CodecFeed& feed) {
            return render (pass, { nullptr, &feed, job.render.codecSafe ? &clipper : nullptr }, nullptr);
        };

    if (job.render.codecSafe)
        return CodecSafeDelivery (job.render, render, settings, clipper).run (pass, first, outcome);
    CodecFeed feed (job.render.codecs, settings);
    if (auto e = first (feed); e.isNotEmpty())
        return e;
    if (auto e = feed.finish (outcome.figures); e.isNotEmpty())
        return e;
    outcome.decodeFiles = feed.decodes();
    return {};
}

} // namespace vt::render
