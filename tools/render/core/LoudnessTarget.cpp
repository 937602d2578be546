#include "core/LoudnessTarget.h"
#include "Processor/presets/SetParameter.h"
#include "core/Numbers.h"

#include "files/AudioFiles.h"
#include "core/Summary.h"

#include <cmath>

namespace vt::render
{

namespace
{
// The second guess, from the input's loudness and one pass: clipping costs loudness that
// grows about as the square of the drive (a decibel more drive clips more peaks, and each of
// them deeper), so out = in + d - a d^2, with a from the pass. Not a number where that model
// cannot say (no loss measured, or the target beyond its reach).
double modelledDrive (double inLufs, double drive, double outLufs, double target)
{
    const double loss = inLufs + drive - outLufs;
    if (! (drive > 0.0 && loss > 0.0 && std::isfinite (inLufs)))
        return NAN;
    const double a = loss / (drive * drive);
    const double wanted = target - inLufs;
    const double root = 1.0 - 4.0 * a * wanted;
    return root >= 0.0 ? (1.0 - std::sqrt (root)) / (2.0 * a) : NAN;
}
} // namespace

namespace
{
// The drive that brings the output to the target loudness, found with as few passes as the
// material allows (usually two): the first guess takes a decibel of drive for a decibel of
// loudness from the input's loudness, the second follows the clipping's loss measured by the
// first, the next ones follow the secant through the last two passes, inside the bracket
// found so far.
class DriveSearch
{
public:
    DriveSearch (const FileJob& f, const Job& j, juce::AudioFormatReader& r, ClipperProcessor& p,
                 const std::function<void (double)>& onProgress)
        : file (f), job (j), reader (r), processor (p), progress (onProgress), target (*j.render.targetLufs)
    {
        const auto& range = processor.apvts.getParameter ("drive")->getNormalisableRange();
        lowest = range.start, highest = range.end, grid = range.interval;
    }

    juce::String search (Pass& best, double& chosen, int& passes)
    {
        // The input's loudness alone for the first guess; its other figures come with the first
        // pass, which measures the input beside the clipping, and go on to the passes after it.
        const auto inputLoudness = measureLoudness (reader, job.render.block);
        const double inLufs = inputLoudness ? *inputLoudness : NAN;
        double drive = setDrive (std::isfinite (inLufs) ? target - inLufs : lowest);
        // The input itself stands for drive 0 where the model cannot help.
        double prevDrive = lowest, prevLufs = inLufs;
        for (int step = 0; step < 10; ++step)
        {
            Pass pass;
            if (auto e = run (drive, pass, passes); e.isNotEmpty())
                return e;
            const double lufs = pass.out.integratedLufs;
            if (! std::isfinite (lufs))
                return file.input.getFullPathName() + " has no integrated loudness (silence, or shorter than 0.4 s)";
            tried.emplace_back (drive, lufs);
            if (best.temp == nullptr || std::fabs (lufs - target) < std::fabs (best.out.integratedLufs - target))
            {
                best = std::move (pass);
                chosen = drive;
            }
            if (std::fabs (lufs - target) <= kAim)
                return {};
            (lufs < target ? loDrive : hiDrive) = drive;
            if ((lufs < target && drive >= highest) || (lufs > target && drive <= lowest))
                break; // the drive's range does not reach the target

            const double next = nextGuess (step, inLufs, drive, lufs, prevDrive, prevLufs);
            prevDrive = drive, prevLufs = lufs;
            drive = setDrive (next);
            // A step already run: the next one towards the target, unless that was run too (the
            // target lies between two neighbouring steps, and the better of them is the answer).
            if (const double known = loudnessAt (drive); ! std::isnan (known))
            {
                drive = setDrive (drive + (known < target ? grid : -grid));
                if (! std::isnan (loudnessAt (drive)))
                    break;
            }
        }
        if (best.temp != nullptr && std::fabs (best.out.integratedLufs - target) <= kWithin)
            return {};
        return whatTheFileReaches (passes);
    }

private:
    static constexpr double kWithin = 0.1, kAim = 0.08;
    const FileJob& file;
    const Job& job;
    juce::AudioFormatReader& reader;
    ClipperProcessor& processor;
    const std::function<void (double)>& progress;
    const double target;
    double lowest = 0, highest = 0, grid = 0;
    double loDrive = NAN, hiDrive = NAN; // the bracket found so far
    std::vector<std::pair<double, double>> tried; // drive, loudness
    std::optional<LoudnessFigures> input;

