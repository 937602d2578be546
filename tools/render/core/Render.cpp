/*
 * Takes one input file to its finished output and fills in the summary. The settings and buses go
 * into the processor before a pass prepares the engine, and the passes write to a temporary file
 * that replaces the output only as the last step. Which passes run depends on the job: a loudness
 * target searches for the drive, codecs make renders of their own, and a job with neither takes a
 * single pass. Errors travel back as text, empty for success, and renderGuarded turns standard
 * exceptions into the same form.
 */
#include "core/Render.h"
#include "Processor/presets/SetParameter.h"
#include "Processor/presets/SettingText.h"

#include "files/AudioFiles.h"
#include "core/CodecDelivery.h"
#include "core/LoudnessTarget.h"
#include "core/Pass.h"
#include "core/PassPicture.h"
#include "core/Platforms.h"
#include "tools/DemoSignal.h"

#include <cmath>
#include <new>

namespace vt::render
{

namespace
{
// The settings first, so that preparation starts the ramps from them; the buses as the file's.
void prepareProcessor (const RenderSettings& asked, ClipperProcessor& processor, int channels)
{
    // The preset goes first, so that a setting given singly overrides the preset's value for it.
    if (asked.presetState != nullptr)
        processor.applySound (*asked.presetState, asked.presetName);
    for (const auto& s : asked.settings)
        if (! vt::presets::isStereoSetting (s.id))
            vt::presets::setParameter (processor.apvts, s.id, s.value);
    // The present choices are read after the preset has been applied, so they already include what
    // it changed.
    processor.setStereoChoices (vt::presets::stereoChoicesOf (asked.settings, processor.stereoChoices()));
    // Input and output get the same channel set, mono for one channel and stereo for two, so the
    // file keeps its channel count.
    const auto set = juce::AudioChannelSet::canonicalChannelSet (channels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor.setBusesLayout (layout);
}

// What the passes found, as the reports give it.
void summarise (Summary& summary, const FileJob& file, const RenderSettings& asked,
                const juce::AudioFormatReader& reader, const ClipperProcessor& processor, const Pass& pass,
                const CodecOutcome& codecs, double drive, int passes, double seconds)
{
    summary.sampleRate = reader.sampleRate;
    summary.channels = (int) reader.numChannels;
    summary.samples = reader.lengthInSamples;
    // Kept beside the input's rate because a conversion makes them differ: the sample count above
    // belongs to the input's, positions in the decodes to this one.
    summary.writtenRate = pass.rate;
    summary.flac = isFlacOutput (file.output);
    summary.deliveredCeiling = pass.deliveredCeiling;
    summary.deliveredCeilingReductionDb = pass.deliveredCeilingDb;
    summary.in = pass.in;
    summary.out = pass.out;
    summary.maxReductionDb = pass.maxGr;
    std::copy (std::begin (pass.maxGroup), std::end (pass.maxGroup), summary.maxGroupReductionDb);
    summary.latency = pass.latency;
    summary.oversampling = asked.oversampling;
    summary.bits = asked.writtenBits();
    summary.dither = asked.dithered();
    summary.cleanCeiling = processor.holdsCeilingWithGain();
    summary.ceilingMaxReductionDb = pass.ceilingDb;
    summary.repairedInputSamples = (juce::int64) pass.repaired;
    // NAN stands for "not asked for" in this field and in the target's two below, so readers test
    // them with isfinite. A limit the pass took from the preset's own ceiling is not entered here.
    summary.truePeakLimitDb = asked.truePeakDb ? *asked.truePeakDb : NAN;
    summary.limiterMaxReductionDb = pass.limiterDb;
    summary.targetLufs = asked.targetLufs ? *asked.targetLufs : NAN;
    summary.chosenDriveDb = asked.targetLufs ? drive : NAN;
    summary.targetPasses = asked.targetLufs ? passes : 0;
    summary.codecs = codecs.figures;
    summary.codecSafePasses = codecs.passes;
    summary.codecSafeCostLu = codecs.loudnessCostLu;
    summary.codecSafeDeepestDipDb = codecs.deepestDipDb;
    summary.codecSafeDecodes = codecs.decodes;
    summary.codecSafeSettled = codecs.settled;
    // Emptied first, so a summary used before does not keep the paths of an earlier render.
    summary.decodes.clear();
    for (const auto& d : codecs.decodeFiles)
        summary.decodes.push_back (d->destination());
    // Seconds of audio for each second of work: 180 s rendered in 6 s gives 30. Where no time was
    // measured it stays 0 instead of dividing by zero.
    summary.speed = seconds > 0.0 ? ((double) summary.samples / reader.sampleRate) / seconds : 0.0;
}
} // namespace

juce::String render (const FileJob& file, const Job& job, ClipperProcessor& processor, Summary& summary,
                     const std::function<void (double)>& progress)
{
    // Checked before anything is opened: the result replaces the output at the end, which would
    // cost the user the input if they were one file.
    if (isSameFile (file.input, file.output) || file.output.isDirectory())
        return "the output must be a new file, not "
               + (file.output.isDirectory() ? juce::String ("a folder") : "the input");

    juce::String unreadable;
    auto reader = openInput (file.input, unreadable);
    if (reader == nullptr)
        return unreadable;
    prepareProcessor (job.render, processor, (int) reader->numChannels);

    if (! file.output.getParentDirectory().isDirectory())
        return "cannot write " + file.output.getFullPathName() + ": no such folder";

    // The clock starts after the file is open and the processor set up, and it is read before the
    // picture and the playbacks, so the speed covers the passes and the codec work alone.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    Pass pass;
    // Read after the preset and the settings are in, so this is the drive the render starts from;
    // the search is handed it, along with the pass count, to report its choice.
    double drive = processor.apvts.getRawParameterValue ("drive")->load();
    int passes = 1;
    // With codecs, the render is theirs to make: they check it as it is written.
    const bool forCodecs = ! job.render.codecs.empty();
    // The target comes first: with both a target and codecs, the search runs here and the codec
    // renders follow with the drive it chose. With codecs alone nothing is rendered yet, and the
    // empty string lets the code go on to them.
    const auto error = job.render.targetLufs
                           ? searchDrive (file, job, *reader, processor, pass, drive, passes, progress)
                       : forCodecs ? juce::String()
                                   : runPass (file, job, *reader, processor, pass, progress);
    if (error.isNotEmpty())
        return error;
    CodecOutcome codecs;
    if (forCodecs)
    {
        if (job.render.targetLufs)
            vt::presets::setParameter (processor.apvts, "drive",
                                       (float) drive); // the search's choice, for the renders that follow
        if (auto e = deliverForCodecs (file, job, *reader, processor, pass, codecs, progress); e.isNotEmpty())
            return e;
    }
    const double seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    // Has to come before the picture and the platforms, since both read their figures from the
    // summary.
    summarise (summary, file, job.render, *reader, processor, pass, codecs, drive, passes, seconds);

    // The picture first: where it cannot be written, the audio is not moved into place either.
    if (job.render.plot.wanted())
    {
        if (auto e = writeRenderPicture (file, job, summary, pass, processor); e.isNotEmpty())
            return e;
        summary.plot = job.render.plot.fileFor (file.output);
    }
    std::vector<std::shared_ptr<DecodeFile>> playbacks;
    // The audio is still in its temporary file at this point, so that is what the platforms are
    // given to play.
    if (! job.render.platforms.empty())
        if (auto e = playOnPlatforms (file, job, pass.temp->getFile(), summary, playbacks); e.isNotEmpty())
            return e;
    // The decodes and the playbacks too: they are the written file's, so they go only where it goes.
    for (const auto* kept : { &codecs.decodeFiles, &playbacks })
        for (const auto& d : *kept)
            if (auto e = d->keep(); e.isNotEmpty())
                return e;
    // The last step that can fail. A return before it leaves a file already at the output's path
    // as it was, and the temporary one is deleted along with the pass.
    if (! pass.temp->overwriteTargetFileWithTemporary())
        return "cannot move the result into " + file.output.getFullPathName();
    return {};
}

juce::String renderGuarded (const FileJob& file, const Job& job, ClipperProcessor& processor, Summary& summary,
                            const std::function<void (double)>& progress)
{
    // Unwinding destroys the pass and its temporary file before the message is made. bad_alloc is
    // itself a std::exception, so its handler must stay first or the general one would take it.
    try
    {
        return render (file, job, processor, summary, progress);
    }
    catch (const std::bad_alloc&)
    {
        return "out of memory while rendering " + file.input.getFullPathName();
    }
    catch (const std::exception& e)
    {
        return "rendering " + file.input.getFullPathName() + " failed: " + e.what();
    }
}

juce::String writeDemo (const juce::File& file, bool song)
{
    // The 48000.0 passed to either generator is repeated for the writer, so change them together.
    return writeAudioFile (file, song ? vt::makeSongDemo (48000.0, 8.0) : vt::makeDemoSignal (48000.0, 6.0), 48000.0,
                           24);
}

} // namespace vt::render
