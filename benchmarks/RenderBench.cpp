// A render of a 4-minute stereo song by the render tool, against the clipping engine alone on
// the same audio, in the same run: wall-clock time, as a user waits for it.
#include "Processor/ClipperProcessor.h"
#include "Processor/presets/SetParameter.h"
#include "tools/DemoSignal.h"
#include "tools/render/picture/Picture.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include "Interleaved.h"

#include <benchmark/benchmark.h>

#include <iostream>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

const juce::File& folder()
{
    // The static runs its initialiser once, so later calls return the same folder. Without it,
    // each call would look for another unused name, and the song and the renders would end up
    // apart.
    static const auto dir = []
    {
        auto d = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("vt-render-bench", {});
        d.createDirectory();
        return d;
    }();
    return dir;
}

const juce::AudioBuffer<float>& song()
{
    // Made on the first call and kept, so the engine, the render tool and the picture work on the
    // same 240 seconds.
    static const auto audio = vt::makeSongDemo (kRate, 240.0);
    return audio;
}

// The song as a 24-bit WAV file, written once.
const juce::File& songFile()
{
    static const auto file = []
    {
        auto f = folder().getChildFile ("song.wav");
        std::unique_ptr<juce::OutputStream> stream = f.createOutputStream();
        juce::WavAudioFormat wav;
        // The writer takes over the stream, hence the release on the next line: two owners would
        // delete it twice. The writer is destroyed as the lambda ends, which completes the WAV
        // header before a caller gets the path.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), kRate, 2, 24, {}, 0));
        stream.release();
        writer->writeFromAudioSampleBuffer (song(), 0, song().getNumSamples());
        return f;
    }();
    return file;
}

// The processor over the whole song in 512-sample blocks, as the tool feeds it, without
// reading, measuring or writing.
void engineAlone (benchmark::State& state)
{
    // Fetched ahead of the timed loop, so that making the song on first use is not counted.
    const auto& source = song();
    ClipperProcessor processor;
    for (auto [id, value] :
         { std::pair<const char*, float> { "drive", 9.0f }, { "ceiling", -1.0f }, { "match", 0.0f } })
        vt::presets::setParameter (processor.apvts, id, value);
    juce::AudioBuffer<float> block (2, kBlock);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        // Inside the loop, so every pass starts from a fresh preparation and its cost is part of
        // the engine's time.
        processor.prepareToPlay (kRate, kBlock);
        for (int offset = 0; offset < source.getNumSamples(); offset += kBlock)
        {
            // The last block may be short. 240 seconds at 48 kHz are 11520000 samples, exactly
            // 22500 blocks; 100 samples more would give a final block of 100.
            const int n = std::min (kBlock, source.getNumSamples() - offset);
            // The last argument keeps the memory already allocated when the size shrinks, so a
            // short block causes no allocation in the timed loop.
            block.setSize (2, n, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, source, ch, offset, n);
            processor.processBlock (block, midi);
        }
        benchmark::ClobberMemory();
    }
}

void render (benchmark::State& state, std::vector<const char*> settings)
{
    // Through the emulator on a build for another processor.
    juce::StringArray command = VT_EMULATOR;
    // The tool and its two paths follow whatever the emulator list holds, then the settings are
    // added. Each iteration renders to the same output path.
    command.addArray (
        { VT_RENDER_TOOL, songFile().getFullPathName(), folder().getChildFile ("out.wav").getFullPathName() });
    for (auto* s : settings)
        command.add (s);
    // Every iteration starts a new process, so the time includes its start-up, reading and writing
    // as well as the clipping.
    for (auto _ : state)
    {
        juce::ChildProcess tool;
        if (! tool.start (command))
        {
            state.SkipWithError ("cannot start the render tool");
            return;
        }
        // Reads until the tool closes its output, which also keeps a full pipe from stalling it.
        // The exit code is asked for only afterwards.
        const auto output = tool.readAllProcessOutput();
        if (tool.getExitCode() != 0)
        {
            state.SkipWithError (output.toRawUTF8());
            return;
        }
    }
}

