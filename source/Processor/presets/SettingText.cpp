#include "Processor/presets/SettingText.h"

#include <cmath>

namespace vt::presets
{

namespace
{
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

} // namespace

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

    auto* param = findParameter (processor, name);
    if (param == nullptr)
    {
        error = "unknown parameter '" + name + "'; valid parameters: " + validNames (processor);
        return {};
    }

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

juce::String plainNumber (float v)
{
    return juce::String (v, 1).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
}

juce::String slugOf (const juce::String& name)
{
    juce::String s;
    for (auto c : name.toLowerCase())
        s << (juce::CharacterFunctions::isLetterOrDigit (c) ? juce::String::charToString (c) : juce::String ("-"));
    while (s.contains ("--"))
        s = s.replace ("--", "-");
    return s.trimCharactersAtStart ("-").trimCharactersAtEnd ("-");
}

} // namespace vt::presets
