// The lossy codecs' round trips: what a listener's decoder gives back, lined up with the file.

#include "TruePeakReference.h"
#include "tools/DemoSignal.h"
#include "tools/render/codecs/CodecCheck.h"
#include "tools/render/codecs/CodecFeed.h"
#include "vt/codec/CodecRoundTrip.h"
#include "vt/codec/FdkAac.h"

#include <fftw3.h>
#include <gtest/gtest.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <complex>

using namespace vt::render;
using namespace vt::codec;

namespace
{
// Broadband noise under a few tones, a different mix per channel: a cross-correlation of
// anything codec-shaped with it has one sharp peak.
juce::AudioBuffer<float> programLike (int channels, int n, double rate)
{
    juce::AudioBuffer<float> b (channels, n);
    juce::Random random (11);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < n; ++i)
        {
            const double t = i / rate;
            const double tones = 0.2 * std::sin (2.0 * M_PI * (220.0 + 110.0 * ch) * t)
                                 + 0.1 * std::sin (2.0 * M_PI * 3100.0 * t);
            b.setSample (ch, i, (float) (tones + 0.2 * (random.nextFloat() - 0.5f)));
        }
    return b;
}

// The lag (in samples, decoded after source) at which the two correlate best, within +-reach.
int bestLag (const float* source, const float* decoded, int n, int reach)
{
    int size = 1;
    while (size < 2 * n)
        size *= 2;
    std::vector<double> a ((size_t) size), b ((size_t) size);
    for (int i = 0; i < n; ++i)
        a[(size_t) i] = source[i], b[(size_t) i] = decoded[i];
    const int bins = size / 2 + 1;
    std::vector<fftw_complex> fa ((size_t) bins), fb ((size_t) bins);
    auto forward = [&] (std::vector<double>& x, std::vector<fftw_complex>& f)
    {
        auto plan = fftw_plan_dft_r2c_1d (size, x.data(), f.data(), FFTW_ESTIMATE);
        fftw_execute (plan);
        fftw_destroy_plan (plan);
    };
    forward (a, fa);
    forward (b, fb);
    for (int k = 0; k < bins; ++k) // conj(A) B: the correlation at lag l is at l (mod size)
    {
        const std::complex<double> p = std::conj (std::complex<double> (fa[(size_t) k][0], fa[(size_t) k][1]))
                                       * std::complex<double> (fb[(size_t) k][0], fb[(size_t) k][1]);
        fa[(size_t) k][0] = p.real(), fa[(size_t) k][1] = p.imag();
    }
    std::vector<double> corr ((size_t) size);
    auto back = fftw_plan_dft_c2r_1d (size, fa.data(), corr.data(), FFTW_ESTIMATE);
    fftw_execute (back);
    fftw_destroy_plan (back);
    int best = 0;
    for (int lag = -reach; lag <= reach; ++lag)
        if (corr[(size_t) ((lag + size) % size)] > corr[(size_t) ((best + size) % size)])
            best = lag;
    return best;
}

juce::AudioBuffer<float> roundTrip (const Codec& codec, const juce::AudioBuffer<float>& source, double rate)
{
    CodecRoundTrip trip;
    const int channels = source.getNumChannels(), n = source.getNumSamples();
    EXPECT_EQ (trip.prepare (codec, channels, rate, n), "");
    juce::AudioBuffer<float> decoded (channels, n + 1);
    int got = 0;
    auto sink = [&] (const float* const* s, int k)
    {
        for (int ch = 0; ch < channels; ++ch)
            if (got + k <= decoded.getNumSamples())
                decoded.copyFrom (ch, got, s[ch], k);
        got += k;
        return true;
    };
    for (int pos = 0; pos < n; pos += 1000) // blocks that match no codec's frame
    {
        const int k = std::min (1000, n - pos);
        const float* from[2] { source.getReadPointer (0, pos), source.getReadPointer (channels - 1, pos) };
        EXPECT_TRUE (trip.push (from, k, sink));
    }
    EXPECT_TRUE (trip.finish (sink));
    EXPECT_EQ (got, n) << codec.name;
    decoded.setSize (channels, std::min (got, n), true);
    return decoded;
}
// Three seconds of the song clipped hard, as a loud master: written 24-bit, as the check reads
// it back, and the samples the file holds.
struct ClippedMaster
{
    explicit ClippedMaster (double rate)
    {
        auto master = vt::makeSongDemo (rate, 3.0);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < master.getNumSamples(); ++i)
                master.setSample (ch, i, juce::jlimit (-0.89f, 0.89f, 6.0f * master.getSample (ch, i)));
        {
            std::unique_ptr<juce::OutputStream> stream = file.getFile().createOutputStream();
            std::unique_ptr<juce::AudioFormatWriter> writer (
                juce::WavAudioFormat().createWriterFor (stream.get(), rate, 2, 24, {}, 0));
            EXPECT_NE (writer, nullptr);
            if (writer == nullptr)
                return;
            stream.release();
            EXPECT_TRUE (writer->writeFromAudioSampleBuffer (master, 0, master.getNumSamples()));
        }
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file.getFile()));
        EXPECT_NE (reader, nullptr);
        written.setSize (2, master.getNumSamples());
        if (reader != nullptr)
            reader->read (&written, 0, written.getNumSamples(), 0, true, true);
    }

    juce::TemporaryFile file { ".wav" };
    juce::AudioBuffer<float> written;
};

