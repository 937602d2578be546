#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace vt::presets
{

// What the window remembers of the sound beside the state: the preset loaded last, while nothing
// has changed since, and A/B, two sounds to switch between (A to start with; the one not heard
// is kept here). Message thread; not saved.
class SoundMemory
{
public:
    // The sound as it stands (the state without the machine's settings), and one applied: false,
    // and nothing changed, where it is not the plug-in's state.
    using Capture = std::function<std::unique_ptr<juce::XmlElement>()>;
    using Apply = std::function<bool (const juce::XmlElement&)>;

    SoundMemory (Capture capture, Apply apply);

    // A preset's sound applied; its name is shown while the sound stays as loaded.
    bool applySound (const juce::XmlElement& state, const juce::String& presetName = {});
    // The preset loaded last while nothing has changed since; empty otherwise.
    juce::String unchangedPresetName();

    int comparedSlot() const noexcept { return shownSlot; }
    void compareWith (int slot);
    void copyAToB();

private:
    Capture capture;
    Apply apply;
    juce::String loadedPresetName, loadedPresetSound;
    juce::String otherSlotSound; // the A/B slot not heard
    int shownSlot = 0;

    juce::String soundText();
};

} // namespace vt::presets
