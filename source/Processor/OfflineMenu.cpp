/*
 * Builds a popup of offline oversampling factors that ticks the processor's current one and writes
 * a pick back to it, and turns a factor into a short label.
 */
#include "OfflineMenu.h"

juce::PopupMenu offlineOversamplingMenu (ClipperProcessor& processor)
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Offline oversampling (bounce and export)");
    const int current = processor.offlineOversampling();
    const std::pair<int, const char*> choices[] = {
        { ClipperProcessor::kAsHeard, "As heard (4x)" }, { 8, "8x" }, { 16, "16x" }, { 32, "32x" }
    };
    for (const auto& [factor, text] : choices)
    {
        juce::PopupMenu::Item item (text);
        item.setTicked (factor == current);
        // The action runs after this function has returned, so factor is copied; the processor is
        // held by reference and must outlive the menu.
        item.setAction ([&processor, factor = factor] { processor.setOfflineOversampling (factor); });
        menu.addItem (std::move (item));
    }
    return menu;
}

juce::String offlineOversamplingMark (int factor)
{
    return factor > ClipperProcessor::kAsHeard ? "OFFLINE " + juce::String (factor) + "x" : juce::String();
}
