// processBlock cost, stereo at 48 kHz in 512-sample blocks, against a bare 4x
// oversampler with the same filters doing only the up- and down-sampling.
#include "Processor/ClipperProcessor.h"
#include "Processor/presets/SetParameter.h"
#include "tools/DemoSignal.h"
#include "tools/render/delivery/DeliveredRate.h"
#include "vt/codec/PreviewCodecs.h"
#include "vt/dsp/CeilingLimiter.h"
#include "vt/dsp/TruePeakLimiter.h"

#include "Interleaved.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <iostream>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <limits>
#include <map>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

const juce::AudioBuffer<float>& material()
{
    static const auto demo = vt::makeDemoSignal (kRate, 4.0);
    return demo;
}

// Runs the whole material (or another source) through in host blocks, once per iteration.
template <typename Process>
void runMaterial (benchmark::State& state, Process&& process, const juce::AudioBuffer<float>& source = material())
{
    juce::AudioBuffer<float> block (2, kBlock);
    for (auto _ : state)
    {
        for (int offset = 0; offset + kBlock <= source.getNumSamples(); offset += kBlock)
        {
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, source, ch, offset, kBlock);
            process (block);
        }
        benchmark::ClobberMemory();
    }
    const double audioSeconds = (source.getNumSamples() / kBlock) * kBlock / kRate;
    state.counters["x_realtime"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

// JUCE's 4x oversampler with the same filters, up and down and nothing else.
void baseline (benchmark::State& state)
{
    juce::dsp::Oversampling<float> oversampler (2, 2, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true,
                                                false);
    oversampler.initProcessing (kBlock);
    runMaterial (state,
                 [&] (juce::AudioBuffer<float>& b)
                 {
        juce::dsp::AudioBlock<float> block (b);
        oversampler.processSamplesUp (block);
        oversampler.processSamplesDown (block);
    });
}

// The engine's own oversampler, the same round trip; four-wide where asked even where the
// processor has eight-wide registers.
void ownOversampler (benchmark::State& state, bool vectorised, bool wide = true)
{
    vt::Oversampler oversampler;
    oversampler.prepare (2, kBlock);
    oversampler.setVectorised (vectorised);
    oversampler.setWideRegisters (wide);
    runMaterial (state,
                 [&] (juce::AudioBuffer<float>& b)
                 {
        juce::dsp::AudioBlock<float> block (b);
        oversampler.processSamplesUp (block);
        oversampler.processSamplesDown (block);
    });
}

// The true-peak limiter of the render tool, at -1 dBTP on the same material.
void truePeakLimiter (benchmark::State& state)
{
    vt::TruePeakLimiter limiter;
    limiter.prepare (2, kRate, {});
    runMaterial (state, [&] (juce::AudioBuffer<float>& b)
                 { limiter.process (b.getArrayOfWritePointers(), b.getNumChannels(), b.getNumSamples()); });
}

// The material as the clipper leaves it (Full, 6 dB of drive, the ceiling at -0.1 dB, no
// loudness match): what the look-ahead ceiling of the clean paths takes.
constexpr float kClippedCeilingDb = -0.1f;
const juce::AudioBuffer<float>& clippedMaterial()
{
    static const auto clipped = []
    {
        juce::ScopedJuceInitialiser_GUI juce;
        ClipperProcessor processor;
        vt::presets::setParameter (processor.apvts, "drive", 6.0f);
        vt::presets::setParameter (processor.apvts, "ceiling", kClippedCeilingDb);
        vt::presets::setParameter (processor.apvts, "match", 0.0f);
        processor.prepareToPlay (kRate, kBlock);
        auto audio = material();
        juce::MidiBuffer midi;
        for (int offset = 0; offset + kBlock <= audio.getNumSamples(); offset += kBlock)
        {
            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, offset, kBlock);
            processor.processBlock (block, midi);
        }
        return audio;
    }();
    return clipped;
}

