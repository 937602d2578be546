#include "ClipperProcessor.h"

std::unique_ptr<juce::XmlElement> ClipperProcessor::soundState()
{
    juce::MemoryBlock block;
    getStateInformation (block);
    auto xml = getXmlFromBinary (block.getData(), (int) block.getSize());
    if (xml != nullptr)
    {
        xml->removeAttribute ("liveOversampling");
        xml->removeAttribute ("offlineOversampling");
    }
    return xml;
}

bool ClipperProcessor::applySound (const juce::XmlElement& state, const juce::String& presetName)
{
    auto keeping = state;
    keeping.removeAttribute ("presetName");
    // The machine's choices as they are.
    keeping.removeAttribute ("liveOversampling");
    keeping.removeAttribute ("offlineOversampling");
    if (liveOversampling() != 4)
        keeping.setAttribute ("liveOversampling", juce::String (liveOversampling()));
    if (offlineOversampling() != kAsHeard)
        keeping.setAttribute ("offlineOversampling", juce::String (offlineOversampling()));
    juce::MemoryBlock block;
    copyXmlToBinary (keeping, block);
    if (! restoreState (block.getData(), (int) block.getSize()))
        return false;
    loadedPresetName = presetName;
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
