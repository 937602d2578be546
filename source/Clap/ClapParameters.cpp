/*
 * Translates between JUCE's parameters, normalised from 0 to 1, and the ids, plain values and
 * texts of a CLAP host. The constructor builds one list, whose order gives the host's indices;
 * find and indexOf search it. Values from the host pass through normalisedOf, values to it through
 * plainOf, and the text functions build on these two.
 */
#include "ClapParameters.h"

#include <cmath>
#include <cstring>

ClapParameters::ClapParameters (juce::AudioProcessor& processor) : bypass (processor.getBypassParameter())
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            entries.push_back ({ ranged, idFor (ranged->getParameterID()) });
}

clap_id ClapParameters::idFor (const juce::String& parameterId) noexcept
{
    // FNV-1a over the UTF-8 bytes: the same on every machine and build.
    juce::uint32 hash = 2166136261u;
    for (auto* c = parameterId.toRawUTF8(); *c != 0; ++c)
        hash = (hash ^ (juce::uint8) *c) * 16777619u;
    // CLAP_INVALID_ID is reserved for no parameter, so that one hash moves down by one.
    return hash == CLAP_INVALID_ID ? hash - 1 : hash;
}

bool ClapParameters::info (uint32_t index, clap_param_info_t& out) const
{
    if (index >= count())
        return false;
    const auto& entry = entries[index];
    auto& p = *entry.parameter;
    std::memset (&out, 0, sizeof (out));
    out.id = entry.id;
    out.flags = CLAP_PARAM_IS_AUTOMATABLE;
    if (p.isDiscrete())
        out.flags |= CLAP_PARAM_IS_STEPPED;
    if (&p == bypass)
        out.flags |= CLAP_PARAM_IS_BYPASS;
    out.cookie = entry.parameter;
    p.getName (CLAP_NAME_SIZE - 1).copyToUTF8 (out.name, CLAP_NAME_SIZE);
    const auto& range = p.getNormalisableRange();
    out.min_value = range.start;
    out.max_value = range.end;
    out.default_value = plainOf (p, p.getDefaultValue());
    return true;
}

// A matching cookie, the address that info gave out, wins over the id. It is compared but not
// dereferenced, so a null or foreign cookie just falls through to the search by id.
juce::RangedAudioParameter* ClapParameters::find (clap_id id, const void* cookie) const noexcept
{
    for (const auto& entry : entries)
        if (entry.parameter == cookie)
            return entry.parameter;
    for (const auto& entry : entries)
        if (entry.id == id)
            return entry.parameter;
    return nullptr;
}

int ClapParameters::indexOf (const juce::AudioProcessorParameter& parameter) const noexcept
{
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].parameter == &parameter)
            return (int) i;
    return -1;
}

double ClapParameters::plainOf (const juce::RangedAudioParameter& p, float normalised) noexcept
{
    // On the parameter's own grid in decimal (-0.3, not -0.29999924), as its texts show it.
    const double plain = p.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised));
    const float step = p.getNormalisableRange().interval;
    if (step <= 0.0f)
        return plain;
    // The scale is the smallest power of ten, at least 1, that lifts the step to about 1 or more.
    // As a float, 0.01 lies just under its true value and -log10 gives slightly over 2; the 1e-6
    // keeps ceil at 2, not 3, so the scale is 100. A step of 0.1 gives 10, and -0.29999924 becomes
    // round (-2.9999924) / 10 = -0.3.
    const double scale = std::pow (10.0, juce::jmax (0, (int) std::ceil (-std::log10 ((double) step) - 1e-6)));
    return std::round (plain * scale) / scale;
}

float ClapParameters::normalisedOf (const juce::RangedAudioParameter& p, double plain) noexcept
{
    if (! std::isfinite (plain))
        plain = p.getNormalisableRange().start;
    return p.convertTo0to1 ((float) plain);
}

juce::String ClapParameters::textOf (const juce::RangedAudioParameter& p, double plain)
{
    const auto text = p.getText (normalisedOf (p, plain), 128);
    const auto unit = p.getLabel();
    return unit.isEmpty() ? text : text + " " + unit;
}

std::optional<double> ClapParameters::valueOf (const juce::RangedAudioParameter& p, const juce::String& typed)
{
    auto text = typed.trim();
    const auto unit = p.getLabel();
    // With the unit dB, "-6 dB" becomes "-6"; a bare "-6" passes unchanged.
    if (unit.isNotEmpty() && text.endsWithIgnoreCase (unit))
        text = text.dropLastCharacters (unit.length()).trim();

    if (p.isDiscrete())
    {
        const auto names = p.getAllValueStrings();
        if (! names.isEmpty())
        {
            const int index = names.indexOf (text, true);
            if (index < 0)
                return std::nullopt;
            return plainOf (p, p.getValueForText (names[index]));
        }
    }
    // Text without a digit is refused here, because the conversion could otherwise return a number
    // the user never typed.
    if (! text.containsAnyOf ("0123456789"))
        return std::nullopt;
    return plainOf (p, p.getValueForText (text));
}

// Listeners are told as well, so a caller applying host events needs a
// ClapParameterOutbox::FromHost alive on the same thread; otherwise an outbox listening to the
// processor queues the change back to the host.
void ClapParameters::set (juce::RangedAudioParameter& p, double plain) noexcept
{
    const float normalised = normalisedOf (p, plain);
    p.setValue (normalised);
    p.sendValueChangedMessageToListeners (normalised);
}
