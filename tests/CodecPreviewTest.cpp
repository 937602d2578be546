// The live codec preview: the decode (or the output itself, passed through for a lossless
// service) after a fixed latency, exact offline, silence (never older audio) where the worker is
// late, and its figures those of the decode.

#include "vt/codec/CodecPreview.h"
#include "vt/codec/CodecRoundTrip.h"
#include "vt/codec/DecodeMeter.h"
#include "vt/codec/PreviewCodecs.h"

#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>

using vt::codec::CodecPreview;

namespace
{
using Channels = std::vector<std::vector<float>>;

// Tones and noise at a master's level, its peaks above -1 dBFS, then half a second of silence
// (so that every reading of the decode is in before the end).
Channels master (int n, double rate)
{
    Channels c (2, std::vector<float> ((size_t) n));
    juce::Random random (7);
    const int sounding = n - (int) (0.5 * rate);
    for (int i = 0; i < sounding; ++i)
    {
        const double t = i / rate;
        const double tones = 0.45 * std::sin (2.0 * M_PI * 220.0 * t) + 0.25 * std::sin (2.0 * M_PI * 3300.0 * t);
        for (int ch = 0; ch < 2; ++ch)
            c[(size_t) ch][(size_t) i] = (float) (tones * (ch == 0 ? 1.0 : 0.9) + 0.3 * (random.nextFloat() - 0.5f));
    }
    return c;
}

// The round trip of the master from `from` on, as the render tool makes it.
Channels roundTrip (const char* name, const Channels& in, int from, double rate)
{
    const auto& codec = vt::codec::previewCodecs()[(size_t) vt::codec::previewCodecIndex (name)];
    const int n = (int) in[0].size() - from;
    vt::codec::CodecRoundTrip trip;
    EXPECT_EQ (trip.prepare (codec, 2, rate, n), "");
    Channels out (2);
    const auto sink = [&] (const float* const* s, int m)
    {
        for (int ch = 0; ch < 2; ++ch)
            out[(size_t) ch].insert (out[(size_t) ch].end(), s[ch], s[ch] + m);
        return true;
    };
    for (int done = 0; done < n; done += 4096)
    {
        const float* p[2] { in[0].data() + from + done, in[1].data() + from + done };
        EXPECT_TRUE (trip.push (p, std::min (4096, n - done), sink));
    }
    EXPECT_TRUE (trip.finish (sink));
    return out;
}

// Plays the master through a preview in blocks; `offline (block index)` says how each is played.
struct Playing
{
    std::atomic<int> choice;
    CodecPreview preview;
    Channels out { 2 };

    Playing (int codec, double rate, int block) : choice (codec), preview (choice, rate, 2, block) { }
    Playing (const char* name, double rate, int block) : Playing (vt::codec::previewCodecIndex (name), rate, block) { }

    // Live blocks may be paced to the clock at pacedRate, as an audio device takes them.
    void play (const Channels& in, int from, int to, int block, bool offline, float ceiling = 1.0f,
               double pacedRate = 0.0)
    {
        std::vector<float> l ((size_t) block), r ((size_t) block);
        const auto started = std::chrono::steady_clock::now();
        for (int at = from; at < to; at += block)
        {
            if (pacedRate > 0.0)
                std::this_thread::sleep_until (started + std::chrono::duration<double> ((at - from) / pacedRate));
            const int k = std::min (block, to - at);
            std::copy_n (in[0].begin() + at, k, l.begin());
            std::copy_n (in[1].begin() + at, k, r.begin());
            float* io[2] { l.data(), r.data() };
            preview.process (io, k, CodecPreview::Listen::decode, offline, ceiling);
            out[0].insert (out[0].end(), l.begin(), l.begin() + k);
            out[1].insert (out[1].end(), r.begin(), r.begin() + k);
        }
    }
};

bool aacMissing (const char* name)
{
    return juce::String (name).startsWith ("aac")
           && vt::codec::whyUnavailable (vt::codec::previewCodecs()[(size_t) vt::codec::previewCodecIndex (name)])
                  .isNotEmpty();
}
} // namespace

