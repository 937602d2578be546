/*
 * Turns the two platform options into job settings. The list of names is looked up in the platform
 * table and the matches are copied into the job; the folder option then relies on that list, so it
 * has to be applied second. Both return an empty string for success or when the option was not
 * given, and a message otherwise.
 */
#include "cli/PlatformArguments.h"

#include "cli/OutputFolder.h"
#include "platforms/PlatformPlayback.h"
#include "vt/platform/PlatformTable.h"

namespace vt::render
{

namespace
{
juce::String knownNames (const vt::platform::PlatformTable& table)
{
    juce::StringArray names;
    for (const auto& p : table.platforms())
        names.add (platformFileName (p.name));
    return names.joinIntoString (", ");
}

const vt::platform::Platform* findPlatform (const vt::platform::PlatformTable& table, const juce::String& name)
{
    // The table's own lookup goes first, so the file-name form is tried only for a name it does
    // not know.
    if (const auto* p = table.find (name))
        return p;
    // Only the typed name is lowered, so the match relies on platformFileName giving lower case.
    for (const auto& p : table.platforms())
        if (platformFileName (p.name) == name.toLowerCase())
            return &p;
    return nullptr;
}
} // namespace

juce::String applyPlatforms (bool given, const std::string& list, Job& job)
{
    if (! given)
        return {};
    const auto table = vt::platform::PlatformTable::load (vt::platform::PlatformTable::userTableFile());
    // A delivery is judged on the numbers the user wrote down, or on none.
    if (table.userError().isNotEmpty())
        return "the platform table " + table.userError().upToLastOccurrenceOf (":", false, false)
               + ": mend it or move it away";
    // The blanks around names are trimmed before the test for empty ones, so "a, b" passes while
    // "a,,b" is refused.
    auto names = juce::StringArray::fromTokens (juce::String (list), ",", "");
    names.trim();
    if (names.isEmpty() || names.contains (""))
        return "--platforms takes all or a comma-separated list of " + knownNames (table);
    // Names are added one by one below, so an earlier list must not stay in front of them.
    job.render.platforms.clear();
    for (const auto& name : names)
    {
        // "all" may stand anywhere and replaces the names gathered so far, but an unknown name
        // before it is still reported first.
        if (name.trim() == "all")
        {
            job.render.platforms = table.platforms();
            return {};
        }
        const auto* p = findPlatform (table, name.trim());
        if (p == nullptr)
            return "no platform " + name.trim() + " (the platforms: all, " + knownNames (table) + ")";
        // The pointer leads into the local table, which ends with this function, so the platform
        // itself is stored.
        job.render.platforms.push_back (*p);
    }
    return {};
}

juce::String applyPlatformFolder (bool given, const std::string& folder, Job& job)
{
    if (! given)
        return {};
    if (job.render.platforms.empty())
        return "--write-platforms goes with --platforms";
    juce::File dir;
    if (auto e = checkOutputFolder ("--write-platforms", "the playbacks", folder, job, dir); e.isNotEmpty())
        return e;
    PlatformFolder playbacks { dir };
    std::vector<juce::File> written;
    // Two paths per file and platform, one for the master and one for the mix: 2 files on 3
    // platforms give 12 to check.
    for (const auto& f : job.run.files)
        for (const auto& p : job.render.platforms)
            for (const bool mix : { false, true })
                written.push_back (playbacks.fileFor (f.output, p.name, mix));
    if (auto e = replacesAudioOfTheJob (job, written, "the playback", "--write-platforms"); e.isNotEmpty())
        return e;
    // Set last, so a refused folder leaves the job's playback setting untouched.
    job.render.platformPlaybacks = playbacks;
    return {};
}

} // namespace vt::render
