#pragma once

#include "files/AudioFiles.h"

#include <juce_core/juce_core.h>

#include <set>
#include <utility>

namespace vt::render
{

// Files by path and by identity on disk (links, "..", a case-insensitive mount): what a file
// the tool writes beside its output must never replace.
class FileSet
{
public:
    void add (const juce::File& f)
    {
        paths.insert (f.getFullPathName());
        if (const auto id = identityOf (f))
            ids.insert ({ id->device, id->inode });
    }
    bool holds (const juce::File& f) const
    {
        if (paths.count (f.getFullPathName()) > 0)
            return true;
        const auto id = identityOf (f);
        return id && ids.count ({ id->device, id->inode }) > 0;
    }

private:
    std::set<juce::String> paths;
    std::set<std::pair<dev_t, ino_t>> ids;
};

} // namespace vt::render