// The look-ahead ceiling of the clean paths (8x and above: the engine runs it after the
// oversampler, at the host rate) on that material, held at the clipper's ceiling.
void ceilingLimiter (benchmark::State& state)
{
    const auto& clipped = clippedMaterial();
    vt::CeilingLimiter limiter;
    limiter.prepare (2, kRate);
    const std::vector<float> ceilings ((size_t) kBlock, std::pow (10.0f, kClippedCeilingDb / 20.0f));
    runMaterial (
        state,
        [&] (juce::AudioBuffer<float>& b)
        { limiter.process (b.getArrayOfWritePointers(), b.getNumChannels(), b.getNumSamples(), ceilings.data()); },
        clipped);
}

// What the render tool's --rate adds after the clipper: libsoxr to 44.1 kHz and the ceiling
// held again there.
void deliveredRate (benchmark::State& state)
{
    vt::render::DeliveredRate delivery;
    vt::render::DeliveredRate::Settings settings;
    settings.inputRate = kRate;
    settings.outputRate = 44100.0;
    settings.maxBlock = kBlock;
    const auto forever = std::numeric_limits<juce::int64>::max() / 2; // every iteration delivers
    if (delivery.prepare (2, settings, forever).isNotEmpty())
        return state.SkipWithError ("cannot prepare the conversion");
    const vt::render::DeliveredRate::Sink drop = [] (juce::AudioBuffer<float>&, int, int) { return true; };
    runMaterial (state, [&] (juce::AudioBuffer<float>& b)
                 { delivery.push (b.getArrayOfReadPointers(), b.getNumSamples(), drop); });
}

// The last stage's extras, as a set.
enum Extras
{
    none = 0,
    truePeak = 1, // the true-peak ceiling
    loudness = 2, // the loudness readout's feed (the audio thread's part)
    listen = 4, // listening to what is removed
    preview = 8, // listening after a codec (Opus 160): the audio thread's part; the worker's time is its own thread's
    midSide = 16, // mid and side clipped, the side driven 6 dB less
    linked = 32 // Multiband's band gains linked across the channels
};

// Program material (6 dB of drive) sits mostly below the knee; hot material (18 dB) is
// clipped nearly everywhere.
// With offlineOversampling, bounces are set to render at that factor while this plays live;
// with liveOversampling, the plug-in plays live at that factor.
void clipper (benchmark::State& state, bool multiband, float driveDb, int oversampling = 4, int offlineOversampling = 4,
              int liveOversampling = 4, int extras = none)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ClipperProcessor processor;
    auto set = [&] (const char* id, float v) { vt::presets::setParameter (processor.apvts, id, v); };
    set ("mode", multiband ? 1.0f : 0.0f);
    set ("drive", driveDb);
    processor.setEngineOptions ({ oversampling, false }); // above 4x the look-ahead ceiling too
    processor.setOfflineOversampling (offlineOversampling);
    processor.setLiveOversampling (liveOversampling);
    processor.setTruePeakCeiling ((extras & truePeak) != 0);
    processor.changeMonitoring ([&] (auto& m) { m.removed = (extras & listen) != 0; });
    processor.outputLoudness.setShown ((extras & loudness) != 0);
    processor.changeMonitoring ([&] (auto& m) { m.codec = (extras & preview) != 0 ? 1 : -1; });
    processor.setStereoChoices (
        { (extras & midSide) != 0, (extras & midSide) != 0 ? -6.0f : 0.0f, (extras & linked) != 0 });
    processor.prepareToPlay (kRate, kBlock);
    juce::MidiBuffer midi;
    runMaterial (state, [&] (juce::AudioBuffer<float>& b) { processor.processBlock (b, midi); });
}

// What listening on a streaming platform asks of the audio thread, against the codec preview
// alone with the same codec (Vorbis q5): the platform's gain, its limiter (Spotify Loud has one),
// the fixed delay and the two signals handed to the measuring worker; with `mix`, the input
// heard in place of the master at its own level. Full, program material, live at 4x.
enum class Listening
{
    codecAlone,
    platform,
    platformMix
};

