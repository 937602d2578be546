#include "ClipperProcessor.h"

#include "vt/state/StateBlock.h"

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

std::unique_ptr<juce::XmlElement> ClipperProcessor::stateXml (bool withMachineChoices)
{
    auto state = apvts.copyState();
    // As heard writes nothing, so such a state is the same, byte for byte, as one saved before
    // the setting existed.
    if (const int choice = offlineOversampling(); withMachineChoices && choice != kAsHeard)
        state.setProperty (kOfflineOversampling, juce::String (choice), nullptr);
    if (const int choice = liveOversampling(); withMachineChoices && choice != 4)
        state.setProperty (kLiveOversampling, juce::String (choice), nullptr);
    if (truePeakCeiling())
        state.setProperty (kTruePeakCeiling, "on", nullptr);
    return state.createXml();
}

void ClipperProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = stateXml (true))
        copyXmlToBinary (*xml, destData);
}

void ClipperProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes);
}

bool ClipperProcessor::restoreState (const void* data, int sizeInBytes)
{
    // A damaged block (a session file with bytes lost or changed) is refused whole: text that is
    // not well-formed XML would otherwise be read by a lenient parser, half of it applied and its
    // debris written back out by every later save.
    const auto xml = vt::xmlFromStateBlock (data, sizeInBytes);
    return xml != nullptr && restoreFromXml (*xml, false);
}

bool ClipperProcessor::restoreFromXml (const juce::XmlElement& xml, bool keepMachineChoices)
{
    // Hosts and older presets may have written the root in another case; anything
    // else is not our state and changes nothing.
    if (! xml.getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
        return false;

    auto restored = juce::ValueTree::fromXml (xml);
    // Every state saved before the settings existed lacks them, and means as heard, live at 4x.
    auto choices = pathChoices();
    if (! keepMachineChoices)
        choices = choices.withLive (oversamplingChoiceFromText (restored[kLiveOversampling].toString()))
                      .withOffline (oversamplingChoiceFromText (restored[kOfflineOversampling].toString()));
    // "on" exactly; anything else, or nothing, is the sample-peak ceiling.
    choices.truePeak = restored[kTruePeakCeiling].toString() == "on";
    for (const auto* setting : { &kOfflineOversampling, &kLiveOversampling, &kTruePeakCeiling })
        restored.removeProperty (*setting, nullptr);
    for (auto child : restored)
        if (child.hasProperty ("value") && child["value"].isString())
            child.setProperty ("value", restorableNumber (child["value"].toString()), nullptr);

    // A state saved before a parameter existed has no child for it: that parameter
    // keeps its current value instead of jumping to its default.
    for (auto* param : getParameters())
    {
        auto* ranged = static_cast<juce::RangedAudioParameter*> (param);
        const auto& id = ranged->getParameterID();
        if (! restored.getChildWithProperty ("id", id).isValid())
            restored.appendChild (juce::ValueTree ("PARAM", { { "id", id },
                                                              { "value", apvts.getRawParameterValue (id)->load() } }),
                                  nullptr);
    }

    apvts.replaceState (restored);
    setPathChoices (choices);
    return true;
}
