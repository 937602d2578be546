/*
 * Turns name=value text into a checked Setting, and turns numbers and stereo settings back into
 * text. parseSetting splits the text and sends the three stereo names to their own parser, while
 * any other name is looked up among the processor's parameters. Numbers on both paths go through
 * parseDecimal and are refused, not limited, outside their range. A failure gives an empty
 * optional and a message in error; no parameter is set here.
 */
#include "Processor/presets/SettingText.h"

#include <cmath>

namespace vt::presets
{

namespace
{
// Matches the identifier exactly, case included; parameters that are not RangedAudioParameter are
// passed over, here and in validNames.
juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            ranged != nullptr && ranged->getParameterID() == id)
            return ranged;
    return nullptr;
}

juce::String validNames (juce::AudioProcessor& processor)
{
    juce::StringArray names;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            names.add (ranged->getParameterID());
    return names.joinIntoString (", ");
}

const juce::String kChannels ("channels"), kSideDrive ("side-drive"), kBands ("bands");
// The order of the lists carries meaning: the index found becomes the setting's value, and
// applyStereoSetting takes index 1 (MS, Linked) as on.
const juce::StringArray kChannelChoices { "LR", "MS" }, kBandChoices { "Independent", "Linked" };

std::optional<Setting> parseChoice (const juce::String& name, const juce::StringArray& choices,
                                    const juce::String& value, juce::String& error)
{
    for (int i = 0; i < choices.size(); ++i)
        if (choices[i].equalsIgnoreCase (value))
            return Setting { name, (float) i };
    error = name + " must be one of: " + choices.joinIntoString (", ") + " (got '" + value + "')";
    return {};
}

// Expects a name that isStereoSetting accepts: what is neither channels nor bands is read as the
// side drive.
std::optional<Setting> parseStereoSetting (const juce::String& name, const juce::String& value, juce::String& error)
{
    if (name == kChannels)
        return parseChoice (name, kChannelChoices, value, error);
    if (name == kBands)
        return parseChoice (name, kBandChoices, value, error);
    using Choices = vt::engine::StereoChoices;
    const auto rangeText = plainNumber (Choices::kLeastSideDriveDb) + " and " + plainNumber (Choices::kMostSideDriveDb)
                           + " dB";
    const auto parsed = parseDecimal (value);
    if (! parsed)
    {
        error = name + " needs a number between " + rangeText + " (got '" + value + "')";
        return {};
    }
    // Compared as a double, before narrowing: with the limit at 6, 6.00000001 is refused, though
    // as a float it would be 6 and pass.
    if (*parsed < Choices::kLeastSideDriveDb || *parsed > Choices::kMostSideDriveDb)
    {
        error = name + " must be between " + rangeText + " (got " + value + ")";
        return {};
    }
    return Setting { name, (float) *parsed };
}

} // namespace

bool isStereoSetting (const juce::String& id)
{
    return id == kChannels || id == kSideDrive || id == kBands;
}

// An id that is not a stereo setting changes nothing, so stereoChoicesOf can hand over a mixed
// list; of two settings with one id the later wins.
void applyStereoSetting (const Setting& setting, vt::engine::StereoChoices& stereo)
{
    if (setting.id == kChannels)
        stereo.midSide = setting.value > 0.5f;
    else if (setting.id == kSideDrive)
        stereo.sideDriveDb = vt::engine::StereoChoices::limitedSideDrive (setting.value);
    else if (setting.id == kBands)
        stereo.linkedBands = setting.value > 0.5f;
}

vt::engine::StereoChoices stereoChoicesOf (const std::vector<Setting>& settings, vt::engine::StereoChoices from)
{
    for (const auto& s : settings)
        applyStereoSetting (s, from);
    return from;
}

juce::String stereoSettingText (const Setting& setting)
{
    if (setting.id == kChannels)
        return setting.value > 0.5f ? "Mid/Side" : "Left/Right";
    if (setting.id == kBands)
        return setting.value > 0.5f ? "Bands linked" : "Bands independent";
    return "Side drive " + plainNumber (setting.value) + " dB";
}

