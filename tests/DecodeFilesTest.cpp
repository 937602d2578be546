// The render tool's --write-decodes, run as a user runs it: each codec's decode of the written
// file, as a file, is what a round trip of that file gives; a render that fails leaves none, and
// a folder that cannot take them is refused before anything runs.

#include "RenderToolRig.h"
#include "tools/render/files/AudioFiles.h"
#include "vt/codec/CodecRoundTrip.h"

#include <cmath>
#include <map>

namespace
{
// A codec's round trip of a whole file, fed as a render's codecs are fed: blocks of 4096.
juce::AudioBuffer<float> roundTrip (const juce::AudioBuffer<float>& audio, double rate, const vt::codec::Codec& codec)
{
    const int channels = audio.getNumChannels(), n = audio.getNumSamples();
    juce::AudioBuffer<float> decoded (channels, n);
    decoded.clear();
    int written = 0;
    const vt::codec::CodecRoundTrip::Sink sink = [&] (const float* const* s, int k)
    {
        if (written + k > n)
            return false;
        for (int ch = 0; ch < channels; ++ch)
            decoded.copyFrom (ch, written, s[ch], k);
        written += k;
        return true;
    };
    vt::codec::CodecRoundTrip trip;
    EXPECT_EQ (trip.prepare (codec, channels, rate, n), "");
    for (int at = 0; at < n; at += 4096)
    {
        const int k = std::min (4096, n - at);
        const float* from[2] { audio.getReadPointer (0, at), audio.getReadPointer (channels - 1, at) };
        EXPECT_TRUE (trip.push (from, k, sink));
    }
    EXPECT_TRUE (trip.finish (sink));
    EXPECT_EQ (written, n);
    return decoded;
}

// A file the tool wrote, WAV or FLAC, read as the tool reads it back.
juce::AudioBuffer<float> readWritten (const juce::File& file, double& rate)
{
    juce::String error;
    const auto reader = vt::render::openInput (file, error);
    EXPECT_NE (reader, nullptr) << error;
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    EXPECT_TRUE (reader->read (&audio, 0, audio.getNumSamples(), 0, true, true));
    rate = reader->sampleRate;
    return audio;
}

const vt::codec::Codec& codecNamed (const juce::String& name)
{
    for (const auto& c : vt::codec::knownCodecs())
        if (name == c.name)
            return c;
    throw std::runtime_error ("no codec " + name.toStdString());
}

// Every file under a folder, with its size and its last change: what a refused command must leave as it was.
std::map<juce::String, std::pair<juce::int64, juce::int64>> filesUnder (const juce::File& folder)
{
    std::map<juce::String, std::pair<juce::int64, juce::int64>> files;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true))
        files[f.getFullPathName()] = { f.getSize(), f.getLastModificationTime().toMilliseconds() };
    return files;
}

struct DecodeFiles : RenderTool
{
    juce::File song, decodes;

    void SetUp() override
    {
        RenderTool::SetUp();
        song = writeSongExcerpt();
        decodes = dir.getChildFile ("decodes");
        decodes.createDirectory();
    }
};
} // namespace

// Each codec's decode is written beside the figures, named after the output: a float WAV at the
// output's rate and layout whose samples are those of a round trip of the written file (to
// 1e-6), over its whole length; with --codec-safe, of the render that is written, not the first.
TEST_F (DecodeFiles, TheWrittenDecodesAreTheRoundTripsOfTheOutput)
{
    struct Case
    {
        const char* name;
        const char* out;
        juce::StringArray codecs;
        juce::StringArray extra;
        int exitCode;
    };
    const Case cases[] {
        { "16-bit WAV", "master.wav", { "aac-128", "opus-96" }, { "--bits", "16", "--codec-check" }, 0 },
        { "float WAV", "float.wav", { "vorbis-q5" }, { "--float", "--codec-check" }, 0 },
        { "FLAC converted to 44.1 kHz (Opus by way of 48 kHz)",
          "master.flac",
          { "opus-96", "mp3-128" },
          { "--rate", "44100", "--bits", "16", "--codec-check" },
          0 },
        { "codec-safe: the last render's decodes", "safe.wav", { "aac-128", "opus-96" }, { "--codec-safe" }, 0 },
        { "codec-safe-best: the nearest render's decodes",
          "nearest.wav",
          { "aac-128", "opus-96" },
          { "--codec-safe-renders", "1", "--codec-safe-best", "--codec-safe" },
          3 },
    };
    juce::var first;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        decodes.deleteRecursively();
        decodes.createDirectory();
        juce::StringArray args { song.getFullPathName(), path (c.out), "drive=4", "ceiling=-1", "match=Off",
                                 "--true-peak",          "-1",         "--json" };
        args.addArray (c.extra);
        args.addArray ({ c.codecs.joinIntoString (","), "--write-decodes", decodes.getFullPathName() });
        const auto r = runTool (args);
        ASSERT_EQ (r.exitCode, c.exitCode) << r.output;
        const auto json = jsonOf (r.output);
        if (&c == &cases[0])
            first = json;
        if (c.extra.contains ("--codec-safe") && c.exitCode == 0)
        {
            EXPECT_GE ((int) json["codec_safe"]["passes"], 2) << "the fixture must render again";
        }

        double rate = 0;
        const auto output = readWritten (dir.getChildFile (c.out), rate);
        ASSERT_GT (output.getNumSamples(), 0);
        for (const auto& name : c.codecs)
        {
            SCOPED_TRACE (name);
            const auto file = decodes.getChildFile (juce::File (path (c.out)).getFileNameWithoutExtension() + "." + name
                                                    + ".wav");
            EXPECT_EQ (json["codecs"][name.toRawUTF8()]["decode_file"].toString(), file.getFullPathName());
            double decodeRate = 0;
            int bits = 0;
            bool isFloat = false;
            const auto decode = readAudio (file, &decodeRate, &bits, &isFloat);
            EXPECT_EQ (decodeRate, rate);
            EXPECT_EQ (bits, 32);
            EXPECT_TRUE (isFloat);
            ASSERT_EQ (decode.getNumChannels(), output.getNumChannels());
            ASSERT_EQ (decode.getNumSamples(), output.getNumSamples());

            const auto expected = roundTrip (output, rate, codecNamed (name));
            float worst = 0.0f, differs = 0.0f;
            for (int ch = 0; ch < decode.getNumChannels(); ++ch)
                for (int i = 0; i < decode.getNumSamples(); ++i)
                {
                    worst = std::max (worst, std::abs (decode.getSample (ch, i) - expected.getSample (ch, i)));
                    differs = std::max (differs, std::abs (decode.getSample (ch, i) - output.getSample (ch, i)));
                }
            EXPECT_LE (worst, 1e-6f);
            EXPECT_GT (differs, 1e-3f) << "a decode, not the output itself";
        }
        // Nothing else is left in the folder: no temporary file.
        EXPECT_EQ (decodes.findChildFiles (juce::File::findFiles, false).size(), c.codecs.size());
    }

    // Writing the decodes changes neither the file nor the figures: the first case without them.
    const auto plain = jsonOf (
        runTool ({ song.getFullPathName(), path ("plain.wav"), "drive=4", "ceiling=-1", "match=Off", "--true-peak",
                   "-1", "--json", "--bits", "16", "--codec-check", "aac-128,opus-96" })
            .output);
    juce::MemoryBlock a, b;
    dir.getChildFile ("plain.wav").loadFileAsData (a);
    dir.getChildFile ("master.wav").loadFileAsData (b);
    EXPECT_TRUE (a.getSize() > 0 && a == b);
    for (const char* codec : { "aac-128", "opus-96" })
        for (const char* figure : { "sample_peak_dbfs", "true_peak_dbtp", "clipped_samples", "over_ceiling_samples" })
            EXPECT_EQ (plain["codecs"][codec][figure].toString(), first["codecs"][codec][figure].toString())
                << codec << " " << figure;
}

