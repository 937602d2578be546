#include "cli/DecodeArguments.h"

#include "files/FileSet.h"

namespace vt::render
{

namespace
{
juce::String checkFolder (const std::string& folder, const Job& job, juce::File& dir)
{
    if (job.codecs.empty())
        return "--write-decodes goes with --codec-check or --codec-safe";
    if (folder.empty())
        return "--write-decodes needs a folder";
    if (folder == "-")
        return "the decodes cannot go to standard output: give --write-decodes a folder";
    if (job.outputToPipe)
        return "--write-decodes names the decodes after the output: give the output a file name, not -";
    dir = juce::File::getCurrentWorkingDirectory().getChildFile (folder);
    if (dir.existsAsFile())
        return "--write-decodes " + dir.getFullPathName() + " is a file, not a folder";
    if (! dir.isDirectory())
        return "cannot write the decodes into " + dir.getFullPathName() + ": no such folder";
    if (! dir.hasWriteAccess())
        return "cannot write the decodes into " + dir.getFullPathName() + ": permission denied";
    return {};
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
    FileSet audio; // no decode may replace one of these
    for (const auto& f : job.files)
        audio.add (f.input), audio.add (f.output);
    for (const auto& f : job.files)
        for (const auto& codec : job.codecs)
            if (const auto decode = decodes.fileFor (f.output, codec); audio.holds (decode))
                return "the decode " + decode.getFullPathName()
                       + " would replace an audio file the job reads or writes; choose another --write-decodes folder";
    job.decodes = decodes;
    return {};
}

} // namespace vt::render