// The known codecs of these names, in this order.
std::vector<Codec> codecsNamed (std::initializer_list<const char*> names)
{
    std::vector<Codec> codecs;
    for (const char* name : names)
        for (const auto& c : knownCodecs())
            if (juce::String (c.name) == name)
                codecs.push_back (c);
    return codecs;
}
} // namespace

// Each codec's decode lines up with its source to the sample, at the source's length, at the
// rates masters are delivered at (Opus by way of 48 kHz and back).
TEST (Codecs, EveryDecodeLinesUpWithTheSourceToTheSample)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        const int n = (int) rate * 2;
        const auto source = programLike (2, n, rate);
        for (const auto& codec : knownCodecs())
        {
            SCOPED_TRACE (juce::String (codec.name) + " at " + juce::String (rate, 0) + " Hz");
            const auto decoded = roundTrip (codec, source, rate);
            ASSERT_EQ (decoded.getNumSamples(), n);
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_EQ (bestLag (source.getReadPointer (ch), decoded.getReadPointer (ch), n, 4096), 0);
            // And it is the source, give or take the codec's noise.
            double error = 0.0, power = 0.0;
            for (int i = n / 4; i < n * 3 / 4; ++i)
            {
                const double d = decoded.getSample (0, i) - source.getSample (0, i);
                error += d * d;
                power += (double) source.getSample (0, i) * source.getSample (0, i);
            }
            EXPECT_LT (10.0 * std::log10 (error / power), -6.0);
        }
    }
}

// Without the Fraunhofer encoder (a library that is not there stands for it), an AAC codec is
// refused in one line that names the package, and "streaming" goes on with the other three
// and says so; with it, nothing is left out.
TEST (Codecs, WithoutTheAacEncoderStreamingGoesOnWithoutAac)
{
    const auto missing = openFdkAac ("libfdk-aac-not-there.so.2");
    ASSERT_FALSE (missing.available());
    EXPECT_TRUE (missing.error.contains ("apt install libfdk-aac2")) << missing.error;
    EXPECT_TRUE (missing.version().isEmpty());

    struct Case
    {
        const char* list;
        const char* codecs; // what is checked, or empty where the list is refused
    };
    const Case cases[] { { "aac-256", "" },
                         { "opus-96,aac-128", "" },
                         { "streaming", "opus-160 vorbis-q5 mp3-320" },
                         { "streaming,mp3-128", "opus-160 vorbis-q5 mp3-320 mp3-128" },
                         { "opus-96", "opus-96" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.list);
        juce::String error, note;
        const auto list = parseCodecList (c.list, missing.error, error, note);
        if (juce::String (c.codecs).isEmpty())
        {
            EXPECT_FALSE (list.has_value());
            EXPECT_TRUE (error.startsWith ("aac-")) << error;
            EXPECT_TRUE (error.contains ("libfdk-aac2")) << error;
            EXPECT_FALSE (error.containsChar ('\n'));
            continue;
        }
        ASSERT_TRUE (list.has_value()) << error;
        juce::StringArray names;
        for (const auto& codec : *list)
            names.add (codec.name);
        EXPECT_EQ (names.joinIntoString (" "), c.codecs);
        EXPECT_EQ (note.contains ("without AAC"), juce::String (c.list).contains ("streaming")) << note;
        EXPECT_FALSE (note.containsChar ('\n'));
    }

    ASSERT_TRUE (fdkAac().available()) << fdkAac().error << " (scripts/setup.sh installs it)";
    EXPECT_TRUE (fdkAac().version().startsWith ("FDK AAC ")) << fdkAac().version();
    juce::String error, note;
    const auto all = parseCodecList ("streaming", fdkAac().error, error, note);
    ASSERT_TRUE (all.has_value());
    EXPECT_EQ (all->size(), 4u);
    EXPECT_EQ (juce::String (all->front().name), "aac-256");
    EXPECT_TRUE (note.isEmpty());
}

