#include "Processor/ClipperState.h"

#include "Processor/presets/StereoAttributes.h"

namespace
{
// JUCE's number reader overflows an int on exponents of ten or more digits. Any exponent
// beyond six digits gives infinity or zero anyway, so it is shortened to six.
juce::String withTameExponent (const juce::String& number)
{
    const int e = number.indexOfAnyOf ("eE");
    if (e < 0)
        return number;
    int digits = e + 1;
    if (digits < number.length() && (number[digits] == '+' || number[digits] == '-'))
        ++digits;
    while (digits < number.length() && number[digits] == '0')
        ++digits;
    int end = digits;
    while (end < number.length() && juce::CharacterFunctions::isDigit (number[end]))
        ++end;
    if (end - digits <= 6)
        return number;
    return number.substring (0, digits) + "999999" + number.substring (end);
}

// A value as the parameters can take it: JUCE's number reader gives NaN for "nan", which no range
// limits; it restores as 0, as other text that is not a number does. Infinities are limited.
juce::String restorableNumber (const juce::String& text)
{
    const auto tamed = withTameExponent (text);
    return std::isnan (tamed.getDoubleValue()) ? juce::String ("0") : tamed;
}
// The oversampling choices are attributes of the root, beside the parameters' children.
const juce::Identifier kOfflineOversampling ("offlineOversampling");
const juce::Identifier kLiveOversampling ("liveOversampling");
const juce::Identifier kTruePeakCeiling ("truePeakCeiling");
} // namespace

int ClipperState::oversamplingFromText (const juce::String& text) noexcept
{
    for (int factor : { 8, 16, 32 })
        if (text == juce::String (factor))
            return factor;
    return 4;
}

std::unique_ptr<juce::XmlElement> ClipperState::toXml (juce::AudioProcessorValueTreeState& state,
                                                       const vt::engine::PathSettings& settings,
                                                       bool withMachineChoices)
{
    auto tree = state.copyState();
    // As heard writes nothing, so such a state is the same, byte for byte, as one saved before
    // the setting existed.
    if (withMachineChoices && settings.offline != 4)
        tree.setProperty (kOfflineOversampling, juce::String (settings.offline), nullptr);
    if (withMachineChoices && settings.live != 4)
        tree.setProperty (kLiveOversampling, juce::String (settings.live), nullptr);
    if (settings.truePeak)
        tree.setProperty (kTruePeakCeiling, "on", nullptr);
    for (const auto& [name, value] : vt::presets::stereoAttributes (settings.stereo))
        tree.setProperty (name, value, nullptr);
    return tree.createXml();
}

std::optional<vt::engine::PathSettings> ClipperState::restore (const juce::XmlElement& xml,
                                                               juce::AudioProcessorValueTreeState& state,
                                                               vt::engine::PathSettings current,
                                                               bool keepMachineChoices)
{
    // Hosts and older presets may have written the root in another case; anything
    // else is not our state and changes nothing.
    if (! xml.getTagName().equalsIgnoreCase (state.state.getType().toString()))
        return {};

    auto restored = juce::ValueTree::fromXml (xml);
    // Every state saved before the settings existed lacks them, and means as heard, live at 4x.
    auto settings = current;
    if (! keepMachineChoices)
    {
        settings.live = oversamplingFromText (restored[kLiveOversampling].toString());
        settings.offline = oversamplingFromText (restored[kOfflineOversampling].toString());
    }
    // "on" exactly; anything else, or nothing, is the sample-peak ceiling.
    settings.truePeak = restored[kTruePeakCeiling].toString() == "on";
    settings.stereo = vt::presets::stereoChoicesIn (restored);
    for (const auto* setting : { &kOfflineOversampling, &kLiveOversampling, &kTruePeakCeiling })
        restored.removeProperty (*setting, nullptr);
    for (const auto& name : vt::presets::stereoAttributeNames())
        restored.removeProperty (name, nullptr);
    for (auto child : restored)
        if (child.hasProperty ("value") && child["value"].isString())
            child.setProperty ("value", restorableNumber (child["value"].toString()), nullptr);

    // A state saved before a parameter existed has no child for it: that parameter
    // keeps its current value instead of jumping to its default.
    for (auto* param : state.processor.getParameters())
    {
        auto* ranged = static_cast<juce::RangedAudioParameter*> (param);
        const auto& id = ranged->getParameterID();
        if (! restored.getChildWithProperty ("id", id).isValid())
            restored.appendChild (juce::ValueTree ("PARAM", { { "id", id },
                                                              { "value", state.getRawParameterValue (id)->load() } }),
                                  nullptr);
    }

    state.replaceState (restored);
    return settings;
}
