/*
 * Builds a popup menu from the processor's settings, and a short text that sums up the choices in
 * force. Ticks come from values read while the menu is built, so a later change shows only in a
 * newly built one. The actions write back when an item is picked and hold the processor by
 * reference, so it must outlive the menu.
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
        item.setTicked (factor == current);
        // The action runs after this function has returned, so it owns a copy of choose; C++17
        // cannot capture a structured binding by plain name, hence factor = factor.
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
    // The flag travels as 0 or 1 to fit the int choices.
    addChoices (menu, "Ceiling", processor.truePeakCeiling() ? 1 : 0,
                { { 0, "Ceiling: sample peak" }, { 1, "Ceiling: true peak" } },
                [&processor] (int truePeak) { processor.setTruePeakCeiling (truePeak != 0); });
    menu.addSectionHeader ("Monitoring");
    juce::PopupMenu::Item listen ("Listen: what is removed");
    listen.setTicked (processor.listensToRemoved());
    // Fixed at build time as the opposite of the tick shown.
    listen.setAction ([&processor, on = ! processor.listensToRemoved()] { processor.setListenToRemoved (on); });
    menu.addItem (std::move (listen));
    juce::PopupMenu::Item loudness ("Show output loudness");
    const bool shown = processor.outputLoudness.isShown();
    loudness.setTicked (shown);
    loudness.setAction ([&processor, on = ! shown] { processor.outputLoudness.setShown (on); });
    menu.addItem (std::move (loudness));
    return menu;
}

juce::String pathsMark (int live, int offline, bool truePeak)
{
    // As heard bounces at the live choice, as does the live choice itself.
    const bool bouncesApart = offline > ClipperProcessor::kAsHeard && offline != live;
    juce::StringArray parts;
    if (live > 4)
        parts.add (juce::String (live) + "x");
    if (bouncesApart)
        parts.add ("OFFLINE " + juce::String (offline) + "x");
    if (truePeak)
        parts.add ("TRUE PEAK");
    // Live 16, offline 32 and true peak give "16x · OFFLINE 32x · TRUE PEAK".
    return parts.joinIntoString (juce::String::fromUTF8 (" \xc2\xb7 "));
}