void platformListening (benchmark::State& state, Listening listening)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ClipperProcessor processor;
    vt::presets::setParameter (processor.apvts, "drive", 6.0f);
    const auto& table = processor.platformTable().platforms();
    const auto loud = std::find_if (table.begin(), table.end(), [] (auto& p) { return p.name == "Spotify Loud"; });
    if (loud == table.end() || loud->codec != "vorbis-q5")
        return state.SkipWithError ("the table has no Spotify Loud through Vorbis q5");
    processor.changeMonitoring (
        [&] (auto& m)
        {
        if (listening == Listening::codecAlone)
            m.codec = vt::codec::previewCodecIndex ("vorbis-q5");
        else
            m.platform = (std::int8_t) std::distance (table.begin(), loud);
        m.mix = listening == Listening::platformMix;
    });
    processor.prepareToPlay (kRate, kBlock);
    juce::MidiBuffer midi;
    runMaterial (state, [&] (juce::AudioBuffer<float>& b) { processor.processBlock (b, midi); });
}

// The readout's measuring on the message thread (libebur128 and the true-peak reader), for the
// same material as it arrives block by block.
void loudnessMeasure (benchmark::State& state)
{
    vt::engine::OutputLoudness loudness;
    loudness.setShown (true);
    runMaterial (state,
                 [&] (juce::AudioBuffer<float>& b)
                 {
        loudness.write (b);
        loudness.update (kRate);
    });
}

// Prints each case's cost as a ratio to the baseline measured in the same run.
struct RatioReporter : benchmark::ConsoleReporter
{
    std::vector<std::pair<std::string, double>> times;

    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& r : runs)
            if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median")
                times.emplace_back (r.benchmark_name(), r.GetAdjustedCPUTime());
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        // The last stage's limiters against the clip path they follow: medians against medians
        // where the cases repeat.
        auto isMedian = [] (const std::string& name)
        { return name.size() > 7 && name.compare (name.size() - 7, 7, "_median") == 0; };
        const bool repeated = std::any_of (times.begin(), times.end(),
                                           [&] (auto& entry) { return isMedian (entry.first); });
        for (auto& [name, t] : times)
            if ((name.rfind ("TruePeakLimiter", 0) == 0 || name.rfind ("CeilingLimiter", 0) == 0)
                && isMedian (name) == repeated)
                for (auto& [other, tf] : times)
                    if (other == (repeated ? "Full/program_median" : "Full/program"))
                        std::cout << name << " relative to " << other << ": " << juce::String (t / tf, 3) << "x\n";
        // A platform listened to against the codec preview alone with the same codec, whether or
        // not the bare oversampler ran.
        const std::string previewAlone = "Full/program/preview-vorbis";
        for (auto& [name, t] : times)
            if (name.rfind (previewAlone + "/", 0) == 0)
                for (auto& [other, t0] : times)
                    if (const auto aggregate = name.find ('_'); // "_median" and the like, or none
                        other == previewAlone + (aggregate == std::string::npos ? "" : name.substr (aggregate)))
                        std::cout << name << " relative to " << other << ": " << juce::String (t / t0, 3) << "x\n";
        double base = 0;
        for (auto& [name, t] : times)
            if (name.rfind ("Baseline", 0) == 0 && base <= 0)
                base = t;
        if (base <= 0)
            return;
        std::cout << "\ncost relative to the bare oversampler (same run):\n";
        double own = 0;
        for (auto& [name, t] : times)
        {
            std::cout << "  " << name << ": " << juce::String (t / base, 2) << "x\n";
            if (name.rfind ("Oversampler4x/vector", 0) == 0 && own <= 0)
                own = t;
        }
        for (auto& [name, t] : times)
            if (own > 0 && name.rfind ("TruePeakLimiter", 0) == 0)
                std::cout << "\n"
                          << name
                          << " relative to the plug-in's own oversampler's round trip: " << juce::String (t / own, 2)
                          << "x\n";
        // A render's conversion against the clipping it follows.
        for (auto& [name, t] : times)
            if (name.rfind ("DeliveredRate", 0) == 0)
                for (auto& [other, tc] : times)
                    if (other.substr (0, other.find ('_')) == "Full/program")
                        std::cout << name << " relative to " << other << ": " << juce::String (t / tc, 2) << "x\n";
        // The last stage's extras against the same case without them.
        for (auto& [name, t] : times)
            for (const char* extra : { "/true-peak", "/loudness", "/listen", "/preview", "/mid-side", "/linked" })
                if (const auto at = name.find (extra); at != std::string::npos)
                    for (auto& [other, t0] : times)
                        if (other == name.substr (0, at) || other == name.substr (0, at) + "_mean"
                            || other == name.substr (0, at) + "_median")
                            std::cout << name << " relative to " << other << ": " << juce::String (t / t0, 3) << "x\n";
        for (auto& [name, t] : times)
            if (name.rfind ("LoudnessReadout", 0) == 0)
                for (auto& [other, t0] : times)
                    if (other == "Full/program")
                        std::cout << name << " relative to " << other << ": " << juce::String (t / t0, 3) << "x\n";
        // A render's higher factors, and live playback with bounces set above 4x, against the
        // plug-in's 4x of the same mode and material.
        for (auto& [name, t] : times)
            if (const auto at = std::min (name.find ("/16x"), name.find ("/live")); at != std::string::npos)
                for (auto& [other, t4] : times)
                    if (other.rfind (name.substr (0, at), 0) == 0 && other.find ("x") == std::string::npos)
                        std::cout << name << " relative to " << other << ": " << juce::String (t / t4, 2) << "x\n";
    }
};
} // namespace

