/*
 * Holds the checks shared by the options that write extra files beside the output. The caller
 * first has the folder checked, then works out the paths it would write there, then has those
 * compared with the job's audio. Both steps answer with a message, empty for success.
 */
#include "cli/OutputFolder.h"

#include "files/FileSet.h"

namespace vt::render
{

juce::String checkOutputFolder (const juce::String& option, const juce::String& what, const std::string& folder,
                                const Job& job, juce::File& dir)
{
    if (folder.empty())
        return option + " needs a folder";
    if (folder == "-")
        return what + " cannot go to standard output: give " + option + " a folder";
    if (job.run.outputToPipe)
        return option + " names " + what + " after the output: give the output a file name, not -";
    // An absolute path replaces the working directory here, a relative one is taken from it. dir
    // is set from this point on, even if a later check fails.
    dir = juce::File::getCurrentWorkingDirectory().getChildFile (folder);
    if (dir.existsAsFile())
        return option + " " + dir.getFullPathName() + " is a file, not a folder";
    if (! dir.isDirectory())
        return "cannot write " + what + " into " + dir.getFullPathName() + ": no such folder";
    if (! dir.hasWriteAccess())
        return "cannot write " + what + " into " + dir.getFullPathName() + ": permission denied";
    return {};
}

juce::String replacesAudioOfTheJob (const Job& job, const std::vector<juce::File>& written, const juce::String& what,
                                    const juce::String& option)
{
    // The set spans all the job's files, so a path made for one file is also refused when it meets
    // another's input or output.
    FileSet audio;
    for (const auto& f : job.run.files)
        audio.add (f.input), audio.add (f.output);
    for (const auto& file : written)
        if (audio.holds (file))
            return what + " " + file.getFullPathName() + " would replace an audio file the job reads or writes; choose "
                   + "another " + option + " folder";
    return {};
}

} // namespace vt::render
