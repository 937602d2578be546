/*
 * Turns the text of platform tables into Platform entries and lays a user's table over the
 * built-in one. parse() goes line by line: a [name] opens an entry, and each key = value goes
 * through readSetting() into the entry opened last. The readers return an empty string on success
 * or the reason for a refusal, to which parse() adds the line number. The first fault ends the
 * parse and drops all it had read. load() parses both texts and merges them by name, case ignored.
 */
#include "vt/platform/PlatformTable.h"

#include "BinaryData.h"
#include "vt/codec/PreviewCodecs.h"
#include "vt/scaled/ScaledEditor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vt::platform
{

namespace
{
// A number written whole ("-14", "-1.5"), nothing before or after it.
std::optional<double> number (const juce::String& text)
{
    const auto s = text.trim().toStdString();
    if (s.empty())
        return {};
    char* end = nullptr;
    const double v = std::strtod (s.c_str(), &end);
    // strtod stops at the first character it can't use, so "-14 LUFS" leaves end short of the
    // text's end and is refused. It also accepts "inf" and "nan", which the finite check turns
    // away.
    if (end != s.c_str() + s.size() || ! std::isfinite (v))
        return {};
    return v;
}

// Compares the words with their case, and writes to the entry only once the whole value has
// passed: "to-true-peak -1" sets both the mode and a peak of -1, while "to-true-peak 1" is refused
// and changes nothing.
juce::String readTurnUp (const juce::String& value, Platform& p)
{
    const auto words = juce::StringArray::fromTokens (value, " \t", "");
    if (words.size() == 1 && words[0] == "never")
        p.turnUp = Platform::TurnUp::never;
    else if (words.size() == 1 && words[0] == "always")
        p.turnUp = Platform::TurnUp::always;
    else if (words.size() == 2 && words[0] == "to-true-peak" && number (words[1]).has_value()
             && *number (words[1]) <= 0.0)
    {
        p.turnUp = Platform::TurnUp::toTruePeak;
        p.turnUpPeakDb = *number (words[1]);
    }
    else
        return "turn-up is never, always or to-true-peak and a true peak of 0 dBTP or less";
    return {};
}

juce::String readLimiter (const juce::String& value, Platform& p)
{
    const auto words = juce::StringArray::fromTokens (value, " \t", "");
    if (words.size() == 3)
    {
        // In the order threshold, attack, release: "-1 5 100" is -1 dBFS, 5 ms and 100 ms. The
        // limiter is set only if all three are in range, so there is never a half-filled one.
        const auto threshold = number (words[0]), attack = number (words[1]), release = number (words[2]);
        if (threshold && attack && release && *threshold <= 0.0 && *attack > 0.0 && *attack <= 100.0 && *release > 0.0
            && *release <= 10000.0)
        {
            p.limiter = Platform::Limiter { *threshold, *attack, *release };
            return {};
        }
    }
    return "limiter is a threshold of 0 dBFS or less, an attack (up to 100 ms) and a release (up to 10 s)";
}

juce::String readCodec (const juce::String& value, Platform& p)
{
    // Leaves the codec's name empty, which is how an entry says it has none.
    if (value == "none")
        return {};
    if (vt::codec::previewCodecIndex (value) < 0)
    {
        juce::StringArray names;
        for (const auto& c : vt::codec::previewCodecs())
            names.add (c.name);
        return "codec is none or one of " + names.joinIntoString (", ") + " (got '" + value + "')";
    }
    p.codec = value;
    return {};
}

// One "key = value" line into the entry; empty on success, else why not.
juce::String readSetting (const juce::String& key, const juce::String& value, Platform& p, juce::StringArray& seen)
{
    // Looks only at the current entry's keys, since parse() clears the list at each [name].
    if (seen.contains (key))
        return key + " is given twice";
    seen.add (key);
    if (key == "target")
    {
        const auto v = number (value);
        if (! v || *v < -60.0 || *v > 0.0)
            return "target is a loudness from -60 to 0 LUFS (got '" + value + "')";
        p.targetLufs = *v;
        return {};
    }
    if (key == "turn-up")
        return readTurnUp (value, p);
    if (key == "limiter")
        return readLimiter (value, p);
    if (key == "codec")
        return readCodec (value, p);
    if (key == "source")
        p.source = value;
    else if (key == "checked")
        p.checked = value;
    else if (key == "note")
        p.note = value;
    else
        return "no such setting: " + key
               + " (the settings are target, turn-up, limiter, codec, source, checked and note)";
    return {};
}

// What every entry must have.
juce::String whatIsMissing (const juce::StringArray& seen)
{
    // limiter and note may be left out. A codec may not: an entry without one has to say "codec =
    // none". Only the key counts here, so "source =" with nothing after it passes.
    for (const auto* key : { "target", "turn-up", "codec", "source", "checked" })
        if (! seen.contains (key))
            return juce::String ("it gives no ") + key;
    return {};
}
} // namespace

std::optional<std::vector<Platform>> PlatformTable::parse (const juce::String& text, juce::String& error)
{
    std::vector<Platform> read;
    juce::StringArray seen;
    int entryLine = 0;
    // An entry is known to be complete only when the next one starts or the text ends, so this
    // runs at both points. Before the first [name] there is nothing to check.
    auto finish = [&]() -> bool
    {
        if (read.empty())
            return true;
        if (const auto missing = whatIsMissing (seen); missing.isNotEmpty())
        {
            error = "line " + juce::String (entryLine) + ": the entry [" + read.back().name
                    + "] is not whole: " + missing;
            return false;
        }
        return true;
    };

    const auto lines = juce::StringArray::fromLines (text);
    for (int i = 0; i < lines.size(); ++i)
    {
        const auto line = lines[i].trim();
        const auto where = "line " + juce::String (i + 1) + ": ";
        if (line.isEmpty() || line.startsWithChar ('#'))
            continue;
        if (line.startsWithChar ('[') && line.endsWithChar (']'))
        {
            // Has to come before the new entry is added and the keys are cleared, as it reads both
            // for the entry that ends here. It has already set the error.
            if (! finish())
                return {};
            const auto name = line.substring (1, line.length() - 1).trim();
            // The comma sets the error first and then makes std::nullopt the value returned.
            if (name.isEmpty())
                return error = where + "an entry needs a name", std::nullopt;
            for (const auto& p : read)
                if (p.name.equalsIgnoreCase (name))
                    return error = where + "[" + name + "] is given twice", std::nullopt;
            read.push_back ({});
            read.back().name = name;
            seen.clear();
            entryLine = i + 1;
            continue;
        }
        if (read.empty())
            return error = where + "a setting before the first [name]", std::nullopt;
        if (! line.containsChar ('='))
            return error = where + "not a setting (key = value) nor an entry ([name]): " + line, std::nullopt;
        // Splits at the first equals sign only, so a value may hold more of them: "note = a=b"
        // gives the key "note" and the value "a=b".
        const auto key = line.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto value = line.fromFirstOccurrenceOf ("=", false, false).trim();
        if (const auto why = readSetting (key, value, read.back(), seen); why.isNotEmpty())
            return error = where + why, std::nullopt;
    }
    if (! finish())
        return {};
    return read;
}

PlatformTable PlatformTable::load (const juce::File& userFile)
{
    juce::String error;
    auto builtIn = parse (juce::String::createStringFromData (BinaryData::platforms_txt, BinaryData::platforms_txtSize),
                          error);
    jassert (builtIn.has_value()); // the tests read it
    // jassert does nothing in a release build, so a built-in table that fails to parse becomes an
    // empty one there.
    PlatformTable table (builtIn.value_or (std::vector<Platform> {}));
    if (! userFile.existsAsFile())
        return table;

    auto own = parse (userFile.loadFileAsString(), error);
    if (! own)
    {
        table.refused = userFile.getFullPathName() + ", " + error + ": the built-in table is used";
        return table;
    }
    for (auto& p : *own)
    {
        auto same = std::find_if (table.entries.begin(), table.entries.end(),
                                  [&p] (const Platform& q) { return q.name.equalsIgnoreCase (p.name); });
        // A user's entry replaces the built-in one whole, in the same place in the list. Settings
        // it leaves out are not inherited: without a limiter line the platform has no limiter,
        // even if the built-in entry had one.
        if (same != table.entries.end())
            *same = std::move (p);
        else
            table.entries.push_back (std::move (p));
    }
    return table;
}

juce::File PlatformTable::userTableFile()
{
    // Only makes the path; the file need not exist, and load() then returns the built-in table.
    return uiScaleFile().getParentDirectory().getChildFile ("platforms.txt");
}

// The pointer leads into this table's own entries, so it must not outlive the table.
const Platform* PlatformTable::find (const juce::String& name) const noexcept
{
    for (const auto& p : entries)
        if (p.name.equalsIgnoreCase (name))
            return &p;
    return nullptr;
}

} // namespace vt::platform