// Offline, the preview is the render tool's decode of the master, after the plug-in's pre-roll
// and the preview's latency, and its figures are the decode's.
TEST (CodecPreview, OfflineIsTheDecodeAfterItsLatencyWithTheDecodesFigures)
{
    struct Case
    {
        const char* codec;
        double rate;
        int block, preroll;
    };
    for (const auto c : { Case { "aac-256", 44100.0, 512, 300 }, Case { "opus-160", 44100.0, 64, 0 },
                          Case { "vorbis-q5", 48000.0, 1024, 1500 }, Case { "mp3-320", 96000.0, 480, 77 } })
    {
        SCOPED_TRACE (c.codec + juce::String (" at ") + juce::String (c.rate));
        if (aacMissing (c.codec))
            continue; // the Fraunhofer library is not installed
        const int n = (int) (2.0 * c.rate);
        const auto in = master (n, c.rate);
        const float ceiling = 0.7f;
        Playing p (c.codec, c.rate, c.block);
        p.preview.restart (c.preroll);
        const int latency = p.preview.latencySamples();
        EXPECT_EQ (latency, CodecPreview::latencyFor (c.rate, c.block));
        p.play (in, 0, n, c.block, true, ceiling);

        const auto decode = roundTrip (c.codec, in, c.preroll, c.rate);
        const int shift = c.preroll + latency;
        double worst = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const float expected = i < shift ? 0.0f : decode[(size_t) ch][(size_t) (i - shift)];
                worst = std::max (worst, (double) std::abs (p.out[(size_t) ch][(size_t) i] - expected));
            }
        EXPECT_LT (worst, 1e-6);
        EXPECT_EQ (p.preview.dropOuts(), 0);

        // The figures of the decode that came out, as the render tool measures it.
        vt::codec::CodecFigures figures;
        vt::codec::DecodeLimits limits;
        limits.ceiling = ceiling;
        limits.limitDb = 20.0 * std::log10 (ceiling);
        vt::codec::DecodeMeter meter (2, c.rate, limits, figures);
        const float* heard[2] { decode[0].data(), decode[1].data() };
        meter.add (heard, n - shift);
        meter.finish();
        const auto live = p.preview.figures();
        EXPECT_EQ (live.codec, vt::codec::previewCodecIndex (c.codec));
        EXPECT_NEAR (live.truePeakDb, figures.truePeakDb, 1e-6);
        EXPECT_EQ (live.overCeiling, figures.overCeilingSamples);
        EXPECT_GT (live.overCeiling, 0);
        EXPECT_EQ (live.overFullScale, figures.clippedSamples);
    }
}

// The meter's figures of a stretch, read as the preview reads a decode.
vt::codec::CodecFigures figuresOf (const Channels& in, int from, int to, double rate, float ceiling)
{
    vt::codec::CodecFigures figures;
    vt::codec::DecodeLimits limits;
    limits.ceiling = ceiling;
    limits.limitDb = 20.0 * std::log10 (ceiling);
    vt::codec::DecodeMeter meter (2, rate, limits, figures);
    const float* heard[2] { in[0].data() + from, in[1].data() + from };
    meter.add (heard, to - from);
    meter.finish();
    return figures;
}

// Samples of `heard` from `from` to `to` that are not, bit for bit, the input `delay` earlier.
int inexactSamples (const Channels& heard, const Channels& in, int from, int to, int delay)
{
    int inexact = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = from; i < to; ++i)
            inexact += std::memcmp (&heard[(size_t) ch][(size_t) i], &in[(size_t) ch][(size_t) (i - delay)],
                                    sizeof (float))
                       != 0;
    return inexact;
}