BENCHMARK (baseline)->Name ("Baseline/Oversampling")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (ownOversampler, vector, true)->Name ("Oversampler4x/vector")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (ownOversampler, four_wide, true, false)
    ->Name ("Oversampler4x/four-wide")
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (ownOversampler, plain, false)->Name ("Oversampler4x/plain")->Unit (benchmark::kMillisecond);
BENCHMARK (truePeakLimiter)->Name ("TruePeakLimiter/-1dBTP")->Unit (benchmark::kMillisecond);
BENCHMARK (ceilingLimiter)->Name ("CeilingLimiter/clipped")->Unit (benchmark::kMillisecond);
BENCHMARK (deliveredRate)->Name ("DeliveredRate/44.1kHz")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (clipper, program_full, false, 6.0f)->Name ("Full/program")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (clipper, program_multiband, true, 6.0f)->Name ("Multiband/program")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (clipper, hot_full, false, 18.0f)->Name ("Full/hot")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (clipper, hot_multiband, true, 18.0f)->Name ("Multiband/hot")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (clipper, program_full_16x, false, 6.0f, 16)
    ->Name ("Full/program/16x")
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (clipper, program_multiband_16x, true, 6.0f, 16)
    ->Name ("Multiband/program/16x")
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (clipper, program_full_live, false, 6.0f, 4, 16)
    ->Name ("Full/program/live-bounces16x")
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (clipper, program_multiband_live, true, 6.0f, 4, 16)
    ->Name ("Multiband/program/live-bounces16x")
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (clipper, program_full_live8, false, 6.0f, 4, 4, 8)
    ->Name ("Full/program/live8x")
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (clipper, program_full_live16, false, 6.0f, 4, 4, 16)
    ->Name ("Full/program/live16x")
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (clipper, program_full_live32, false, 6.0f, 4, 4, 32)
    ->Name ("Full/program/live32x")
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (clipper, program_multiband_live8, true, 6.0f, 4, 4, 8)
    ->Name ("Multiband/program/live8x")
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (clipper, program_multiband_live16, true, 6.0f, 4, 4, 16)
    ->Name ("Multiband/program/live16x")
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (clipper, program_multiband_live32, true, 6.0f, 4, 4, 32)
    ->Name ("Multiband/program/live32x")
    ->Unit (benchmark::kMillisecond);

