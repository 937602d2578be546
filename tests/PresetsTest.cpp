// Presets are states: the factory's, the user's own, A/B in the window, and the same presets in
// the render tool.
#include "EngineRig.h"
#include "Processor/presets/Presets.h"
#include "Processor/presets/SettingText.h"
#include "RenderToolRig.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
std::map<juce::String, float> parameterValues (ClipperProcessor& p)
{
    std::map<juce::String, float> values;
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            values[ranged->getParameterID()] = ranged->convertFrom0to1 (ranged->getValue());
    return values;
}

// The user's preset folder, empty (every test runs with a temporary home).
struct UserPresets : ::testing::Test
{
    void SetUp() override { vt::presets::userPresetFolder().deleteRecursively(); }
    void TearDown() override { vt::presets::userPresetFolder().deleteRecursively(); }
};
} // namespace

// Each factory preset is a state: loaded, every parameter is at the preset's value or its
// default, the true-peak ceiling as the preset says, the oversampling choices as they were.
TEST (Presets, FactoryPresetsLoadAsStatesAndKeepTheMachinesChoices)
{
    const auto& presets = vt::presets::factoryPresets();
    ASSERT_GE (presets.size(), 8u);
    ASSERT_LE (presets.size(), 12u);
    std::set<juce::String> names;
    EngineRig defaults;
    const auto defaultValues = parameterValues (defaults.processor);
    for (const auto& preset : presets)
    {
        SCOPED_TRACE (preset.name);
        EXPECT_TRUE (names.insert (preset.name.toLowerCase()).second) << "two presets of one name";
        EXPECT_TRUE (preset.purpose.isNotEmpty());
        EngineRig rig;
        rig.processor.setLiveOversampling (16);
        rig.set ("drive", 17.0f); // whatever was set before
        juce::String error;
        const auto state = vt::presets::presetState (preset, rig.processor, error);
        ASSERT_NE (state, nullptr) << error;
        EXPECT_EQ (state->getNumChildElements(), 12);
        ASSERT_TRUE (rig.processor.applySound (*state, preset.name));
        auto expected = defaultValues;
        std::vector<vt::presets::Setting> settings;
        for (const auto& text : preset.settings)
        {
            const auto setting = vt::presets::parseSetting (text, rig.processor, error);
            ASSERT_TRUE (setting) << error;
            expected[setting->id] = setting->value;
            settings.push_back (*setting);
        }
        EXPECT_TRUE (rig.processor.stereoChoices() == vt::presets::stereoChoicesOf (settings, {}));
        for (const auto& [id, value] : parameterValues (rig.processor))
            EXPECT_NEAR (value, expected[id], 1e-4f) << id;
        EXPECT_EQ (rig.processor.truePeakCeiling(), preset.truePeakCeiling);
        EXPECT_EQ (rig.processor.liveOversampling(), 16);
        EXPECT_EQ (rig.processor.sounds().unchangedPresetName(), preset.name);
        rig.set ("soft", 3.0f);
        EXPECT_EQ (rig.processor.sounds().unchangedPresetName(), "");
    }
}

// Saved under its name (made safe for a file), listed, loaded; a file that is not a preset is
// listed as unreadable and, loaded, changes nothing.
TEST_F (UserPresets, SaveListLoadAndRefuseWhatIsNotAPreset)
{
    EngineRig rig;
    rig.set ("drive", 7.5f);
    rig.set ("mode", 1.0f);
    rig.processor.setTruePeakCeiling (true);
    ASSERT_TRUE (vt::presets::saveUserPreset (*rig.processor.soundState(), "My/Master: loud?").wasOk());
    EXPECT_TRUE (
        vt::presets::userPresetFolder().getChildFile (vt::presets::presetFileName ("My/Master: loud?")).existsAsFile());
    EXPECT_FALSE (vt::presets::presetFileName ("My/Master: loud?").containsAnyOf ("/:?"));
    for (const char* unsafe : { "../../x", ".hidden", "a\\b", "" })
    {
        const auto file = vt::presets::presetFileName (unsafe);
        EXPECT_FALSE (file.containsAnyOf ("/\\") || file.startsWith (".")) << file;
        EXPECT_TRUE (file.endsWith (".vtpreset")) << file;
        EXPECT_EQ (vt::presets::userPresetFolder().getChildFile (file).getParentDirectory(),
                   vt::presets::userPresetFolder());
    }
    vt::presets::userPresetFolder().getChildFile ("Broken.vtpreset").replaceWithText ("<VTClipper><PARAM id=");

    const auto listed = vt::presets::userPresets();
    ASSERT_EQ (listed.size(), 2u);
    EXPECT_EQ (listed[0].name, "Broken");
    EXPECT_FALSE (listed[0].readable);
    EXPECT_EQ (listed[1].name, "My/Master: loud?");
    EXPECT_TRUE (listed[1].readable);

    EngineRig other;
    other.processor.setOfflineOversampling (32);
    juce::String error;
    const auto state = vt::presets::presetState (listed[1], other.processor, error);
    ASSERT_NE (state, nullptr) << error;
    ASSERT_TRUE (other.processor.applySound (*state, listed[1].name));
    EXPECT_EQ (parameterValues (other.processor), parameterValues (rig.processor));
    EXPECT_TRUE (other.processor.truePeakCeiling());
    EXPECT_EQ (other.processor.offlineOversampling(), 32);
    // The name stays with the file, not in the state the plug-in saves.
    juce::MemoryBlock saved;
    other.processor.getStateInformation (saved);
    EXPECT_FALSE (saved.toString().contains ("presetName"));

    const auto before = parameterValues (other.processor);
    EXPECT_EQ (vt::presets::presetState (listed[0], other.processor, error), nullptr);
    EXPECT_TRUE (error.contains ("not a VT Clipper preset"));
    EXPECT_EQ (parameterValues (other.processor), before);
    EXPECT_TRUE (vt::presets::findPreset ("my/master: LOUD?").has_value());
}

