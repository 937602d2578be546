/*
 * Builds the right-click menu afresh from the processor's state on each call, and the short text
 * that sums up the choices away from their defaults. Ticks, labels and enabled items are a
 * snapshot taken while building, but the actions run later, when the building functions have
 * returned. The stored actions therefore hold copies of what they need and a reference to the
 * processor, which must outlive an open menu. Choices that share one structure are read again at
 * the click, edited in one field and written back whole.
 */
#include "Processor/window/EditorMenu.h"

#include "Processor/presets/Presets.h"
#include "Processor/presets/SettingText.h"

#include "vt/codec/PreviewCodecs.h"

namespace vt::window
{

namespace
{
// Ticks the item whose value equals `current`, and none when `current` is not in the list. Each
// item keeps its own copy of `choose`, since the menu outlives this call.
void addChoices (juce::PopupMenu& menu, const char* heading, int current,
                 const std::vector<std::pair<int, const char*>>& choices, const std::function<void (int)>& choose)
{
    menu.addSectionHeader (heading);
    for (const auto& [factor, text] : choices)
    {
        juce::PopupMenu::Item item (text);
        item.setTicked (factor == current);
        // `factor = factor` makes a plain variable of the structured binding, which C++17 does not
        // let a lambda capture by name.
        item.setAction ([choose, factor = factor] { choose (factor); });
        menu.addItem (std::move (item));
    }
}
} // namespace

namespace
{
void load (ClipperProcessor& processor, const vt::presets::Preset& preset)
{
    juce::String error;
    // A preset that yields no state leaves the current sound as it is.
    if (auto state = vt::presets::presetState (preset, processor, error))
        processor.applySound (*state, preset.name);
}

// A name asked for, and the current sound kept under it.
void askAndSave (ClipperProcessor& processor)
{
    // Not deleted here: the last argument of enterModalState() has the window deleted once it is
    // dismissed, after the callback has read its text field.
    auto* window = new juce::AlertWindow ("Save preset",
                                          "A name for the current setting:", juce::MessageBoxIconType::NoIcon);
    window->addTextEditor ("name", processor.sounds().unchangedPresetName());
    window->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [window, &processor] (int result)
                                 {
        // Save gives 1 and Cancel 0, and a name of blanks trims to nothing and is ignored. The
        // sound is read now, not when the dialog opened. Only after a successful save is it
        // applied again, under the new name, so that the name belongs to the sound that plays.
        const auto name = window->getTextEditorContents ("name").trim();
        if (result == 1 && name.isNotEmpty())
            if (auto sound = processor.soundState();
                sound != nullptr && vt::presets::saveUserPreset (*sound, name).wasOk())
                processor.applySound (*sound, name);
                             }),
                             true);
}
} // namespace

juce::PopupMenu presetsMenu (ClipperProcessor& processor)
{
    juce::PopupMenu menu;
    const auto current = processor.sounds().unchangedPresetName();
    menu.addSectionHeader ("Factory presets");
    for (const auto& preset : vt::presets::factoryPresets())
    {
        juce::PopupMenu::Item item (preset.name);
        // Compared by name alone, so a factory preset and one of the user's with the same name are
        // both ticked.
        item.setTicked (preset.name == current);
        item.setAction ([&processor, preset] { load (processor, preset); });
        menu.addItem (std::move (item));
    }
    menu.addSectionHeader ("Your presets");
    const auto own = vt::presets::userPresets();
    if (own.empty())
        menu.addItem (juce::PopupMenu::Item ("(none yet)").setEnabled (false));
    for (const auto& preset : own)
    {
        juce::PopupMenu::Item item (preset.readable ? preset.name : preset.name + " (unreadable)");
        item.setEnabled (preset.readable);
        item.setTicked (preset.readable && preset.name == current);
        // The preset is captured by value because `own` is gone by the time the item is chosen.
        item.setAction ([&processor, preset] { load (processor, preset); });
        menu.addItem (std::move (item));
    }
    menu.addSeparator();
    menu.addItem ("Save the current setting as a preset...", [&processor] { askAndSave (processor); });
    menu.addSectionHeader ("Compare");
    for (int slot : { 0, 1 })
    {
        juce::PopupMenu::Item item (slot == 0 ? "A" : "B");
        item.setTicked (processor.sounds().comparedSlot() == slot);
        item.setAction ([&processor, slot] { processor.sounds().compareWith (slot); });
        menu.addItem (std::move (item));
    }
    menu.addItem ("Copy A to B", [&processor] { processor.sounds().copyAToB(); });
    return menu;
}

