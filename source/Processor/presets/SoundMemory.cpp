/*
 * Compares and switches sounds by their XML text, reaching the plug-in only through the capture
 * and apply callbacks. Presets, slot switches and copies are all applied through applySound, which
 * also resets the remembered preset, so applying the other slot's sound leaves no preset name to
 * show.
 */
#include "Processor/presets/SoundMemory.h"

namespace vt::presets
{

SoundMemory::SoundMemory (Capture c, Apply a) : capture (std::move (c)), apply (std::move (a))
{
}

juce::String SoundMemory::soundText()
{
    const auto now = capture();
    return now != nullptr ? now->toString() : juce::String();
}

bool SoundMemory::applySound (const juce::XmlElement& state, const juce::String& presetName)
{
    if (! apply (state))
        return false;
    loadedPresetName = presetName;
    // Captured again after applying, so that unchangedPresetName compares two texts from the same
    // source, not the given state's own.
    loadedPresetSound = presetName.isNotEmpty() ? soundText() : juce::String();
    return true;
}

juce::String SoundMemory::unchangedPresetName()
{
    if (loadedPresetName.isEmpty())
        return {};
    const auto now = capture();
    return now != nullptr && now->toString() == loadedPresetSound ? loadedPresetName : juce::String();
}

void SoundMemory::compareWith (int slot)
{
    slot = slot != 0 ? 1 : 0;
    if (slot == shownSlot)
        return;
    // Taken before applySound replaces what plays, as it becomes the sound of the slot left
    // behind.
    const auto nowText = soundText();
    // The other slot starts as a copy of what plays.
    if (otherSlotSound.isNotEmpty())
        if (auto other = juce::parseXML (otherSlotSound))
            applySound (*other);
    otherSlotSound = nowText;
    shownSlot = slot;
}

void SoundMemory::copyAToB()
{
    const auto now = capture();
    if (now == nullptr)
        return;
    if (shownSlot == 0)
        otherSlotSound = now->toString(); // B becomes what A is
    else if (auto a = juce::parseXML (otherSlotSound))
        applySound (*a); // B, heard now, becomes A
}

} // namespace vt::presets
