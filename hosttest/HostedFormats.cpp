/*
 * Gives the host tests a loaded VST3, ways to put a state into a hosted plug-in and read one back,
 * a render by an external tool, and factory preset values to compare with. restorePluginState
 * wraps a state's XML in the container its format needs, and vst3ComponentState cuts the component
 * chunk out of a preset again; both rely on the same 48-byte preset header. factoryPresetSettings
 * builds value maps of the kind expectPresetValues checks against a state's XML. Failures come
 * back as null, false or empty results, in loadVst3 with a gtest failure as well.
 */
#include "HostedFormats.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

juce::String vst3Bundle()
{
    // The binary sits in <bundle>/Contents/<arch>/.
    return juce::File (VT_VST3_BINARY_DIR).getParentDirectory().getParentDirectory().getFullPathName();
}

std::unique_ptr<juce::AudioPluginInstance> loadVst3()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, vst3Bundle());
    // Has to come before types[0] is dereferenced; a scan that finds none or several is reported
    // with the path searched.
    if (types.size() != 1)
    {
        ADD_FAILURE() << "found " << types.size() << " plug-ins in " << vst3Bundle();
        return {};
    }
    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
    // ASSERT cannot be used in a function that returns a value, so a null instance still reaches
    // the caller, who has to test for it.
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

// For a VST3 the result is setPreset's own answer; otherwise true only says that the state string
// was found and replaced, as setStateInformation returns nothing.
bool restorePluginState (juce::AudioPluginInstance& instance, const juce::XmlElement& xml)
{
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (xml, state);
    if (instance.getPluginDescription().pluginFormatName == "VST3")
    {
        // header, component class ID, chunk list offset; the chunk; the list with its one entry
        juce::MemoryOutputStream preset;
        preset.write ("VST3", 4);
        preset.writeInt (1);
        preset.write ("ABCDEF019182FAEB566E74725674436C", 32);
        // The header takes 4 + 4 + 32 + 8 = 48 bytes, so the chunk starts at 48 and the list
        // follows it: a state of 1000 bytes puts the list at 1048.
        preset.writeInt64 (48 + (juce::int64) state.getSize());
        preset.write (state.getData(), state.getSize());
        preset.write ("List", 4);
        preset.writeInt (1);
        preset.write ("Comp", 4);
        preset.writeInt64 (48);
        preset.writeInt64 ((juce::int64) state.getSize());
        struct LoadPreset : juce::ExtensionsVisitor
        {
            juce::MemoryBlock file;
            bool loaded = false;
            void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (file); }
        } visitor;
        visitor.file = preset.getMemoryBlock();
        instance.getExtensions (visitor);
        return visitor.loaded;
    }
    // The plug-in's current state serves as the template: only the text between the quotes after
    // the key is exchanged, the rest stays as the host wrote it.
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);
    auto text = hostState.toString();
    const juce::String key = juce::String (VT_LV2_URI) + ":StateString> \"";
    const int start = text.indexOf (key);
    if (start < 0)
        return false;
    const int from = start + key.length(), to = text.indexOfChar (from, '"');
    text = text.substring (0, from) + state.toBase64Encoding() + text.substring (to);
    instance.setStateInformation (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
    return true;
}

juce::MemoryBlock vst3ComponentState (juce::AudioPluginInstance& instance)
{
    struct GetPreset : juce::ExtensionsVisitor
    {
        juce::MemoryBlock file;
        void visitVST3Client (const VST3Client& client) override { file = client.getPreset(); }
    } visitor;
    // If no VST3 client is visited, the file stays empty and the length test below returns an
    // empty block.
    instance.getExtensions (visitor);
    // "VST3", version, class ID, then the offset of the chunk list: "List", count, and entries
    // of an ID, an offset and a size.
    juce::MemoryInputStream in (visitor.file, false);
    if (in.getTotalLength() < 48)
        return {};
    in.setPosition (40);
    const auto listAt = in.readInt64();
    in.setPosition (listAt);
    // One byte more than an ID needs, so the zero at the end terminates the string.
    char id[5] {};
    in.read (id, 4);
    if (juce::String (id) != "List")
        return {};
    for (int n = in.readInt(); n > 0; --n)
    {
        in.read (id, 4);
        // The offset is read before the size, as declarators are evaluated left to right; it
        // counts from the start of the preset.
        const auto offset = in.readInt64(), size = in.readInt64();
        if (juce::String (id) == "Comp")
            return juce::MemoryBlock (static_cast<const char*> (visitor.file.getData()) + offset, (size_t) size);
    }
    return {};
}