namespace
{
// Listening after a codec: off or one codec, each with why it cannot be heard where it cannot;
// then the codec's error, while one is heard.
void addPreviewChoices (juce::PopupMenu& menu, ClipperProcessor& processor)
{
    menu.addSectionHeader ("Listen after a codec");
    const int current = processor.monitoring().codec;
    juce::PopupMenu::Item off ("Off");
    off.setTicked (current < 0);
    off.setAction ([&processor] { processor.changeMonitoring ([&] (auto& m) { m.codec = -1; }); });
    menu.addItem (std::move (off));
    const auto& codecs = vt::codec::previewCodecs();
    for (int i = 0; i < (int) codecs.size(); ++i)
    {
        // An empty reason means that the codec can be heard. Otherwise the item stays in the list,
        // disabled, with the reason in its label.
        const auto why = vt::codec::whyUnavailable (codecs[(size_t) i]);
        juce::PopupMenu::Item item (vt::codec::readableName (codecs[(size_t) i])
                                    + (why.isEmpty() ? juce::String() : " (unavailable: " + why + ")"));
        item.setEnabled (why.isEmpty());
        item.setTicked (i == current);
        // Choosing a codec also clears the platform. PreviewMark names the platform first when
        // both are set, so it would otherwise go on showing that one.
        item.setAction (
            [&processor, i]
            {
            processor.changeMonitoring (
                [&] (auto& m)
                {
                m.codec = i;
                m.platform = -1;
            });
        });
        menu.addItem (std::move (item));
    }
    juce::PopupMenu::Item removes ("Listen: what the codec removes");
    removes.setEnabled (processor.monitoring().previewOn());
    removes.setTicked (processor.monitoring().codecRemoves);
    // The new value is fixed while the menu is built, so a click does the opposite of the tick the
    // user saw, even if the state has changed since.
    removes.setAction ([&processor, on = ! processor.monitoring().codecRemoves]
                       { processor.changeMonitoring ([&] (auto& m) { m.codecRemoves = on; }); });
    menu.addItem (std::move (removes));
}

// Listening as a streaming platform plays the output: off or one platform; then the mix in the
// master's place, at the same platform's level.
void addPlatformChoices (juce::PopupMenu& menu, ClipperProcessor& processor)
{
    const auto heard = processor.monitoring();
    juce::PopupMenu choices;
    juce::PopupMenu::Item off ("Off");
    off.setTicked (! heard.platformOn());
    off.setAction ([&processor] { processor.changeMonitoring ([&] (auto& m) { m.platform = -1; }); });
    choices.addItem (std::move (off));
    const auto& platforms = processor.platformTable().platforms();
    // The index is stored as an int8_t, whose highest value is 127. Index 128 would turn negative,
    // and -1 already means off.
    for (int i = 0; i < (int) platforms.size() && i <= 127; ++i)
    {
        // A platform whose codec cannot play here is not offered in its place.
        const auto& codec = platforms[(size_t) i].codec;
        // A platform that names no codec gets -1, so it has no reason to be unavailable and stays
        // enabled.
        const int codecIndex = codec.isEmpty() ? -1 : vt::codec::previewCodecIndex (codec);
        const auto why = codecIndex >= 0 ? vt::codec::whyUnavailable (vt::codec::previewCodecs()[(size_t) codecIndex])
                                         : juce::String();
        juce::PopupMenu::Item item (platforms[(size_t) i].name
                                    + (why.isEmpty() ? juce::String() : " (unavailable: " + why + ")"));
        item.setEnabled (why.isEmpty());
        item.setTicked (i == heard.platform);
        // Leaves `codec` as it stands, unlike the codec items, which clear the platform.
        // PreviewMark can thus show the codec again once the platform is off.
        item.setAction ([&processor, i]
                        { processor.changeMonitoring ([&] (auto& m) { m.platform = (std::int8_t) i; }); });
        choices.addItem (std::move (item));
    }
    // The entry is itself ticked while a platform is heard, so that this shows without opening the
    // submenu.
    menu.addSubMenu ("Listen as a platform plays it", choices, true, juce::Image(), heard.platformOn());
    juce::PopupMenu::Item mix ("The mix at the same level");
    mix.setEnabled (heard.platformOn());
    mix.setTicked (heard.mix);
    mix.setAction ([&processor, on = ! heard.mix] { processor.changeMonitoring ([&] (auto& m) { m.mix = on; }); });
    menu.addItem (std::move (mix));
}

// The side's drive in steps of 1 dB, ticked where it stands; chosen only in Mid/Side.
juce::PopupMenu sideDriveMenu (ClipperProcessor& processor)
{
    juce::PopupMenu menu;
    const auto stereo = processor.stereoChoices();
    for (int db = (int) vt::engine::StereoChoices::kMostSideDriveDb;
         db >= (int) vt::engine::StereoChoices::kLeastSideDriveDb; --db)
    {
        // Only a positive value needs its sign added: 3 gives "+3 dB", 0 gives "0 dB" and -6
        // brings its own minus.
        juce::PopupMenu::Item item ((db > 0 ? "+" : "") + juce::String (db) + " dB");
        // A drive between two whole steps, such as -2.5, ticks none of them.
        item.setTicked (juce::exactlyEqual (stereo.sideDriveDb, (float) db));
        item.setAction (
            [&processor, db]
            {
            // Read again at the click, so that the other stereo choices are written back as they
            // are now and not as they were when the menu was built.
            auto next = processor.stereoChoices();
            next.sideDriveDb = (float) db;
            processor.setStereoChoices (next);
        });
        menu.addItem (std::move (item));
    }
    return menu;
}

// How the two channels are clipped, and whether Multiband's bands fall on both at once.
void addStereoChoices (juce::PopupMenu& menu, ClipperProcessor& processor)
{
    const auto stereo = processor.stereoChoices();
    // Edits one field of the current set at the time of the click. The items below hold copies of
    // this lambda, since the local one ends with this function.
    auto change = [&processor] (auto edit)
    {
        auto next = processor.stereoChoices();
        edit (next);
        processor.setStereoChoices (next);
    };
    addChoices (menu, "Channels", stereo.midSide ? 1 : 0, { { 0, "Left/Right" }, { 1, "Mid/Side" } },
                [change] (int ms) { change ([ms] (auto& s) { s.midSide = ms != 0; }); });
    const auto driveText = vt::presets::plainNumber (stereo.sideDriveDb);
    // In Left/Right the submenu is disabled, but its label still gives the drive that Mid/Side
    // would use.
    menu.addSubMenu ("Side drive: " + (stereo.sideDriveDb > 0.0f ? "+" + driveText : driveText) + " dB",
                     sideDriveMenu (processor), stereo.midSide);
    addChoices (menu, "Multiband bands", stereo.linkedBands ? 1 : 0,
                { { 0, "Bands: each channel's own" }, { 1, "Bands: linked" } },
                [change] (int linked) { change ([linked] (auto& s) { s.linkedBands = linked != 0; }); });
}
} // namespace