juce::String stereoSettingsHelp()
{
    // The side drive's range below is fixed text, unlike the error messages, which are built from
    // the limits in StereoChoices, so a change of those has to be repeated here.
    auto line = [] (const juce::String& setting, const juce::String& fallback, const juce::String& what)
    { return "  " + setting.paddedRight (' ', 36) + " default " + fallback + "   (" + what + ")\n"; };
    return line (kChannels + "=" + kChannelChoices.joinIntoString ("|"), "LR", "clip left and right, or mid and side")
           + line (kSideDrive + "=-12 ... 6 dB", "0 dB", "with channels=MS: the side's drive over the mid's")
           + line (kBands + "=" + kBandChoices.joinIntoString ("|"), "Independent",
                   "Multiband: each band's gain on both channels the lower of the two");
}

// Walks the text by hand first, since strtod alone would read "0x10" as 16 and "6dB" as 6.
std::optional<double> parseDecimal (const juce::String& text)
{
    const auto trimmed = text.trim().toStdString();
    const char* s = trimmed.c_str();
    const char* p = s;
    auto digits = [&p]
    {
        int count = 0;
        for (; *p >= '0' && *p <= '9'; ++p)
            ++count;
        return count;
    };
    if (*p == '+' || *p == '-')
        ++p;
    int mantissa = digits();
    if (*p == '.')
    {
        ++p;
        mantissa += digits();
    }
    // Digits on both sides of the point count together, so ".5" and "5." pass with one digit, and
    // "." or "-" fails with none.
    if (mantissa == 0)
        return {};
    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        if (digits() == 0)
            return {};
    }
    if (*p != 0)
        return {};
    const double v = std::strtod (s, nullptr);
    // The form can be right and the value still too large: "1e999" comes back from strtod as
    // infinity.
    if (! std::isfinite (v))
        return {};
    return v;
}

std::optional<Setting> parseSetting (const juce::String& text, juce::AudioProcessor& processor, juce::String& error)
{
    const auto name = text.upToFirstOccurrenceOf ("=", false, false).trim();
    const auto value = text.fromFirstOccurrenceOf ("=", false, false).trim();
    if (! text.contains ("=") || name.isEmpty())
    {
        error = "'" + text + "' is not a setting: write name=value, for example drive=6";
        return {};
    }

    // Taken before the parameters, so a parameter with one of these names could not be reached.
    // The names must match in case; the choices need not.
    if (isStereoSetting (name))
        return parseStereoSetting (name, value, error);

    auto* param = findParameter (processor, name);
    if (param == nullptr)
    {
        error = "unknown parameter '" + name + "'; valid parameters: " + validNames (processor) + "; and " + kChannels
                + ", " + kSideDrive + ", " + kBands;
        return {};
    }

    // Comes before the numeric path, as a choice parameter has a numeric range too: here only its
    // names pass, and "1" is refused unless a choice is called that.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param))
    {
        for (int i = 0; i < choice->choices.size(); ++i)
            if (choice->choices[i].equalsIgnoreCase (value))
                return Setting { name, (float) i };
        error = name + " must be one of: " + choice->choices.joinIntoString (", ") + " (got '" + value + "')";
        return {};
    }

    const auto& range = param->getNormalisableRange();
    const auto label = param->getLabel();
    const auto rangeText = plainNumber (range.start) + " and " + plainNumber (range.end)
                           + (label.isNotEmpty() ? " " + label : juce::String());
    const auto parsed = parseDecimal (value);
    if (! parsed)
    {
        error = name + " needs a number between " + rangeText + " (got '" + value + "')";
        return {};
    }
    const float v = (float) *parsed;
    if (*parsed < range.start || *parsed > range.end)
    {
        error = name + " must be between " + rangeText + " (got " + value + ")";
        return {};
    }
    return Setting { name, v };
}

// The zeros go before the point: 10 is "10.0", then "10.", then "10", as the first trim stops at
// the point. In the other order the point would stay behind.
juce::String plainNumber (float v)
{
    return juce::String (v, 1).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
}

juce::String slugOf (const juce::String& name)
{
    juce::String s;
    for (auto c : name.toLowerCase())
        s << (juce::CharacterFunctions::isLetterOrDigit (c) ? juce::String::charToString (c) : juce::String ("-"));
    // One pass may only shorten a run: "a & b" gives "a---b", then "a--b", then "a-b". A name
    // without letters or digits ends up empty.
    while (s.contains ("--"))
        s = s.replace ("--", "-");
    return s.trimCharactersAtStart ("-").trimCharactersAtEnd ("-");
}

} // namespace vt::presets
