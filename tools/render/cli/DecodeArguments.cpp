/*
 * Checks the folder given to --write-decodes and stores it in the job. The path of each output's
 * decode by each codec is worked out first and held against the job's own audio, and the job is
 * changed last, so a refusal leaves it as it was. Its files and codecs must be filled in before.
 */
#include "cli/DecodeArguments.h"

#include "cli/OutputFolder.h"

namespace vt::render
{

namespace
{
juce::String checkFolder (const std::string& folder, const Job& job, juce::File& dir)
{
    if (job.render.codecs.empty())
        return "--write-decodes goes with --codec-check or --codec-safe";
    return checkOutputFolder ("--write-decodes", "the decodes", folder, job, dir);
}
} // namespace

juce::String applyDecodeFolder (bool given, const std::string& folder, Job& job)
{
    if (! given)
        return {};
    juce::File dir;
    if (auto e = checkFolder (folder, job, dir); e.isNotEmpty())
        return e;
    DecodeFolder decodes { dir };
    std::vector<juce::File> written;
    for (const auto& f : job.run.files)
        for (const auto& codec : job.render.codecs)
            written.push_back (decodes.fileFor (f.output, codec));
    if (auto e = replacesAudioOfTheJob (job, written, "the decode", "--write-decodes"); e.isNotEmpty())
        return e;
    job.render.decodes = decodes;
    return {};
}

} // namespace vt::render