// Passed through for a lossless service, the output comes back bit for bit after the same
// latency as a codec's decode, from the pre-roll on, with the true peak and overs of the output.
TEST (CodecPreview, LosslessIsTheOutputItselfAfterTheLatencyWithItsFigures)
{
    struct Case
    {
        double rate;
        int block, preroll;
    };
    for (const auto c :
         { Case { 44100.0, 1, 0 }, Case { 44100.0, 333, 77 }, Case { 96000.0, 1, 300 }, Case { 96000.0, 333, 0 } })
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, blocks of " + juce::String (c.block));
        const float ceiling = 0.7f;
        Playing p (CodecPreview::kLossless, c.rate, c.block);
        const int latency = p.preview.latencySamples();
        EXPECT_EQ (latency, CodecPreview::latencyFor (c.rate, c.block));
        const int n = latency + (int) (0.8 * c.rate), shift = c.preroll + latency;
        const auto in = master (n, c.rate);
        p.preview.restart (c.preroll);
        p.play (in, 0, n, c.block, true, ceiling);

        int loud = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < shift; ++i)
                loud += std::abs (p.out[(size_t) ch][(size_t) i]) > 0.0f;
        EXPECT_EQ (loud, 0);
        EXPECT_EQ (inexactSamples (p.out, in, shift, n, latency), 0);
        EXPECT_EQ (p.preview.dropOuts(), 0);

        const auto expected = figuresOf (in, c.preroll, n, c.rate, ceiling);
        const auto live = p.preview.figures();
        EXPECT_EQ (live.codec, CodecPreview::kLossless);
        EXPECT_NEAR (live.truePeakDb, expected.truePeakDb, 1e-9);
        EXPECT_GT (live.truePeakDb, 20.0 * std::log10 (ceiling));
        EXPECT_EQ (live.overCeiling, expected.overCeilingSamples);
        EXPECT_GT (live.overCeiling, 0);
        EXPECT_EQ (live.overFullScale, expected.clippedSamples);
        EXPECT_EQ (p.preview.failure(), "");
    }
}

// Live, with a worker that keeps up: from a codec to the pass-through and back at one latency,
// the pass-through exact once it has taken over, and nothing dropped out or played silent.
TEST (CodecPreview, SwitchesBetweenACodecAndLosslessWhilePlaying)
{
    const double rate = 48000.0;
    const int block = 480, stretch = (int) (0.6 * rate), n = 4 * stretch;
    const auto in = master (n, rate);
    Playing p ("opus-160", rate, block);
    const int latency = p.preview.latencySamples();
    p.preview.restart (0);
    p.play (in, 0, stretch, block, false, 1.0f, rate);
    const int drops = p.preview.dropOuts();
    const int opus = vt::codec::previewCodecIndex ("opus-160");
    EXPECT_EQ (p.preview.figures().codec, opus);

    p.choice = CodecPreview::kLossless;
    p.play (in, stretch, 2 * stretch, block, false, 1.0f, rate);
    EXPECT_EQ (p.preview.figures().codec, CodecPreview::kLossless);
    // What was handed over once the worker took the switch in (within the time it has to keep
    // up) is heard as it was, one latency later.
    const int takenIn = stretch + (int) (CodecPreview::kWorkerSeconds * rate) + block;
    EXPECT_EQ (inexactSamples (p.out, in, takenIn + latency, 2 * stretch, latency), 0);

    p.choice = opus;
    p.play (in, 2 * stretch, n, block, false, 1.0f, rate);
    EXPECT_EQ (p.preview.figures().codec, opus);
    EXPECT_EQ (p.preview.latencySamples(), CodecPreview::latencyFor (rate, block));
    EXPECT_EQ (p.preview.dropOuts(), drops);
    int quiet = 0;
    for (int i = latency; i < n - (int) (0.6 * rate); ++i)
        quiet += std::abs (p.out[0][(size_t) i]) <= 0.0f;
    EXPECT_LT (quiet, 10);
}

// However a codec holds audio back, its decode is out before the preview's latency runs out.
TEST (CodecPreview, EveryCodecKeepsBackLessThanItsAllowance)
{
    for (const auto& codec : vt::codec::previewCodecs())
        for (const double rate : { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 96000.0, 192000.0 })
        {
            SCOPED_TRACE (codec.name + juce::String (" at ") + juce::String (rate));
            if (aacMissing (codec.name))
                continue;
            const int n = (int) (3.0 * rate);
            const auto in = master (n, rate);
            vt::codec::CodecRoundTrip trip;
            ASSERT_EQ (trip.prepare (codec, 2, rate, std::numeric_limits<juce::int64>::max() / 4), "");
            juce::int64 fed = 0, out = 0, most = 0;
            for (int at = 0; at < n; at += 32)
            {
                const int k = std::min (32, n - at);
                const float* p[2] { in[0].data() + at, in[1].data() + at };
                trip.push (p, k, [&] (const float* const*, int m) { return (out += m) > 0; });
                fed += k;
                most = std::max (most, fed - out);
            }
            EXPECT_LE (most, CodecPreview::codecAllowance (rate));
            std::printf ("%-10s %6.0f Hz: keeps back %6lld samples (%5.1f ms)\n", codec.name, rate, (long long) most,
                         1000.0 * (double) most / rate);
        }
}

