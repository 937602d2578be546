#pragma once

#include <juce_core/juce_core.h>

namespace vt::render
{

// A platform's name in a file name and on the command line: "Spotify Loud" -> "spotify-loud".
inline juce::String platformFileName (const juce::String& platform)
{
    juce::String name;
    for (auto c : platform.toLowerCase())
        name << (juce::CharacterFunctions::isLetterOrDigit (c) ? juce::String::charToString (c) : juce::String ("-"));
    while (name.contains ("--"))
        name = name.replace ("--", "-");
    return name.trimCharactersAtStart ("-").trimCharactersAtEnd ("-");
}

} // namespace vt::render