BENCHMARK_CAPTURE (clipper, program_full_true_peak, false, 6.0f, 4, 4, 4, truePeak)
    ->Name ("Full/program/true-peak")
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (clipper, hot_full_true_peak, false, 18.0f, 4, 4, 4, truePeak)
    ->Name ("Full/hot/true-peak")
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (clipper, program_full_live16_true_peak, false, 6.0f, 4, 4, 16, truePeak)
    ->Name ("Full/program/live16x/true-peak")
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (clipper, program_full_loudness, false, 6.0f, 4, 4, 4, loudness)
    ->Name ("Full/program/loudness")
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (clipper, program_full_listen, false, 6.0f, 4, 4, 4, listen)
    ->Name ("Full/program/listen")
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (clipper, program_full_preview, false, 6.0f, 4, 4, 4, preview)
    ->Name ("Full/program/preview")
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (clipper, program_full_mid_side, false, 6.0f, 4, 4, 4, midSide)
    ->Name ("Full/program/mid-side")
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (clipper, hot_full_mid_side, false, 18.0f, 4, 4, 4, midSide)
    ->Name ("Full/hot/mid-side")
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (clipper, program_multiband_mid_side, true, 6.0f, 4, 4, 4, midSide)
    ->Name ("Multiband/program/mid-side")
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (clipper, program_multiband_linked, true, 6.0f, 4, 4, 4, linked)
    ->Name ("Multiband/program/linked")
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (clipper, hot_multiband_linked, true, 18.0f, 4, 4, 4, linked)
    ->Name ("Multiband/hot/linked")
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (platformListening, vorbis, Listening::codecAlone)
    ->Name ("Full/program/preview-vorbis")
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (platformListening, spotify_loud, Listening::platform)
    ->Name ("Full/program/preview-vorbis/spotify-loud")
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (platformListening, spotify_loud_mix, Listening::platformMix)
    ->Name ("Full/program/preview-vorbis/spotify-loud-mix")
    ->Unit (benchmark::kMillisecond);
BENCHMARK (loudnessMeasure)->Name ("LoudnessReadout/measuring")->Unit (benchmark::kMillisecond);

#if defined(__GLIBC__)
namespace
{
// The heap an instance holds once prepared, in bytes (glibc's count of bytes in use).
size_t preparedBytes (double rate, int block, int offlineOversampling, int liveOversampling = 4)
{
    const auto before = mallinfo2().uordblks;
    auto processor = std::make_unique<ClipperProcessor>();
    processor->setOfflineOversampling (offlineOversampling);
    processor->setLiveOversampling (liveOversampling);
    processor->prepareToPlay (rate, block);
    return mallinfo2().uordblks - before;
}

// What the offline path adds to an instance, before the timings.
void printOfflinePathMemory()
{
    juce::ScopedJuceInitialiser_GUI juce;
    preparedBytes (48000.0, 512, 32); // first-use allocations (singletons, tables) out of the way
    std::cout << "memory of the offline path per instance (above an instance as heard):\n";
    for (double rate : { 48000.0, 96000.0 })
        for (int block : { 512, 2048 })
            for (int factor : { 16, 32 })
            {
                const auto asHeard = preparedBytes (rate, block, 4);
                const auto offline = preparedBytes (rate, block, factor);
                std::cout << "  " << rate / 1000.0 << " kHz, blocks of " << block << ", " << factor
                          << "x: " << juce::roundToInt ((double) (offline - asHeard) / 1024.0)
                          << " KiB (as heard: " << juce::roundToInt ((double) asHeard / 1024.0) << " KiB)\n";
            }
    // Live at each factor (one engine, bounces as heard), with the largest block hosts use.
    std::cout << "memory of one instance playing live at each factor, blocks of 8192:\n";
    for (double rate : { 48000.0, 96000.0 })
        for (int factor : { 4, 8, 16, 32 })
            std::cout << "  " << rate / 1000.0 << " kHz, live " << factor
                      << "x: " << juce::roundToInt ((double) preparedBytes (rate, 8192, 4, factor) / 1024.0)
                      << " KiB\n";
    std::cout << std::endl;
}
} // namespace
#else
static void printOfflinePathMemory()
{
}
#endif

int main (int argc, char** argv)
{
    auto args = withRandomInterleaving (argc, argv);
    int count = (int) args.size() - 1;
    benchmark::Initialize (&count, args.data());
    printOfflinePathMemory();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
