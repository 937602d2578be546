#include "ClipperProcessor.h"

namespace
{
// JUCE's XML reader trusts its text to be valid UTF-8: a truncated multi-byte sequence at
// the end of a damaged block makes it read past the block. Such a block is unreadable.
bool holdsValidText (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return true; // rejected by the reader before any text is looked at
    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    return length <= 0
        || juce::CharPointer_UTF8::isValidString (static_cast<const char*> (data) + 8, std::min (sizeInBytes - 8, length));
}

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
// The oversampling choices are attributes of the root, beside the parameters' children.
const juce::Identifier kOfflineOversampling ("offlineOversampling");
const juce::Identifier kLiveOversampling ("liveOversampling");
} // namespace

void ClipperProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = apvts.copyState();
    // As heard writes nothing, so such a state is the same, byte for byte, as one saved before
    // the setting existed.
    if (const int choice = offlineOversampling(); choice != kAsHeard)
        state.setProperty (kOfflineOversampling, juce::String (choice), nullptr);
    if (const int choice = liveOversampling(); choice != 4)
        state.setProperty (kLiveOversampling, juce::String (choice), nullptr);
    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void ClipperProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! holdsValidText (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    // Hosts and older presets may have written the root in another case; anything
    // else is not our state and changes nothing.
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
        return;

    auto restored = juce::ValueTree::fromXml (*xml);
    // Every state saved before the settings existed lacks them, and means as heard, live at 4x.
    const int offline = oversamplingChoiceFromText (restored[kOfflineOversampling].toString());
    const int live = oversamplingChoiceFromText (restored[kLiveOversampling].toString());
    restored.removeProperty (kOfflineOversampling, nullptr);
    restored.removeProperty (kLiveOversampling, nullptr);
    for (auto child : restored)
        if (child.hasProperty ("value") && child["value"].isString())
            child.setProperty ("value", withTameExponent (child["value"].toString()), nullptr);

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
    setOversamplingChoices (live, offline);
}
