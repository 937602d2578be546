// vt-preset-files: writes the factory presets as each format keeps presets, from the one file
// they are kept in: the LV2 bundle's pset:Preset resources and VST3 .vstpreset files. Each holds
// the plug-in's own state block for the preset, made by the processor itself.
//
//   vt-preset-files --lv2 BUNDLE_DIR --lv2-uri URI --vst3 OUT_DIR --vst3-class-id HEX32
#include "Processor/ClipperProcessor.h"
#include "Processor/presets/Presets.h"
#include "Processor/presets/SettingText.h"

#include <iostream>

namespace
{
int fail (const juce::String& message)
{
    std::cerr << "vt-preset-files: " << message << std::endl;
    return 1;
}

// The state block a host hands the plug-in for the preset.
juce::MemoryBlock stateBlock (const vt::presets::Preset& preset, ClipperProcessor& processor, juce::String& error)
{
    juce::MemoryBlock block;
    if (auto xml = vt::presets::presetState (preset, processor, error))
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

juce::String turtleString (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

// presets.ttl with every preset's state, and the presets listed in manifest.ttl (once).
juce::String writeLv2 (const juce::File& bundle, const juce::String& uri, ClipperProcessor& processor)
{
    juce::String presets = "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                           "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                           "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                           "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n";
    juce::String listed = "\n# The factory presets (vt-preset-files).\n";
    for (const auto& preset : vt::presets::factoryPresets())
    {
        juce::String error;
        const auto block = stateBlock (preset, processor, error);
        if (block.isEmpty())
            return preset.name + ": " + error;
        const auto subject = "<" + uri + ":preset-" + vt::presets::slugOf (preset.name) + ">";
        presets << "\n"
                << subject << "\n\ta pset:Preset ;\n\tlv2:appliesTo <" << uri << "> ;\n\trdfs:label "
                << turtleString (preset.name) << " ;\n\trdfs:comment " << turtleString (preset.purpose)
                << " ;\n\tstate:state [ <" << uri << ":StateString> " << turtleString (block.toBase64Encoding())
                << " ] .\n";
        listed << "\n"
               << subject << "\n\ta pset:Preset ;\n\tlv2:appliesTo <" << uri << "> ;\n\trdfs:seeAlso <presets.ttl> .\n";
    }
    if (! bundle.getChildFile ("presets.ttl").replaceWithText (presets))
        return "cannot write presets.ttl in " + bundle.getFullPathName();
    const auto manifest = bundle.getChildFile ("manifest.ttl");
    const auto text = manifest.loadFileAsString();
    if (text.isEmpty())
        return "no manifest.ttl in " + bundle.getFullPathName();
    if (! text.contains ("<presets.ttl>") && ! manifest.appendText (listed))
        return "cannot write " + manifest.getFullPathName();
    return {};
}

// One .vstpreset per preset: the header, the component state (the plug-in's state block), and
// the chunk list that says where it is.
juce::String writeVst3 (const juce::File& folder, const juce::String& classId, ClipperProcessor& processor)
{
    if (classId.length() != 32 || ! folder.createDirectory())
        return "cannot write VST3 presets into " + folder.getFullPathName();
    for (const auto& preset : vt::presets::factoryPresets())
    {
        juce::String error;
        const auto block = stateBlock (preset, processor, error);
        if (block.isEmpty())
            return preset.name + ": " + error;
        juce::MemoryOutputStream out;
        out.write ("VST3", 4);
        out.writeInt (1);
        out.write (classId.toRawUTF8(), 32);
        out.writeInt64 (48 + (juce::int64) block.getSize());
        out.write (block.getData(), block.getSize());
        out.write ("List", 4);
        out.writeInt (1);
        out.write ("Comp", 4);
        out.writeInt64 (48);
        out.writeInt64 ((juce::int64) block.getSize());
        const auto file = folder.getChildFile (
            vt::presets::presetFileName (preset.name).upToLastOccurrenceOf (".", false, false) + ".vstpreset");
        if (! file.replaceWithData (out.getData(), out.getDataSize()))
            return "cannot write " + file.getFullPathName();
    }
    return {};
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);
    auto value = [&args] (const char* option)
    {
        const int at = args.indexOf (option);
        return at >= 0 && at + 1 < args.size() ? args[at + 1] : juce::String();
    };
    ClipperProcessor processor;
    if (const auto bundle = value ("--lv2"); bundle.isNotEmpty())
        if (const auto error = writeLv2 (juce::File (bundle), value ("--lv2-uri"), processor); error.isNotEmpty())
            return fail (error);
    if (const auto folder = value ("--vst3"); folder.isNotEmpty())
        if (const auto error = writeVst3 (juce::File (folder), value ("--vst3-class-id"), processor);
            error.isNotEmpty())
            return fail (error);
    return 0;
}
