/*
 * Holds two sounds to compare, one playing and one stored as XML text, and the name of the preset
 * last loaded. Slot changes and copies read the playing sound through soundState() and bring the
 * stored one back through applySound(). The preset's name is given out only while the playing
 * sound's text equals the text noted at loading.
 */
#include "ClipperProcessor.h"

std::unique_ptr<juce::XmlElement> ClipperProcessor::soundState()
{
    return stateXml (false);
}

bool ClipperProcessor::applySound (const juce::XmlElement& state, const juce::String& presetName)
{
    if (! restoreFromXml (state, true))
        return false;
    loadedPresetName = presetName;
    // Read back after restoring, because restoring can add parameters that the preset's own XML
    // lacks.
    const auto now = soundState();
    loadedPresetSound = presetName.isNotEmpty() && now != nullptr ? now->toString() : juce::String();
    return true;
}

juce::String ClipperProcessor::unchangedPresetName()
{
    if (loadedPresetName.isEmpty())
        return {};
    const auto now = soundState();
    return now != nullptr && now->toString() == loadedPresetSound ? loadedPresetName : juce::String();
}

void ClipperProcessor::compareWith (int slot)
{
    slot = slot != 0 ? 1 : 0;
    if (slot == shownSlot)
        return;
    // Taken first, since applySound below replaces the sound being left.
    const auto now = soundState();
    const auto nowText = now != nullptr ? now->toString() : juce::String();
    // The other slot starts as a copy of what plays.
    if (otherSlotSound.isNotEmpty())
        if (auto other = juce::parseXML (otherSlotSound))
            applySound (*other);
    otherSlotSound = nowText;
    shownSlot = slot;
}

void ClipperProcessor::copyAToB()
{
    const auto now = soundState();
    if (now == nullptr)
        return;
    if (shownSlot == 0)
        otherSlotSound = now->toString(); // B becomes what A is
    else if (auto a = juce::parseXML (otherSlotSound))
        applySound (*a); // B, heard now, becomes A
}