juce::PopupMenu editorMenu (ClipperProcessor& processor)
{
    juce::PopupMenu menu;
    menu.addSubMenu ("Presets", presetsMenu (processor));
    addChoices (menu, "Offline oversampling (bounce and export)", processor.offlineOversampling(),
                { { ClipperProcessor::kAsHeard, "As heard (4x)" }, { 8, "8x" }, { 16, "16x" }, { 32, "32x" } },
                [&processor] (int factor) { processor.setOfflineOversampling (factor); });
    addChoices (menu, "Live oversampling", processor.liveOversampling(),
                { { 4, "4x" }, { 8, "8x" }, { 16, "16x" }, { 32, "32x" } },
                [&processor] (int factor) { processor.setLiveOversampling (factor); });
    addChoices (menu, "Ceiling", processor.truePeakCeiling() ? 1 : 0,
                { { 0, "Ceiling: sample peak" }, { 1, "Ceiling: true peak" } },
                [&processor] (int truePeak) { processor.setTruePeakCeiling (truePeak != 0); });
    addStereoChoices (menu, processor);
    menu.addSectionHeader ("Monitoring");
    juce::PopupMenu::Item listen ("Listen: what is removed");
    listen.setTicked (processor.monitoring().removed);
    listen.setAction ([&processor, on = ! processor.monitoring().removed]
                      { processor.changeMonitoring ([&] (auto& m) { m.removed = on; }); });
    menu.addItem (std::move (listen));
    juce::PopupMenu::Item loudness ("Show output loudness");
    const bool shown = processor.outputLoudness.isShown();
    loudness.setTicked (shown);
    loudness.setAction ([&processor, on = ! shown] { processor.outputLoudness.setShown (on); });
    menu.addItem (std::move (loudness));
    juce::PopupMenu::Item platforms ("Show the platforms' levels");
    using Reader = vt::engine::OutputLoudness::Reader;
    // The platforms' readout has a flag of its own, asked for with this reader. The call without
    // an argument above is the one LoudnessReadout goes by.
    const bool platformsShown = processor.outputLoudness.isShown (Reader::platforms);
    platforms.setTicked (platformsShown);
    platforms.setAction ([&processor, on = ! platformsShown]
                         { processor.outputLoudness.setShown (Reader::platforms, on); });
    menu.addItem (std::move (platforms));
    addPlatformChoices (menu, processor);
    addPreviewChoices (menu, processor);
    return menu;
}

// Live 16 with offline 8 gives "16x · OFFLINE 8x", live 16 with offline 16 gives "16x" alone, and
// live 4 with offline 8 gives "OFFLINE 8x".
juce::String pathsMark (int live, int offline, bool truePeak, const vt::engine::StereoChoices& stereo)
{
    // As heard bounces at the live choice, as does the live choice itself.
    const bool bouncesApart = offline > ClipperProcessor::kAsHeard && offline != live;
    juce::StringArray parts;
    // 4x is the lowest live choice in the menu and goes unmarked.
    if (live > 4)
        parts.add (juce::String (live) + "x");
    if (bouncesApart)
        parts.add ("OFFLINE " + juce::String (offline) + "x");
    if (truePeak)
        parts.add ("TRUE PEAK");
    if (stereo.midSide)
    {
        const auto drive = vt::presets::plainNumber (stereo.sideDriveDb);
        parts.add (juce::exactlyEqual (stereo.sideDriveDb, 0.0f)
                       ? juce::String ("M/S")
                       : "M/S SIDE " + (stereo.sideDriveDb > 0.0f ? "+" + drive : drive) + " dB");
    }
    if (stereo.linkedBands)
        parts.add ("LINKED");
    // Without any parts this is an empty string, at which OversamplingMark hides.
    return parts.joinIntoString (juce::String::fromUTF8 (" \xc2\xb7 "));
}

} // namespace vt::window