// The picture of a 4-minute render from its columns: drawn and written as a PNG, the part of
// --plot that comes after the render.
void drawPicture (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto& source = song();
    // The column count follows from the picture's size, so this size and the one given to
    // writePicture below must stay the same.
    const int columns = vt::render::PictureLayout::forSize (1600, 900).columns();
    vt::render::PictureTracks tracks (columns, source.getNumSamples(), source.getNumSamples());
    const float groups[3] { 1.0f, 2.0f, 3.0f };
    // The tracks are filled once, before the timed loop, so only drawing and writing are measured.
    // Fixed loudness and reduction figures stand where a render would have measured ones.
    for (int offset = 0; offset < source.getNumSamples(); offset += kBlock)
    {
        const int n = std::min (kBlock, source.getNumSamples() - offset);
        if (tracks.in.add (source, offset, n, 0.9f))
            tracks.in.noteShortTerm (-12.0);
        if (tracks.out.add (source, offset, n, 0.9f))
            tracks.out.noteShortTerm (-9.0);
        tracks.reduction.add (offset, n, 3.0f, groups);
    }
    vt::render::PictureFacts facts;
    facts.title = "song.wav  ->  out.wav";
    facts.settings = "Drive 9.0 dB   Ceiling -1.0 dB";
    facts.figures = { "Loudness -12.4 -> -8.8 LUFS", "Largest reduction 9.0 dB" };
    facts.seconds = source.getNumSamples() / kRate;
    facts.ceilingDb = -1.0;
    facts.truePeakLimitDb = -1.0;
    facts.inLufs = -12.4;
    facts.outLufs = -8.8;
    const auto file = folder().getChildFile ("picture.png");
    for (auto _ : state)
    {
        // An empty string means success; any text is an error.
        if (vt::render::writePicture (tracks, facts, 1600, 900, file).isNotEmpty())
            state.SkipWithError ("cannot write the picture");
    }
}

// Prints each render as a ratio to the engine alone, and the delivery options to the plain
// render, from the same run.
struct RatioReporter : benchmark::ConsoleReporter
{
    // Keyed by the plain benchmark name, without the iteration and real-time suffixes, so Finalize
    // can look cases up by the names registered below. With repetitions, the median is reported
    // after the single runs and overwrites them.
    std::map<std::string, double> times;

    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& r : runs)
            if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median")
                times[r.run_name.function_name] = r.GetAdjustedRealTime();
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        // A case left out by a filter is inserted here as zero, and the check below then skips the
        // ratios instead of dividing by it.
        const auto engine = times["EngineAlone/4min"], plain = times["Render/4min/plain"];
        if (engine <= 0 || plain <= 0)
            return;
        std::cout << "\nwall time, same run:\n";
        // If the engine takes 2000 ms, the plain render 3000 ms and another render 3600 ms, that
        // last one prints as 1.80x the engine and 1.20x the plain render.
        for (auto& [name, t] : times)
            if (name.rfind ("Render", 0) == 0 || name.rfind ("Picture", 0) == 0)
                std::cout << "  " << name << ": " << juce::String (t / engine, 2) << "x the engine alone, "
                          << juce::String (t / plain, 2) << "x the plain render\n";
    }
};
} // namespace

// Real time matters most for the renders: their work happens in a child process, which this
// process's CPU time would miss. The fixed count of three keeps the library from choosing its own
// number of long passes.
BENCHMARK (drawPicture)->Name ("Picture/draw+png")->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);
BENCHMARK (engineAlone)->Name ("EngineAlone/4min")->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);
BENCHMARK_CAPTURE (render, plain, std::vector<const char*> { "drive=9", "ceiling=-1", "match=Off" })
    ->Name ("Render/4min/plain")
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations (3);
// Same settings as the plain render plus the one option, so the ratio between the two is the cost
// of that option.
BENCHMARK_CAPTURE (render, true_peak,
                   std::vector<const char*> { "drive=9", "ceiling=-1", "match=Off", "--true-peak", "-1" })
    ->Name ("Render/4min/true-peak")
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations (3);
BENCHMARK_CAPTURE (render, plot,
                   std::vector<const char*> { "drive=9", "ceiling=-1", "match=Off", "--plot",
                                              "/tmp/vt-render-bench-plot.png" })
    ->Name ("Render/4min/plot")
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations (3);
// Gives a loudness target and no drive or match setting, so unlike the two above it differs from
// the plain render in more than one added option.
BENCHMARK_CAPTURE (render, target, std::vector<const char*> { "ceiling=-1", "--target-lufs", "-9" })
    ->Name ("Render/4min/target-lufs")
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations (3);

int main (int argc, char** argv)
{
    auto args = withRandomInterleaving (argc, argv);
    // The list ends with a null pointer, which is not counted as an argument.
    int count = (int) args.size() - 1;
    // Held for the whole run; engineAlone builds its processor without an initialiser of its own
    // and relies on this one.
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&count, args.data());
    // Writes the song before any case runs. The cases come in random order, and whichever render
    // came first would otherwise do this work.
    songFile();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    // Only after the last case, since the renders read the song from this folder.
    folder().deleteRecursively();
    return 0;
}
