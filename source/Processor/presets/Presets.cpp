/*
 * Gathers presets from two places, a JSON list built into the binary and XML files in a user
 * folder, and turns either kind into a state's XML. A Preset made from a file holds its path, its
 * name and whether it could be read; the sound stays on disk until presetState() reads the file
 * again. Factory presets hold setting texts, which presetState() parses and completes with
 * defaults. Lookups by name go over both kinds, factory first.
 */
#include "Processor/presets/Presets.h"

#include "Processor/presets/SettingText.h"
#include "Processor/presets/StereoAttributes.h"

#include "vt/scaled/ScaledEditor.h"
#include "vt/state/WellFormedXml.h"

#include <BinaryData.h>

#include <algorithm>

namespace vt::presets
{

namespace
{
// A missing list gives no presets, and a missing field an empty text or false, as absent JSON
// values convert to those; no error is reported.
std::vector<Preset> parseFactoryPresets()
{
    std::vector<Preset> presets;
    const auto data = juce::JSON::parse (
        juce::String::fromUTF8 (BinaryData::factorypresets_json, BinaryData::factorypresets_jsonSize));
    if (const auto* list = data["presets"].getArray())
        for (const auto& p : *list)
        {
            Preset preset;
            preset.name = p["name"].toString();
            preset.purpose = p["purpose"].toString();
            if (const auto* settings = p["settings"].getArray())
                for (const auto& s : *settings)
                    preset.settings.add (s.toString());
            preset.truePeakCeiling = (bool) p["truePeakCeiling"];
            presets.push_back (preset);
        }
    return presets;
}

// Set by saveUserPreset() and taken off again by presetState(), so the state handed on does not
// carry it.
const juce::Identifier kPresetName ("presetName");

// A user preset's file: a state's XML with the preset's name on its root.
std::unique_ptr<juce::XmlElement> readPresetFile (const juce::File& file)
{
    juce::MemoryBlock bytes;
    // The size is tested before loading, so a huge file is never read into memory; 1048576 bytes
    // still pass. The bytes are checked for form before JUCE's parser gets them.
    if (file.getSize() > 1 << 20 || ! file.loadFileAsData (bytes)
        || ! isWellFormedXml (static_cast<const char*> (bytes.getData()), bytes.getSize()))
        return nullptr;
    auto xml = juce::parseXML (bytes.toString());
    if (xml == nullptr || ! xml->hasTagName ("VTClipper"))
        return nullptr;
    return xml;
}

// Edits needed to turn one text into the other, letters alike in either case.
int distance (const juce::String& a, const juce::String& b)
{
    const auto x = a.toLowerCase(), y = b.toLowerCase();
    // One row of the edit table is enough: after round i, row[j] is the number of edits from the
    // first i letters of a to the first j of b. From "ab" to "b" the row goes 0 1, then 1 1, then
    // 2 1, and the answer is 1.
    std::vector<int> row ((size_t) y.length() + 1);
    for (int j = 0; j <= y.length(); ++j)
        row[(size_t) j] = j;
    for (int i = 1; i <= x.length(); ++i)
    {
        int diagonal = row[0];
        row[0] = i;
        for (int j = 1; j <= y.length(); ++j)
        {
            // Saved before it is overwritten, as the next column needs it for its diagonal.
            const int above = row[(size_t) j];
            row[(size_t) j] = std::min (
                { above + 1, row[(size_t) j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1) });
            diagonal = above;
        }
    }
    return row[(size_t) y.length()];
}
} // namespace

const std::vector<Preset>& factoryPresets()
{
    // Parsed at the first call and then kept, so callers may hold on to the reference.
    static const auto presets = parseFactoryPresets();
    return presets;
}

juce::File userPresetFolder()
{
    return uiScaleFile().getParentDirectory().getChildFile ("VT Clipper Presets");
}

// Reads the folder anew at each call. Files that could not be read are listed too, with readable
// false.
std::vector<Preset> userPresets()
{
    std::vector<Preset> presets;
    for (const auto& file : userPresetFolder().findChildFiles (juce::File::findFiles, false, "*.vtpreset"))
        presets.push_back (userPresetIn (file));
    // Natural order puts "Kick 2" before "Kick 10".
    std::sort (presets.begin(), presets.end(),
               [] (const Preset& a, const Preset& b) { return a.name.compareNatural (b.name) < 0; });
    return presets;
}

Preset userPresetIn (const juce::File& file)
{
    Preset preset;
    preset.file = file;
    const auto xml = readPresetFile (file);
    preset.readable = xml != nullptr;
    // An unreadable file, or one without the attribute, goes by its file name.
    preset.name = xml != nullptr && xml->hasAttribute (kPresetName) ? xml->getStringAttribute (kPresetName)
                                                                    : file.getFileNameWithoutExtension();
    return preset;
}

juce::String presetFileName (const juce::String& name)
{
    auto safe = juce::File::createLegalFileName (name.trim()).replaceCharacters ("/\\:*?\"<>|", "_________");
    // A leading dot hides a file on some systems. "..Loud" gives "Loud.vtpreset", and a name of
    // dots alone "Preset.vtpreset".
    while (safe.startsWith ("."))
        safe = safe.substring (1);
    return (safe.isEmpty() ? juce::String ("Preset") : safe) + ".vtpreset";
}

juce::Result saveUserPreset (const juce::XmlElement& sound, const juce::String& name)
{
    if (name.trim().isEmpty())
        return juce::Result::fail ("a preset needs a name");
    const auto folder = userPresetFolder();
    if (! folder.createDirectory())
        return juce::Result::fail ("cannot make " + folder.getFullPathName());
    // A copy, so that the caller's sound does not get the name.
    auto xml = sound;
    xml.setAttribute (kPresetName, name.trim());
    // Written to a temporary file and then put in the target's place, so a failed write leaves an
    // earlier preset whole. A name that leads to the same file name replaces that preset.
    juce::TemporaryFile temporary (folder.getChildFile (presetFileName (name)));
    if (! temporary.getFile().replaceWithText (xml.toString()) || ! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot write " + temporary.getTargetFile().getFullPathName());
    return juce::Result::ok();
}

// Null means failure. A user file's state comes back as saved, less the name; a factory preset's
// is built from its texts, and one text that does not parse gives up the whole preset.
std::unique_ptr<juce::XmlElement> presetState (const Preset& preset, juce::AudioProcessor& processor,
                                               juce::String& error)
{
    if (preset.file != juce::File())
    {
        auto xml = readPresetFile (preset.file);
        if (xml == nullptr)
            error = preset.file.getFullPathName() + " is not a VT Clipper preset";
        else
            xml->removeAttribute (kPresetName);
        return xml;
    }

    std::map<juce::String, float> values;
    vt::engine::StereoChoices stereo;
    for (const auto& text : preset.settings)
    {
        const auto setting = parseSetting (text, processor, error);
        if (! setting)
            return nullptr;
        // Stereo choices become attributes on the root, not PARAM children, so they are gathered
        // apart. A parameter set twice keeps the last value.
        if (isStereoSetting (setting->id))
            applyStereoSetting (*setting, stereo);
        else
            values[setting->id] = setting->value;
    }
    // Every parameter, in the order a saved state has them (the identifiers' order).
    std::vector<juce::RangedAudioParameter*> parameters;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            parameters.push_back (ranged);
    std::sort (parameters.begin(), parameters.end(),
               [] (auto* a, auto* b) { return a->getParameterID() < b->getParameterID(); });
    auto xml = std::make_unique<juce::XmlElement> ("VTClipper");
    if (preset.truePeakCeiling)
        xml->setAttribute ("truePeakCeiling", "on");
    for (const auto& [name, value] : stereoAttributes (stereo))
        xml->setAttribute (name, value);
    for (auto* p : parameters)
    {
        const auto id = p->getParameterID();
        const auto it = values.find (id);
        // A parameter the preset does not name gets its default, turned from 0..1 into its own
        // range, so the state has a value for every ranged parameter.
        const float value = it != values.end() ? it->second : p->convertFrom0to1 (p->getDefaultValue());
        auto* child = xml->createNewChildElement ("PARAM");
        child->setAttribute ("id", id);
        child->setAttribute ("value", (double) value);
    }
    return xml;
}

std::optional<Preset> findPreset (const juce::String& name)
{
    // Factory presets win: a user preset of the same name, letter case aside, is not reached from
    // here.
    for (const auto& p : factoryPresets())
        if (p.name.equalsIgnoreCase (name.trim()))
            return p;
    for (const auto& p : userPresets())
        if (p.name.equalsIgnoreCase (name.trim()))
            return p;
    return {};
}

juce::StringArray nearestPresetNames (const juce::String& name, int count)
{
    std::vector<std::pair<int, juce::String>> ranked;
    for (const auto& p : factoryPresets())
        ranked.emplace_back (distance (name, p.name), p.name);
    for (const auto& p : userPresets())
        ranked.emplace_back (distance (name, p.name), p.name);
    // Stable, so at equal distance factory names stay ahead of user names. No distance is too
    // great: the nearest names come back even when none is much alike, and fewer than count when
    // there are not enough presets.
    std::stable_sort (ranked.begin(), ranked.end(), [] (auto& a, auto& b) { return a.first < b.first; });
    juce::StringArray names;
    for (size_t i = 0; i < ranked.size() && names.size() < count; ++i)
        names.add (ranked[i].second);
    return names;
}

} // namespace vt::presets