    // The drive moves in the parameter's steps: each guess becomes the step it falls on, the
    // drive the pass really uses and the summary reports.
    double setDrive (double wanted)
    {
        vt::presets::setParameter (processor.apvts, "drive", (float) juce::jlimit (lowest, highest, wanted));
        // The step as a plain decimal (7.3, not the float's 7.30000019), which set again
        // gives the same step.
        return std::round ((double) processor.apvts.getRawParameterValue ("drive")->load() * 1.0e6) / 1.0e6;
    }

    double loudnessAt (double drive) const
    {
        for (const auto& [d, lufs] : tried)
            if (std::fabs (d - drive) < grid / 2.0)
                return lufs;
        return NAN;
    }

    juce::String run (double drive, Pass& pass, int& passes)
    {
        setDrive (drive);
        const int number = passes++;
        const auto passProgress = [&] (double f)
        {
            if (progress)
                progress (std::min (0.99, (number + f) / (number + 2.0)));
        };
        auto error = runPass (file, job, reader, processor, pass, passProgress, { input ? &*input : nullptr });
        if (error.isEmpty() && ! input)
            input = pass.in;
        return error;
    }

    // The loss model after the first pass, the secant through the last two after that, kept
    // inside the bracket.
    double nextGuess (int step, double inLufs, double drive, double lufs, double prevDrive, double prevLufs) const
    {
        double next = step == 0 ? modelledDrive (inLufs, drive, lufs, target) : NAN;
        if (std::isnan (next))
            next = std::isfinite (prevLufs) && std::fabs (lufs - prevLufs) > 1e-6
                       ? drive + (target - lufs) * (drive - prevDrive) / (lufs - prevLufs)
                       : drive + (target - lufs);
        const double low = std::isnan (loDrive) ? lowest : loDrive, high = std::isnan (hiDrive) ? highest : hiDrive;
        if (! (next > low && next < high))
            next = ! std::isnan (loDrive) && ! std::isnan (hiDrive) ? (loDrive + hiDrive) / 2.0
                                                                    : juce::jlimit (low, high, next);
        return next;
    }

    // Says what the file can reach, from the two ends of the drive's range (a pass that went
    // there already says it).
    juce::String whatTheFileReaches (int& passes)
    {
        for (const double end : { lowest, highest })
            if (std::isnan (loudnessAt (end)))
            {
                Pass pass;
                if (auto e = run (end, pass, passes); e.isNotEmpty())
                    return e;
                tried.emplace_back (end, pass.out.integratedLufs);
            }
        const auto ceiling = processor.apvts.getRawParameterValue ("ceiling")->load();
        return "cannot reach " + levelText (target) + " LUFS: this file reaches " + levelText (loudnessAt (lowest))
               + " ... " + levelText (loudnessAt (highest)) + " LUFS with drive "
               + vt::presets::plainNumber ((float) lowest) + " ... " + vt::presets::plainNumber ((float) highest)
               + " dB at ceiling " + juce::String (ceiling, 1) + " dB; nothing was written";
    }
};
} // namespace

juce::String searchDrive (const FileJob& file, const Job& job, juce::AudioFormatReader& reader,
                          ClipperProcessor& processor, Pass& best, double& chosen, int& passes,
                          const std::function<void (double)>& progress)
{
    passes = 0;
    return DriveSearch (file, job, reader, processor, progress).search (best, chosen, passes);
}
} // namespace vt::render
