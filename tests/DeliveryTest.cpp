// Delivery files: another rate after the clipper, FLAC in and out.

#include "FlacDecode.h"
#include "RenderToolRig.h"
#include "TruePeakReference.h"

#include <cmath>

namespace
{
float samplePeak (const juce::AudioBuffer<float>& audio)
{
    return audio.getMagnitude (0, audio.getNumSamples());
}

juce::AudioBuffer<float> sine (double rate, double seconds, double hz, float peak)
{
    juce::AudioBuffer<float> b (2, (int) std::lround (rate * seconds));
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (ch, i, peak * (float) std::sin (2.0 * M_PI * hz * i / rate));
    return b;
}

// A 16-bit FLAC file as the tool writes it, bypassed, of the first seconds of the drum loop.
bool writeFlacOfTheDemo (const juce::File& flac, double rate, double seconds)
{
    const auto source = flac.getSiblingFile (flac.getFileNameWithoutExtension() + "-source.wav");
    writeAudio (source, vt::makeDemoSignal (rate, seconds), rate, juce::WavAudioFormat(), 16);
    return runTool ({ source.getFullPathName(), flac.getFullPathName(), "bypass=Bypass", "--bits", "16" }).exitCode
           == 0;
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock m;
    file.loadFileAsData (m);
    return m;
}
} // namespace

// A master clipped at its working rate and delivered at another: the true-peak limit holds for
// the file as written, by libebur128 and by a 16x reference, and no sample passes the ceiling.
TEST_F (RenderTool, ARateConversionHoldsTheTruePeakLimitAtTheDeliveredRate)
{
    struct Case
    {
        double from, to;
    };
    for (const auto [from, to] : { Case { 96000, 44100 }, Case { 48000, 44100 }, Case { 44100, 48000 } })
    {
        SCOPED_TRACE (juce::String (from) + " Hz -> " + juce::String (to) + " Hz");
        const auto input = dir.getChildFile ("master.wav"), output = dir.getChildFile ("delivered.wav");
        const auto master = vt::makeDemoSignal (from, 1.5);
        writeAudio (input, master, from, juce::WavAudioFormat());
        const auto r = runTool ({ input.getFullPathName(), output.getFullPathName(), "drive=9", "ceiling=-1",
                                  "match=Off", "--rate", juce::String ((int) to), "--bits", "16", "--true-peak", "-1",
                                  "--json" });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        const auto json = jsonOf (r.output);
        EXPECT_LE ((double) json["output_true_peak_dbtp"], -1.0);
        EXPECT_EQ ((double) json["rate"], to);
        EXPECT_EQ ((double) json["sample_rate"], from);
        EXPECT_EQ (json["rate_converted_by"].toString(), "libsoxr VHQ");
        EXPECT_EQ ((int) json["bits"], 16);

        double rate = 0;
        int bits = 0;
        const auto audio = readAudio (output, &rate, &bits);
        EXPECT_EQ (rate, to);
        EXPECT_EQ (bits, 16);
        EXPECT_EQ (audio.getNumSamples(), (int) std::llround (master.getNumSamples() * to / from));
        const double measured = reference::truePeak16xDb (audio, 100);
        EXPECT_LE (measured, -0.95);
        EXPECT_GT (measured, -1.5); // the limit was reached: the test measures what it claims to
        EXPECT_LE (samplePeak (audio), juce::Decibels::decibelsToGain (-1.0f));
    }
}

