/*
 * Turns a finished pass and its summary into the words and marks of a picture, then has the
 * picture written. writeRenderPicture gathers one PictureFacts: the title, the settings line, the
 * figure lines and the spans where a codec's decode goes over. The curves come separately, from
 * the tracks the pass filled while it ran, so a plot has to be wanted before the pass starts.
 * Errors come back as text, and an empty string means there was none.
 */
#include "core/PassPicture.h"
#include "core/Numbers.h"

#include "picture/Picture.h"

namespace vt::render
{

namespace
{
juce::String nameOf (const juce::File& f, bool pipe)
{
    return pipe ? juce::String ("standard stream") : f.getFileName();
}

// The settings given on the command line, as the plug-in shows them, and the options that
// change the render.
juce::String settingsText (const RenderSettings& asked, ClipperProcessor& processor)
{
    juce::StringArray words;
    // Stereo settings are asked about first, since they have their own wording and are not looked
    // up among the parameters. An id that is neither kind adds no words. A parameter's plain value
    // is brought to 0..1 before getText, which expects it normalised.
    for (const auto& s : asked.settings)
        if (vt::presets::isStereoSetting (s.id))
            words.add (vt::presets::stereoSettingText (s));
        else if (auto* p = processor.apvts.getParameter (s.id))
            words.add (p->getName (32) + " " + p->getText (p->convertTo0to1 (s.value), 32)
                       + (p->getLabel().isEmpty() ? "" : " " + p->getLabel()));
    // An oversampling of 4 goes unsaid here, as 24 written bits do below, so a line that names
    // neither stands for those values.
    if (asked.oversampling != 4)
        words.add ("--oversampling " + juce::String (asked.oversampling));
    if (asked.cleanCeiling)
        words.add ("--clean-ceiling");
    if (asked.targetLufs)
        words.add ("--target-lufs " + vt::presets::plainNumber ((float) *asked.targetLufs));
    if (asked.truePeakDb)
        words.add ("--true-peak " + vt::presets::plainNumber ((float) *asked.truePeakDb));
    if (asked.rate)
        words.add ("--rate " + juce::String (*asked.rate, 0));
    // Float output is tested first, so it reads as its own option and not as a number of bits.
    if (asked.writtenBits() != 24)
        words.add (asked.floatOutput ? juce::String ("--float") : "--bits " + juce::String (asked.bits));
    if (! asked.codecs.empty())
    {
        juce::StringArray names;
        for (const auto& c : asked.codecs)
            names.add (c.name);
        words.add ((asked.codecSafe ? "--codec-safe " : "--codec-check ") + names.joinIntoString (","));
    }
    return words.isEmpty() ? juce::String ("the plug-in's defaults") : words.joinIntoString ("   ");
}

juce::StringArray figureLines (const Summary& s, bool multiband)
{
    // One figure before and after the render: -18.3 and -14 in LUFS at one decimal, named
    // "Loudness", read "Loudness -18.3 -> -14.0 LUFS".
    auto inOut = [] (const char* what, double in, double out, const char* unit, int decimals)
    { return juce::String (what) + " " + levelText (in, decimals) + " -> " + levelText (out, decimals) + " " + unit; };
    juce::StringArray lines;
    lines.add (inOut ("Loudness", s.in.integratedLufs, s.out.integratedLufs, "LUFS", 1) + "      "
               + inOut ("LRA", s.in.rangeLu, s.out.rangeLu, "LU", 1) + "      "
               + inOut ("True peak", s.in.truePeakDb, s.out.truePeakDb, "dBTP", 2) + "      "
               + inOut ("Sample peak", s.in.samplePeakDb, s.out.samplePeakDb, "dBFS", 2));
    juce::StringArray more;
    // The sum is a juce::String, so the band figures below are appended to this same text before
    // it joins the line.
    auto reduction = "Largest reduction " + juce::String (s.maxReductionDb, 1) + " dB";
    if (multiband) // as the summary says it: the clip curve's, then each band group's
        reduction << " (clip curve), low " << juce::String (s.maxGroupReductionDb[0], 1) << ", mid "
                  << juce::String (s.maxGroupReductionDb[1], 1) << ", high "
                  << juce::String (s.maxGroupReductionDb[2], 1) << " dB";
    more.add (reduction);
    // The summary holds NAN where no target was asked for, so being finite is the test for having
    // one. The chosen drive is set under the same condition and needs no test of its own. The
    // true-peak limit below works the same way.
    if (std::isfinite (s.targetLufs))
        more.add ("Target " + juce::String (s.targetLufs, 1) + " LUFS (drive " + juce::String (s.chosenDriveDb, 1)
                  + " dB)");
    if (std::isfinite (s.truePeakLimitDb))
        more.add ("True-peak limit " + juce::String (s.truePeakLimitDb, 1) + " dBTP");
    // A count of zero leaves the entry out. Where the renders ended without settling, the line
    // says so beside the cost, so that the figure is not read as a final one.
    if (s.codecSafePasses > 0)
        more.add ("Codec-safe cost " + juce::String (s.codecSafeCostLu, 2) + " LU in "
                  + juce::String (s.codecSafePasses) + " renders" + (s.codecSafeSettled ? "" : ", NOT SETTLED"));
    lines.add (more.joinIntoString ("      "));
    return lines;
}
} // namespace

juce::String writeRenderPicture (const FileJob& file, const Job& job, const Summary& summary, const Pass& pass,
                                 ClipperProcessor& processor)
{
    // Without tracks there is nothing to draw, which counts as success and not as an error.
    if (pass.picture == nullptr)
        return {};
    PictureFacts facts;
    facts.title = nameOf (file.input, job.run.inputFromPipe) + "  ->  " + nameOf (file.output, job.run.outputToPipe);
    facts.settings = settingsText (job.render, processor);
    // The sample count is the input's, so it is divided by the input's rate and not by the written
    // file's.
    facts.seconds = (double) summary.samples / summary.sampleRate;
    // The summary keeps this ceiling linear, while the picture wants decibels: 1.0 is 0 dB.
    facts.ceilingDb = levelDb (summary.deliveredCeiling);
    facts.truePeakLimitDb = job.render.truePeakDb;
    facts.targetLufs = job.render.targetLufs;
    facts.inLufs = summary.in.integratedLufs;
    facts.outLufs = summary.out.integratedLufs;
    // The parameter's raw value is a float, so anything above 0.5 counts as on. The figure lines
    // get the same answer, which keeps them in step with the rest of the picture.
    facts.multiband = processor.apvts.getRawParameterValue ("mode")->load() > 0.5f;
    facts.figures = figureLines (summary, facts.multiband);
    for (const auto& c : summary.codecs)
    {
        // Codec-safe delivery measures its decodes against an aim a little under the limit; the
        // picture marks only where a decode goes over the limit itself.
        PictureFacts::CodecOvers overs { c.codec, {} };
        // With a limit of -1 dBTP, a decode listed at -1.05 is passed over and one at -0.9 is
        // marked; with no limit given, each listed one is marked. Positions count samples at the
        // written rate: after a conversion from 96 to 48 kHz, sample 96000 lies at 2 s, where the
        // input's rate would put it at 1 s.
        for (const auto& o : c.overs)
            if (! job.render.truePeakDb || o.truePeakDb > *job.render.truePeakDb)
                overs.spans.emplace_back ((double) o.start / summary.writtenRate, (double) o.end / summary.writtenRate);
        // Added even when no span is left.
        facts.codecs.push_back (std::move (overs));
    }
    const auto target = job.render.plot.fileFor (file.output);
    // Files of a batch render side by side: another may have just made the folder.
    target.getParentDirectory().createDirectory();
    // Whether the folder is there decides, not what createDirectory returned, so losing the race
    // to another render is no error.
    if (! target.getParentDirectory().isDirectory())
        return "cannot make the folder " + target.getParentDirectory().getFullPathName() + " for the picture";
    return writePicture (*pass.picture, facts, job.render.plot.width, job.render.plot.height, target);
}

} // namespace vt::render