// The check's decoded true peak is what a 16x reconstruction of the decode reads, to 0.05 dB, on
// a clipped master whose decodes burst over full scale.
TEST (Codecs, TheDecodedTruePeakIsTheWaveformsToAFewHundredths)
{
    constexpr double rate = 44100.0;
    const ClippedMaster master (rate);
    const auto& temp = master.file;
    const auto& written = master.written;

    const auto codecs = codecsNamed ({ "aac-128", "opus-96" });
    std::vector<CodecFigures> figures;
    ASSERT_EQ (checkCodecs (temp.getFile(), codecs, {}, figures), "");
    for (size_t i = 0; i < codecs.size(); ++i)
    {
        SCOPED_TRACE (codecs[i].name);
        const auto decoded = roundTrip (codecs[i], written, rate);
        const double reference = reference::truePeak16xDb (decoded);
        EXPECT_GT (reference, 0.0) << "the fixture's decodes must burst over full scale";
        EXPECT_NEAR (figures[i].truePeakDb, reference, 0.05);
    }
}

namespace
{
void expectSameFigures (const CodecFigures& a, const CodecFigures& b)
{
    EXPECT_EQ (a.codec, b.codec);
    EXPECT_EQ (a.codecRate, b.codecRate);
    EXPECT_EQ (a.converted, b.converted);
    EXPECT_EQ (a.samplePeakDb, b.samplePeakDb);
    EXPECT_EQ (a.truePeakDb, b.truePeakDb);
    EXPECT_EQ (a.clippedSamples, b.clippedSamples);
    EXPECT_EQ (a.overCeilingSamples, b.overCeilingSamples);
    EXPECT_EQ (a.worstAtSeconds, b.worstAtSeconds);
    ASSERT_EQ (a.overs.size(), b.overs.size());
    for (size_t i = 0; i < a.overs.size(); ++i)
    {
        EXPECT_EQ (a.overs[i].start, b.overs[i].start);
        EXPECT_EQ (a.overs[i].end, b.overs[i].end);
        EXPECT_EQ (a.overs[i].truePeakDb, b.overs[i].truePeakDb);
    }
}
} // namespace

// However the codecs share the work, the figures are the same to the bit: one codec after
// another on the caller's thread, each on a thread of its own, fewer threads than codecs, and
// the audio handed over in blocks that match neither a codec's frame nor the feed's pieces.
TEST (Codecs, SharingTheWorkBetweenThreadsChangesNoFigure)
{
    constexpr double rate = 44100.0;
    const ClippedMaster master (rate);
    const auto& temp = master.file;
    const auto& written = master.written;

    // Five codecs, so that two threads must share them; a limit the decodes go over.
    const auto codecs = codecsNamed ({ "aac-256", "opus-160", "vorbis-q5", "mp3-320", "mp3-128" });
    CodecCheckSettings settings;
    settings.ceiling = 0.85f;
    settings.limitDb = -1.5;
    std::vector<CodecFigures> oneAtATime;
    ASSERT_EQ (checkCodecs (temp.getFile(), codecs, settings, oneAtATime), "");
    ASSERT_EQ (oneAtATime.size(), codecs.size());
    for (const auto& f : oneAtATime)
        EXPECT_FALSE (f.overs.empty()) << f.codec << ": the fixture must go over the limit";

    // Fewer threads than codecs, and one for each.
    for (const int threads : { 2, 16 })
    {
        SCOPED_TRACE (juce::String (threads) + " threads");
        settings.threads = threads;
        std::vector<CodecFigures> shared;
        ASSERT_EQ (checkCodecs (temp.getFile(), codecs, settings, shared), "");
        ASSERT_EQ (shared.size(), codecs.size());
        for (size_t i = 0; i < codecs.size(); ++i)
            expectSameFigures (shared[i], oneAtATime[i]);
    }

    // Blocks of any length, as a render writes them.
    settings.threads = 3;
    CodecFeed feed (codecs, settings);
    feed.prepare (temp.getFile(), 2, rate, written.getNumSamples(), 1.0f);
    for (int pos = 0; pos < written.getNumSamples(); pos += 1000)
    {
        const float* from[2] { written.getReadPointer (0, pos), written.getReadPointer (1, pos) };
        feed.add (from, std::min (1000, written.getNumSamples() - pos));
    }
    std::vector<CodecFigures> fed;
    ASSERT_EQ (feed.finish (fed), "");
    ASSERT_EQ (fed.size(), codecs.size());
    for (size_t i = 0; i < codecs.size(); ++i)
        expectSameFigures (fed[i], oneAtATime[i]);
}