// A worker that falls behind leaves silence where its decode is missing, never an older
// stretch; once it catches up, the decode is exact again. Switching codecs leaves no gap.
TEST (CodecPreview, ALateWorkerGivesSilenceNeverOlderAudioAndCatchesUp)
{
    const double rate = 44100.0;
    const int block = 64, n = (int) (3.0 * rate);
    const auto in = master (n, rate);
    Playing p ("mp3-320", rate, block);
    p.preview.restart (0);
    const int latency = p.preview.latencySamples();
    const int late = (int) rate, lateEnd = late + latency;
    p.play (in, 0, late, block, true);
    p.preview.holdWorker (true);
    p.play (in, late, lateEnd, block, false);
    p.preview.holdWorker (false);
    p.play (in, lateEnd, n, block, true);
    const auto decode = roundTrip ("mp3-320", in, 0, rate);

    int silent = 0, exact = 0, other = 0;
    for (int i = latency; i < n; ++i)
        for (int ch = 0; ch < 2; ++ch)
        {
            const float heard = p.out[(size_t) ch][(size_t) i], expected = decode[(size_t) ch][(size_t) (i - latency)];
            if (std::abs (heard - expected) < 1e-6f && std::abs (expected) > 0.0f)
                ++exact;
            else if (std::abs (heard) <= 0.0f)
                silent += i >= late && i < lateEnd;
            else
                ++other;
        }
    EXPECT_EQ (other, 0);
    EXPECT_GT (exact, n);
    EXPECT_GT (silent, 1000);
    EXPECT_GT (p.preview.dropOuts(), 0);
    // After the late stretch the decode is whole again, to the last sample.
    for (int i = lateEnd + latency; i < n; ++i)
        ASSERT_NEAR (p.out[0][(size_t) i], decode[0][(size_t) (i - latency)], 1e-6f) << i;

    // Another codec takes over where the decode stands, without a silent sample.
    const int drops = p.preview.dropOuts();
    p.choice = vt::codec::previewCodecIndex ("vorbis-q5");
    p.play (in, 0, n, block, true);
    EXPECT_EQ (p.preview.dropOuts(), drops);
    EXPECT_EQ (p.preview.figures().codec, vt::codec::previewCodecIndex ("vorbis-q5"));
    int quiet = 0;
    for (int i = n + latency; i < 2 * n - (int) (0.6 * rate); ++i)
        quiet += std::abs (p.out[0][(size_t) i]) <= 0.0f;
    EXPECT_LT (quiet, 10);
}

// However often a stream begins again (each transport stop does), its decode is heard.
TEST (CodecPreview, PlaysAfterTensOfThousandsOfRestarts)
{
    const double rate = 48000.0;
    const int block = 512, n = (int) (1.0 * rate);
    const auto in = master (n, rate);
    Playing p ("opus-160", rate, block);
    for (int i = 0; i < 40000; ++i)
        p.preview.restart (0);
    p.play (in, 0, n, block, true);
    const auto decode = roundTrip ("opus-160", in, 0, rate);
    const int latency = p.preview.latencySamples();
    float worst = 0.0f, loudest = 0.0f;
    for (int i = latency; i < n; ++i)
    {
        worst = std::max (worst, std::abs (p.out[0][(size_t) i] - decode[0][(size_t) (i - latency)]));
        loudest = std::max (loudest, std::abs (p.out[0][(size_t) i]));
    }
    EXPECT_LT (worst, 1e-6f);
    EXPECT_GT (loudest, 0.1f);
    EXPECT_EQ (p.preview.dropOuts(), 0);
}
