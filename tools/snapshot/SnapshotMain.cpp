// vt-clipper-snapshot: paints the plug-in's window, fed with the demo song, into a PNG.
#include "Processor/ClipperProcessor.h"
#include "Processor/presets/SetParameter.h"
#include "tools/DemoSignal.h"
#include "vt/codec/PreviewCodecs.h"
#include "vt/scaled/ScaledEditor.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace
{
// Returns the exit code, so that main can report and leave in one statement. The message goes to
// stderr and keeps stdout for results.
int fail (const juce::String& message)
{
    std::cerr << "vt-clipper-snapshot: " << message << std::endl;
    return 1;
}

// Runs the timer callbacks of every component in the window, as the message loop would.
void tick (juce::Component& c)
{
    // A component need not be a timer, so the cast picks out those that are. The parent runs
    // before its child list is read, so children added by its callback are reached in the same
    // pass.
    if (auto* timer = dynamic_cast<juce::Timer*> (&c))
        timer->timerCallback();
    for (auto* child : c.getChildren())
        tick (*child);
}

constexpr const char* kUsage
    = "usage: vt-clipper-snapshot OUT.png [--scale 75|85|100|125|150|200] [--mode Full|Multiband] [--neon]\n"
      "                           [--true-peak] [--listen] [--loudness] [--platforms]\n"
      "                           [--codec aac-256|opus-160|vorbis-q5|mp3-320]";

constexpr const char* kHelpOptions
    = "       vt-clipper-snapshot --help | --version\n"
      "\n"
      "Options:\n"
      "  --scale PERCENT         the window's size: 75, 85, 100, 125, 150 or 200; default 100\n"
      "  --mode Full|Multiband   the clipper's mode; default Multiband\n"
      "  --neon                  the neon backdrop\n"
      "  --true-peak             the ceiling holds the true peak\n"
      "  --listen                listening to what is removed\n"
      "  --loudness              the output's loudness readout\n"
      "  --platforms             the streaming platforms' levels\n"
      "  --codec NAME            listening after that codec, with the decode's readout\n"
      "  --help                  print this help and exit\n"
      "  --version               print the version and exit";
// What the command line asks for.
struct Options
{
    juce::String out, mode = "Multiband", codec;
    int percent = 100;
    bool neon = false, truePeak = false, listen = false, loudness = false, platforms = false;
};

// --help and --version, before anything else is looked at; false where neither is given.
bool printedHelpOrVersion (int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
    {
        const juce::String a (argv[i]);
        if (a == "--help")
            std::cout << "Paints the VT Clipper plug-in's window, fed with the demo song, into a PNG.\n"
                      << kUsage << "\n"
                      << kHelpOptions << std::endl;
        else if (a == "--version")
            std::cout << "vt-clipper-snapshot " << VT_VERSION << "\n"
                      << juce::SystemStats::getJUCEVersion() << std::endl;
        else
            continue;
        return true;
    }
    return false;
}

// Reads the options; empty when they are good, else what is wrong with them.
juce::String parseOptions (int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i)
    {
        const juce::String a (argv[i]);
        if ((a == "--scale" || a == "--mode") && i + 1 < argc)
        {
            const juce::String v (argv[++i]);
            if (a == "--scale")
            {
                const auto& sizes = vt::ScaledEditor::kSizes;
                if (std::none_of (std::begin (sizes), std::end (sizes),
                                  [&v] (int size) { return v == juce::String (size); }))
                    return "--scale must be 75, 85, 100, 125, 150 or 200 (got '" + v + "')";
                o.percent = v.getIntValue();
            }
            else
            {
                if (v != "Full" && v != "Multiband")
                    return "--mode must be Full or Multiband (got '" + v + "')";
                o.mode = v;
            }
        }
        else if (a == "--neon")
            o.neon = true;
        else if (a == "--true-peak")
            o.truePeak = true;
        else if (a == "--listen")
            o.listen = true;
        else if (a == "--loudness")
            o.loudness = true;
        else if (a == "--platforms")
            o.platforms = true;
        else if (a == "--codec" && i + 1 < argc && vt::codec::previewCodecIndex (argv[i + 1]) >= 0)
            o.codec = argv[++i];
        else if (! a.startsWith ("-") && o.out.isEmpty())
            o.out = a;
        else
            return kUsage;
    }
    if (o.out.isEmpty() || ! o.out.endsWithIgnoreCase (".png"))
        return kUsage;
    return {};
}