// A preset that holds its own true peak keeps it when the file is delivered at another rate,
// where the conversion would raise the peaks between the samples again.
TEST_F (RenderTool, APresetsTruePeakCeilingHoldsAtTheDeliveredRate)
{
    const auto input = dir.getChildFile ("master.wav"), output = dir.getChildFile ("delivered.wav");
    const auto master = vt::makeDemoSignal (48000.0, 1.5);
    writeAudio (input, master, 48000.0, juce::WavAudioFormat());
    const auto r = runTool ({ input.getFullPathName(), output.getFullPathName(), "--preset", "Streaming Master -1 dBTP",
                              "drive=9", "--rate", "44100", "--bits", "16", "--json" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_LE ((double) jsonOf (r.output)["output_true_peak_dbtp"], -1.0);
    const auto audio = readAudio (output);
    const double measured = reference::truePeak16xDb (audio, 100);
    EXPECT_LE (measured, -0.95);
    EXPECT_GT (measured, -1.5); // the ceiling was reached
}

// Without a true-peak limit the conversion's ringing is taken down to the ceiling again at the
// delivered rate, and where no ceiling holds (bypass) to full scale: nothing wraps or clips.
TEST_F (RenderTool, AfterAConversionTheCeilingIsHeldAgain)
{
    const auto output = dir.getChildFile ("delivered.wav");
    // Each case shows that the conversion alone would pass the ceiling: the look-ahead gain had
    // to act, or the input's true peak (what a conversion up brings out) lies above it.
    struct Case
    {
        const char* what;
        double from, to;
        juce::StringArray settings;
        float ceilingDb;
        const char* evidence;
    };
    const Case cases[] = {
        { "clipped",
          96000.0,
          44100.0,
          { "drive=9", "ceiling=-1", "match=Off" },
          -1.0f,
          "delivered_ceiling_max_reduction_db" },
        { "bypassed at full scale", 48000.0, 96000.0, { "bypass=Bypass" }, 0.0f, "input_true_peak_dbtp" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto input = dir.getChildFile ("master" + juce::String ((int) c.from) + ".wav");
        writeAudio (input, vt::makeDemoSignal (c.from, 1.5, 1.0f), c.from, juce::WavAudioFormat());
        juce::StringArray args { input.getFullPathName(), output.getFullPathName(), "--rate", juce::String ((int) c.to),
                                 "--json" };
        args.addArray (c.settings);
        const auto r = runTool (args);
        ASSERT_EQ (r.exitCode, 0) << r.output;
        const auto json = jsonOf (r.output);
        EXPECT_NEAR ((double) json["delivered_ceiling_dbfs"], c.ceilingDb, 1e-4);
        EXPECT_GT ((double) json[c.evidence], 0.05);
        EXPECT_LE (samplePeak (readAudio (output)), juce::Decibels::decibelsToGain (c.ceilingDb) + 1.0f / 8388608.0f);
    }
    const auto text = runTool ({ path ("master96000.wav"), output.getFullPathName(), "drive=9", "ceiling=-1",
                                 "match=Off", "--rate", "44100" });
    EXPECT_TRUE (
        text.output.contains ("96 kHz -> 44.1 kHz by libsoxr (very high quality), then the ceiling (-1.00 dBFS) held "
                              "again by a look-ahead gain"))
        << text.output;
    EXPECT_TRUE (text.output.contains ("written:            WAV, 44.1 kHz, 24-bit, rounded")) << text.output;
}

// The converted file lines up with the input in time: a tone rendered bypassed is the same tone
// at the new rate, sample for sample, with no delay.
TEST_F (RenderTool, AConvertedFileLinesUpWithTheInput)
{
    const double hz = 1000.0;
    const auto input = dir.getChildFile ("tone.wav"), output = dir.getChildFile ("converted.wav");
    writeAudio (input, sine (48000.0, 1.0, hz, 0.5f), 48000.0, juce::WavAudioFormat(), 32);
    for (const double to : { 96000.0, 44100.0 })
    {
        SCOPED_TRACE (to);
        const auto r = runTool ({ input.getFullPathName(), output.getFullPathName(), "bypass=Bypass", "--float",
                                  "--rate", juce::String ((int) to) });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        const auto audio = readAudio (output);
        const auto expected = sine (to, 1.0, hz, 0.5f);
        ASSERT_EQ (audio.getNumSamples(), expected.getNumSamples());
        float worst = 0.0f;
        for (int i = 1000; i < audio.getNumSamples() - 1000; ++i) // the file's own ends ring
            worst = std::max (worst, std::abs (audio.getSample (1, i) - expected.getSample (1, i)));
        EXPECT_LT (worst, 1.0e-4f); // a sample's delay would be 0.03 at 96 kHz
    }
}

// The loudness target is found for the file as delivered, with the conversion in the loop.
TEST_F (RenderTool, ALoudnessTargetIsReachedAtTheDeliveredRate)
{
    const auto input = dir.getChildFile ("short.wav");
    writeAudio (input, vt::makeDemoSignal (48000.0, 2.0), 48000.0, juce::WavAudioFormat());
    const auto r = runTool ({ input.getFullPathName(), path ("target.wav"), "--target-lufs", "-11", "--rate", "44100",
                              "--bits", "16", "--json" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    const auto json = jsonOf (r.output);
    EXPECT_NEAR ((double) json["output_loudness_lufs"], -11.0, 0.1);
    EXPECT_LE ((double) json["output_true_peak_dbtp"], -1.0);
    EXPECT_EQ ((double) json["rate"], 44100.0);
}

// FLAC: what the tool writes decodes, with libFLAC alone, to exactly what it writes as WAV,
// and a FLAC input renders exactly as its WAV twin does.
TEST_F (RenderTool, FlacHoldsWhatAWavWouldAndRendersLikeItsWavTwin)
{
    const auto source = dir.getChildFile ("short.wav");
    writeAudio (source, vt::makeDemoSignal (48000.0, 2.0), 48000.0, juce::WavAudioFormat());
    for (const char* bits : { "16", "24" })
    {
        SCOPED_TRACE (bits);
        for (const char* name : { "clipped.wav", "clipped.flac" })
        {
            const auto r = runTool ({ source.getFullPathName(), path (name), "drive=6", "--bits", bits });
            ASSERT_EQ (r.exitCode, 0) << r.output;
            EXPECT_TRUE (r.output.contains (juce::String (name).endsWith ("flac")
                                                ? "written:            FLAC, 48 kHz, "
                                                : "written:            WAV, 48 kHz, "))
                << r.output;
        }
        const auto decoded = decodeFlac (dir.getChildFile ("clipped.flac"));
        ASSERT_TRUE (decoded.ok);
        EXPECT_EQ (decoded.bits, juce::String (bits).getIntValue());
        EXPECT_EQ (decoded.rate, 48000.0);
        const auto flac = flacAudio (decoded), wav = readAudio (dir.getChildFile ("clipped.wav"));
        ASSERT_EQ (flac.getNumSamples(), wav.getNumSamples());
        ASSERT_EQ (flac.getNumChannels(), wav.getNumChannels());
        for (int ch = 0; ch < wav.getNumChannels(); ++ch)
            ASSERT_EQ (0, std::memcmp (flac.getReadPointer (ch), wav.getReadPointer (ch),
                                       sizeof (float) * (size_t) wav.getNumSamples()));
    }

    // The twin: the same samples as a 24-bit WAV. The loudness target reads each input several
    // times, so the FLAC reader seeks back to the start too.
    const auto flacInput = dir.getChildFile ("clipped.flac"), wavInput = dir.getChildFile ("twin.wav");
    writeAudio (wavInput, flacAudio (decodeFlac (flacInput)), 48000.0, juce::WavAudioFormat(), 24);
    for (const auto* input : { &flacInput, &wavInput })
    {
        const auto r = runTool ({ input->getFullPathName(), path (input == &flacInput ? "fromFlac.wav" : "fromWav.wav"),
                                  "mode=Multiband", "--target-lufs", "-10" });
        ASSERT_EQ (r.exitCode, 0) << r.output;
    }
    EXPECT_EQ (bytesOf (dir.getChildFile ("fromFlac.wav")), bytesOf (dir.getChildFile ("fromWav.wav")));

    // A batch writes FLAC when asked, the same bytes as a single render.
    const auto r = runTool (
        { source.getFullPathName(), "--out-dir", path ("batch"), "--flac", "drive=6", "--bits", "24" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_EQ (bytesOf (dir.getChildFile ("batch/short.flac")), bytesOf (dir.getChildFile ("clipped.flac")));
}

// A damaged FLAC file is refused with one line, and nothing is written: a checksum fails, the
// signature does not match, the stream ends early. Random damage either does the same or
// leaves the audio as it was (a byte in the encoder's name): it never renders other audio.
TEST_F (RenderTool, DamagedFlacFilesFailWithOneClearLine)
{
    const auto good = dir.getChildFile ("good.flac");
    ASSERT_TRUE (writeFlacOfTheDemo (good, 48000.0, 0.5));
    const auto bytes = bytesOf (good);
    const auto clean = runTool ({ good.getFullPathName(), path ("clean.wav"), "drive=6" });
    ASSERT_EQ (clean.exitCode, 0) << clean.output;
    const auto cleanOutput = bytesOf (dir.getChildFile ("clean.wav"));

    const auto input = dir.getChildFile ("damaged.flac"), output = dir.getChildFile ("out.wav");
    auto damaged = [&] (int at, int flip, size_t keep)
    {
        juce::MemoryBlock b (bytes.getData(), std::min (keep, bytes.getSize()));
        if (at >= 0)
            static_cast<char*> (b.getData())[at] ^= (char) flip;
        return b;
    };
    auto render = [&] (const juce::MemoryBlock& b)
    {
        input.replaceWithData (b.getData(), b.getSize());
        return runTool ({ input.getFullPathName(), output.getFullPathName(), "drive=6" });
    };
    auto expectRefused = [&] (const ::Run& r, const char* says)
    {
        EXPECT_EQ (r.exitCode, 1);
        const auto lines = juce::StringArray::fromLines (r.output.trim());
        EXPECT_TRUE (lines[lines.size() - 1].startsWith ("vt-clipper-render: ")) << r.output;
        EXPECT_TRUE (r.output.contains (says)) << r.output;
        EXPECT_FALSE (output.exists());
    };

    const int audioAt = (int) bytes.getSize() * 3 / 5;
    struct Case
    {
        const char* what;
        juce::MemoryBlock file;
        const char* says;
    };
    const Case cases[] = {
        { "a frame's byte", damaged (audioAt, 0x10, bytes.getSize()), "is damaged" },
        { "the MD5 signature", damaged (30, 0x01, bytes.getSize()), "does not match the MD5 signature" },
        { "cut in half", damaged (-1, 0, bytes.getSize() / 2), "is damaged" },
        { "the header alone", damaged (-1, 0, 42), "damaged" },
        { "the magic alone", damaged (-1, 0, 4), "cannot read" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        expectRefused (render (c.file), c.says);
    }

    juce::Random random (22);
    for (int i = 0; i < 24; ++i)
    {
        const int at = 42 + random.nextInt ((int) bytes.getSize() - 42);
        SCOPED_TRACE ("byte " + juce::String (at));
        output.deleteFile();
        const auto r = render (damaged (at, 1 << random.nextInt (8), bytes.getSize()));
        if (r.exitCode == 0)
            EXPECT_EQ (bytesOf (output), cleanOutput);
        else
            expectRefused (r, "vt-clipper-render: ");
    }
    // Nothing half-written: the inputs, the good renders and the last damaged file only.
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFiles), 5 + (output.exists() ? 1 : 0));
}

// FLAC files as taggers leave them: an ID3v2 tag before the stream (with a footer, or two tags in
// a row), an ID3v1 tag after it, an APE tag with or without its header, and both. Each renders
// the same bytes as the untagged file; the tag never reaches the decoder, and the file is kept.
TEST_F (RenderTool, TaggedFlacFilesRenderAsTheStreamAlone)
{
    const auto plain = dir.getChildFile ("plain.flac");
    ASSERT_TRUE (writeFlacOfTheDemo (plain, 44100.0, 0.6));
    const auto stream = bytesOf (plain);
    ASSERT_EQ (runTool ({ plain.getFullPathName(), path ("plain.wav"), "drive=6" }).exitCode, 0);
    const auto expected = bytesOf (dir.getChildFile ("plain.wav"));

    const auto id3v2 = [] (int bodySize, bool footer)
    {
        juce::MemoryOutputStream out;
        out.write ("ID3\x04\x00", 5);
        out.writeByte ((char) (footer ? 0x10 : 0x00));
        for (int shift : { 21, 14, 7, 0 }) // the size in four 7-bit bytes
            out.writeByte ((char) ((bodySize >> shift) & 0x7f));
        for (int i = 0; i < bodySize; ++i)
            out.writeByte ((char) (i % 3 == 0 ? 'f' : 'L')); // text that looks like the stream's magic
        if (footer)
            out.write ("3DI\x04\x00\x10\x00\x00\x00\x00", 10);
        return out.getMemoryBlock();
    };
    const auto id3v1 = []
    {
        juce::MemoryBlock tag (128, true);
        std::memcpy (tag.getData(), "TAGA song title", 15);
        return tag;
    }();
    const auto ape = [] (bool withHeader)
    {
        // One item ("Title" = "x") and the footer; the size counts the items and the footer.
        juce::MemoryOutputStream items;
        items.writeInt (1);
        items.writeInt (0);
        items.write ("Title\0x", 7);
        const auto block = [&] (juce::uint32 flags)
        {
            juce::MemoryOutputStream b;
            b.write ("APETAGEX", 8);
            b.writeInt (2000);
            b.writeInt ((int) items.getDataSize() + 32);
            b.writeInt (1);
            b.writeInt ((int) flags);
            b.writeInt64 (0);
            return b.getMemoryBlock();
        };
        juce::MemoryOutputStream out;
        if (withHeader)
            out << block (0xA0000000u);
        out << items.getMemoryBlock() << block (withHeader ? 0x80000000u : 0u);
        return out.getMemoryBlock();
    };
    const auto join = [] (std::initializer_list<juce::MemoryBlock> parts)
    {
        juce::MemoryOutputStream out;
        for (const auto& p : parts)
            out << p;
        return out.getMemoryBlock();
    };

    const std::pair<const char*, juce::MemoryBlock> files[] = {
        { "ID3v2 before", join ({ id3v2 (300, false), stream }) },
        { "ID3v2 with a footer, twice", join ({ id3v2 (40, true), id3v2 (7, false), stream }) },
        { "ID3v1 after", join ({ stream, id3v1 }) },
        { "APE with its header after", join ({ stream, ape (true) }) },
        { "APE then ID3v1 after", join ({ stream, ape (false), id3v1 }) },
        { "ID3v2 before and ID3v1 after", join ({ id3v2 (1000, false), stream, id3v1 }) },
    };
    const auto tagged = dir.getChildFile ("tagged.flac"), output = dir.getChildFile ("tagged.wav");
    for (const auto& [what, bytes] : files)
    {
        SCOPED_TRACE (what);
        tagged.replaceWithData (bytes.getData(), bytes.getSize());
        output.deleteFile();
        const auto r = runTool ({ tagged.getFullPathName(), output.getFullPathName(), "drive=6" });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        EXPECT_EQ (bytesOf (output), expected);
        EXPECT_EQ (bytesOf (tagged), bytes);
    }
}