// A and B: the switch brings back the other sound, as it was left; "copy A to B" makes them one.
TEST (Presets, ABSwitchesBetweenTwoSoundsAndCopies)
{
    EngineRig rig;
    rig.set ("drive", 3.0f);
    EXPECT_EQ (rig.processor.sounds().comparedSlot(), 0);
    rig.processor.sounds().compareWith (1); // B starts as A
    EXPECT_EQ (rig.processor.sounds().comparedSlot(), 1);
    EXPECT_FLOAT_EQ (parameterValues (rig.processor)["drive"], 3.0f);
    rig.set ("drive", 9.0f);
    rig.processor.setTruePeakCeiling (true);
    rig.processor.sounds().compareWith (0);
    EXPECT_FLOAT_EQ (parameterValues (rig.processor)["drive"], 3.0f);
    EXPECT_FALSE (rig.processor.truePeakCeiling());
    rig.processor.sounds().compareWith (1);
    EXPECT_FLOAT_EQ (parameterValues (rig.processor)["drive"], 9.0f);
    EXPECT_TRUE (rig.processor.truePeakCeiling());

    rig.processor.sounds().compareWith (0);
    rig.processor.sounds().copyAToB();
    rig.processor.sounds().compareWith (1);
    EXPECT_FLOAT_EQ (parameterValues (rig.processor)["drive"], 3.0f);
    EXPECT_FALSE (rig.processor.truePeakCeiling());
    // From B, the copy makes what plays A's.
    rig.set ("drive", 12.0f);
    rig.processor.sounds().copyAToB();
    EXPECT_FLOAT_EQ (parameterValues (rig.processor)["drive"], 3.0f);
}

// --preset sets what the preset holds before the name=value settings; the render is the one of
// the same settings spelled out. --list-presets lists them; an unknown name is refused in one
// line that names the nearest.
TEST_F (RenderTool, PresetsSetEverySettingTheyHold)
{
    const auto& preset = vt::presets::factoryPresets()[2];
    juce::StringArray spelled { demo.getFullPathName(), path ("spelled.wav"), "--float" };
    spelled.addArray (preset.settings);
    if (preset.truePeakCeiling)
        spelled.add ("--true-peak"), spelled.add ("-1");
    spelled.add ("soft=30");
    ASSERT_EQ (runTool (spelled).exitCode, 0);
    const auto r = runTool (
        { demo.getFullPathName(), path ("preset.wav"), "--preset", preset.name, "soft=30", "--float" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    const auto a = readAudio (dir.getChildFile ("spelled.wav")), b = readAudio (dir.getChildFile ("preset.wav"));
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    float worst = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    EXPECT_LE (worst, 1e-6f);

    const auto list = runTool ({ "--list-presets" });
    EXPECT_EQ (list.exitCode, 0);
    for (const auto& p : vt::presets::factoryPresets())
        EXPECT_TRUE (list.output.contains ("  " + p.name + "\n")) << p.name;

    const auto unknown = runTool ({ demo.getFullPathName(), path ("x.wav"), "--preset", "Drum Bas" });
    EXPECT_EQ (unknown.exitCode, 1);
    EXPECT_TRUE (unknown.output.contains ("no preset is called 'Drum Bas'; the nearest: Drum Bus")) << unknown.output;
    EXPECT_FALSE (dir.getChildFile ("x.wav").exists());
}