// The window after a few seconds of the demo song, refreshing and repainting every 33 ms as it
// would in a host: the last frame painted.
juce::Image paintWindow (const Options& o)
{
    ClipperProcessor processor;
    vt::presets::setParameter (processor.apvts, "mode", o.mode == "Multiband" ? 1.0f : 0.0f);
    vt::presets::setParameter (processor.apvts, "drive", 4.0f);
    vt::presets::setParameter (processor.apvts, "ceiling", -1.0f);
    processor.setRateAndBufferSizeDetails (48000.0, 512); // as a host does before preparing
    processor.prepareToPlay (48000.0, 512);
    processor.setTruePeakCeiling (o.truePeak);
    processor.changeMonitoring ([&] (auto& m) { m.removed = o.listen; });
    processor.outputLoudness.setShown (o.loudness);
    processor.outputLoudness.setShown (vt::engine::OutputLoudness::Reader::platforms, o.platforms);
    // Played as a bounce is, so that no decode comes late however fast this machine renders.
    processor.changeMonitoring ([&] (auto& m) { m.codec = vt::codec::previewCodecIndex (o.codec); });
    processor.setNonRealtime (o.codec.isNotEmpty());

    if (o.neon)
        setenv ("VT_NEON", "1", 1);
    // The readouts hold their peaks on the audio's clock, so the picture does not depend on
    // how fast this machine renders.
    juce::uint32 nowMs = 0;
    std::unique_ptr<juce::AudioProcessorEditor> window (processor.createEditorWithClock ([&nowMs] { return nowMs; }));
    auto* scaled = dynamic_cast<vt::ScaledEditor*> (window.get());
    scaled->scale = (float) o.percent / 100.0f; // this picture only; the user's remembered size stays
    scaled->apply();

    auto demo = vt::makeSongDemo (48000.0, 4.0);
    juce::MidiBuffer midi;
    const int block = 512, perTick = 1584; // about 33 ms at 48 kHz
    int sinceTick = 0;
    juce::Image image;
    for (int offset = 0; offset + block <= demo.getNumSamples(); offset += block)
    {
        juce::AudioBuffer<float> view (demo.getArrayOfWritePointers(), 2, offset, block);
        processor.processBlock (view, midi);
        if ((sinceTick += block) >= perTick)
        {
            sinceTick -= perTick;
            nowMs = (juce::uint32) ((juce::int64) (offset + block) * 1000 / 48000);
            tick (*window);
            image = window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f);
        }
    }
    return image;
}

// The picture as a PNG, in place only once whole.
juce::String writePng (const juce::Image& image, const juce::File& file)
{
    juce::TemporaryFile temp (file);
    {
        auto stream = temp.getFile().createOutputStream();
        juce::PNGImageFormat png;
        if (stream == nullptr || ! png.writeImageToStream (image, *stream))
            return "cannot write " + file.getFullPathName();
    }
    if (! temp.overwriteTargetFileWithTemporary())
        return "cannot move the picture into " + file.getFullPathName();
    return {};
}
} // namespace

int main (int argc, char** argv)
{
    if (printedHelpOrVersion (argc, argv))
        return 0;
    juce::ScopedJuceInitialiser_GUI juce;
    Options options;
    if (const auto error = parseOptions (argc, argv, options); error.isNotEmpty())
        return fail (error);

    const auto image = paintWindow (options);
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile (options.out);
    if (const auto error = writePng (image, file); error.isNotEmpty())
        return fail (error);
    std::cout << "wrote " << file.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight() << ")"
              << std::endl;
    return 0;
}