// A render that fails (its decodes do not settle and nothing may be written) leaves no decode.
TEST_F (DecodeFiles, ARenderThatFailsLeavesNoDecode)
{
    const auto r = runTool ({ song.getFullPathName(), path ("refused.wav"), "drive=4", "ceiling=-1", "match=Off",
                              "--true-peak", "-1", "--codec-safe", "aac-128,opus-96", "--codec-safe-renders", "1",
                              "--write-decodes", decodes.getFullPathName() });
    EXPECT_EQ (r.exitCode, 1) << r.output;
    EXPECT_TRUE (r.output.contains ("nothing was written")) << r.output;
    EXPECT_FALSE (dir.getChildFile ("refused.wav").exists());
    EXPECT_TRUE (decodes.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());
}

// What cannot work is refused in one line before anything runs, and nothing is written or
// replaced: no codec check, a folder that is not one, a pipe for the output (the decodes are
// named after it), and a decode that would land on an input or on another output of a batch.
TEST_F (DecodeFiles, WrongDecodeFoldersAreRefusedBeforeAnythingRuns)
{
    // An input that a decode of "refused.wav" would replace, and a batch whose second input's
    // output is where the first one's decode would go.
    const auto named = decodes.getChildFile ("refused.mp3-128.wav");
    ASSERT_TRUE (demo.copyFileTo (named));
    const auto a = dir.getChildFile ("a.wav"), aDecoded = dir.getChildFile ("a.mp3-128.wav");
    ASSERT_TRUE (demo.copyFileTo (a));
    ASSERT_TRUE (demo.copyFileTo (aDecoded));
    const auto batch = dir.getChildFile ("batch");
    ASSERT_TRUE (batch.createDirectory());

    struct Case
    {
        juce::StringArray args;
        const char* says;
    };
    const auto in = demo.getFullPathName(), out = path ("refused.wav"), into = decodes.getFullPathName();
    const Case cases[] {
        { { in, out, "--write-decodes", into }, "--write-decodes goes with --codec-check or --codec-safe" },
        { { in, out, "--codec-check", "mp3-128", "--write-decodes", in }, "is a file, not a folder" },
        { { in, out, "--codec-check", "mp3-128", "--write-decodes", path ("missing") }, "no such folder" },
        { { in, out, "--codec-check", "mp3-128", "--write-decodes", "-" }, "cannot go to standard output" },
        { { in, "-", "--codec-check", "mp3-128", "--write-decodes", into }, "give the output a file name, not -" },
        { { named.getFullPathName(), out, "--codec-check", "mp3-128", "--write-decodes", into },
          "would replace an audio file" },
        { { a.getFullPathName(), aDecoded.getFullPathName(), "--out-dir", batch.getFullPathName(), "--codec-check",
            "mp3-128", "--write-decodes", batch.getFullPathName() },
          "would replace an audio file" },
    };
    const auto before = filesUnder (dir);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.says);
        const auto r = runTool (c.args);
        EXPECT_EQ (r.exitCode, 1);
        const auto said = withoutDebugBanner (r.output).trim();
        EXPECT_TRUE (said.startsWith ("vt-clipper-render: ") && said.contains (c.says)) << r.output;
        EXPECT_EQ (juce::StringArray::fromLines (said).size(), 1) << r.output;
        EXPECT_TRUE (filesUnder (dir) == before) << "something was written or changed";
    }
}
