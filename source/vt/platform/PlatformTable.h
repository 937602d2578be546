#pragma once

#include "vt/platform/Platform.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace vt::platform
{

// The platforms, in their table's text (resources/platforms.txt says how it is written): the
// built-in table, with a user's own table adding entries or replacing those of the same name.
class PlatformTable
{
public:
    // Reads a table's text; on a fault, nothing is read and `error` says where and why.
    static std::optional<std::vector<Platform>> parse (const juce::String& text, juce::String& error);

    // The built-in table with the user's file over it (`userFile`: none when it does not
    // exist). A damaged user file leaves the built-in table as it is, and userError() says why.
    static PlatformTable load (const juce::File& userFile);
    // The user's table where it is kept: platforms.txt beside the window-size file.
    static juce::File userTableFile();

    const std::vector<Platform>& platforms() const noexcept { return entries; }
    // The entry of this name (case ignored), or null.
    const Platform* find (const juce::String& name) const noexcept;
    // Why the user's table was refused; empty where it was read or there is none.
    const juce::String& userError() const noexcept { return refused; }

    explicit PlatformTable (std::vector<Platform> platforms) : entries (std::move (platforms)) { }

private:
    std::vector<Platform> entries;
    juce::String refused;
};

} // namespace vt::platform