juce::AudioBuffer<float> toolRender (const juce::AudioBuffer<float>& input, double rate,
                                     const juce::StringArray& settings)
{
    juce::TemporaryFile in (".wav"), out (".wav");
    {
        std::unique_ptr<juce::OutputStream> stream = in.getFile().createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (stream.get(), rate, 2, 32, {}, 0));
        // The writer owns the stream only once it exists, so the release waits for this test:
        // earlier it would leak on failure, and without it the stream would be deleted twice.
        if (writer == nullptr)
            return {};
        stream.release();
        // The end of this scope destroys the writer, which completes the WAV header and closes the
        // file before the tool opens it.
        writer->writeFromAudioSampleBuffer (input, 0, input.getNumSamples());
    }
    auto command = VT_RENDER_COMMAND;
    command.addArray ({ in.getFile().getFullPathName(), out.getFile().getFullPathName(), "--float" });
    command.addArray (settings);
    juce::ChildProcess tool;
    if (! tool.start (command))
        return {};
    // Drains the output before waiting, since a tool blocked on a full pipe would never finish.
    tool.readAllProcessOutput();
    tool.waitForProcessToFinish (60000);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (out.getFile()));
    if (tool.getExitCode() != 0 || reader == nullptr)
        return {};
    juce::AudioBuffer<float> rendered (2, (int) reader->lengthInSamples);
    reader->read (&rendered, 0, rendered.getNumSamples(), 0, true, true);
    return rendered;
}

// Xvfb runs without a window manager, so some of the window-manager atoms that JUCE sets
// do not exist and the X server answers BadAtom. JUCE's own handler only logs that, but
// the plug-in's copy of JUCE hands back Xlib's default handler (which exits) when it shuts
// its display down. A host keeps its own handler; so does this test.
static int ignoreXError (void*, void*)
{
    return 0;
}

void keepXErrorsNonFatal()
{
    using Handler = int (*) (void*, void*);
    // Looked up once at run time, so the tests need neither X11's headers nor linking to it; the
    // handler itself is installed anew at each call.
    static auto* setHandler = reinterpret_cast<Handler (*) (Handler)> (
        dlsym (dlopen ("libX11.so.6", RTLD_LAZY), "XSetErrorHandler"));
    if (setHandler != nullptr)
        setHandler (ignoreXError);
}

// The factory presets' settings as the repository keeps them: identifier and real value.
FactoryPresets factoryPresetSettings()
{
    // One table serves every setting, so a word has the same index wherever it appears. A new
    // choice word has to be added here, or it would be read as the number 0.
    const std::map<juce::String, float> choices { { "Full", 0.0f },      { "Multiband", 1.0f }, { "Triode", 0.0f },
                                                  { "Symmetric", 1.0f }, { "Off", 0.0f },       { "On", 1.0f },
                                                  { "LR", 0.0f },        { "MS", 1.0f },        { "Independent", 0.0f },
                                                  { "Linked", 1.0f } };
    FactoryPresets presets;
    const auto data = juce::JSON::parse (juce::File (VT_FACTORY_PRESETS));
    for (const auto& p : *data["presets"].getArray())
    {
        std::map<juce::String, float> values;
        for (const auto& s : *p["settings"].getArray())
        {
            // "bands=Linked" gives bands the value 1 through the table; "side-drive=2.5" is not in
            // it and is parsed as 2.5.
            const auto text = s.toString();
            const auto value = text.fromFirstOccurrenceOf ("=", false, false);
            values[text.upToFirstOccurrenceOf ("=", false, false)] = choices.count (value) > 0 ? choices.at (value)
                                                                                               : value.getFloatValue();
        }
        presets.emplace_back (p["name"].toString(), values);
    }
    return presets;
}

void expectPresetValues (const juce::XmlElement& state, const std::map<juce::String, float>& values)
{
    for (const auto& [id, value] : values)
    {
        // How the channels are clipped: attributes of the root, as a saved state has them.
        if (id == "channels" || id == "bands")
        {
            // An absent attribute reads as an empty string and so counts as off, which matches a
            // value of 0.
            const auto [attribute, on] = id == "channels" ? std::pair ("channels", "MS")
                                                          : std::pair ("linkedBands", "on");
            EXPECT_EQ (state.getStringAttribute (attribute) == on, value > 0.5f) << id;
            continue;
        }
        if (id == "side-drive")
        {
            EXPECT_NEAR (state.getDoubleAttribute ("sideDrive"), value, 1e-4) << id;
            continue;
        }
        const auto* param = state.getChildByAttribute ("id", id);
        // ASSERT leaves the function at the first missing parameter, so the values after it are
        // not compared.
        ASSERT_NE (param, nullptr) << id;
        EXPECT_NEAR (param->getDoubleAttribute ("value"), value, 1e-4) << id;
    }
}
