/*
 * Offers the offline and live oversampling factors as two ticked menu sections, and turns the same
 * two factors into a short mark. Picking an item calls the processor's setter through a captured
 * reference, so the processor must outlive the menu.
 */
#include "OversamplingMenu.h"

namespace
{
void addChoices (juce::PopupMenu& menu, const char* heading, int current,
                 const std::vector<std::pair<int, const char*>>& choices, const std::function<void (int)>& choose)
{
    menu.addSectionHeader (heading);
    for (const auto& [factor, text] : choices)
    {
        juce::PopupMenu::Item item (text);
        // A current value that matches no choice leaves its section without a tick.
        item.setTicked (factor == current);
        item.setAction ([choose, factor = factor] { choose (factor); });
        menu.addItem (std::move (item));
    }
}
} // namespace

juce::PopupMenu oversamplingMenu (ClipperProcessor& processor)
{
    juce::PopupMenu menu;
    addChoices (menu, "Offline oversampling (bounce and export)", processor.offlineOversampling(),
                { { ClipperProcessor::kAsHeard, "As heard (4x)" }, { 8, "8x" }, { 16, "16x" }, { 32, "32x" } },
                [&processor] (int factor) { processor.setOfflineOversampling (factor); });
    addChoices (menu, "Live oversampling", processor.liveOversampling(),
                { { 4, "4x" }, { 8, "8x" }, { 16, "16x" }, { 32, "32x" } },
                [&processor] (int factor) { processor.setLiveOversampling (factor); });
    return menu;
}

juce::String oversamplingMark (int live, int offline)
{
    // As heard bounces at the live choice, as does the live choice itself.
    const bool bouncesApart = offline > ClipperProcessor::kAsHeard && offline != live;
    juce::StringArray parts;
    if (live > 4)
        parts.add (juce::String (live) + "x");
    // Live 16 with offline 16 adds nothing here, so the mark stays "16x".
    if (bouncesApart)
        parts.add ("OFFLINE " + juce::String (offline) + "x");
    // The middle dot is not ASCII, so its bytes go through fromUTF8.
    return parts.joinIntoString (juce::String::fromUTF8 (" \xc2\xb7 "));
}
