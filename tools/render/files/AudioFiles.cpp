#include "files/AudioFiles.h"

#include "files/AiffChunks.h"
#include "files/FlacFiles.h"
#include "files/Interrupt.h"

#include <cmath>
#include <sys/stat.h>

namespace vt::render
{

namespace
{
constexpr double kLowestRate = 8000.0, kHighestRate = 768000.0;
} // namespace

std::optional<FileIdentity> identityOf (const juce::File& file)
{
    struct stat st;
    if (::stat (file.getFullPathName().toRawUTF8(), &st) != 0)
        return {};
    return FileIdentity { st.st_dev, st.st_ino };
}

bool sameIdentity (const std::optional<FileIdentity>& a, const std::optional<FileIdentity>& b)
{
    return a && b && a->device == b->device && a->inode == b->inode;
}

bool isSameFile (const juce::File& a, const juce::File& b)
{
    return a == b || sameIdentity (identityOf (a), identityOf (b));
}

// The first sample that is not a finite number among the first `count` of each channel, or -1.
int firstNonFinite (const juce::AudioBuffer<float>& block, int count)
{
    int first = -1;
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
    {
        const float* s = block.getReadPointer (ch);
        for (int i = 0; i < (first < 0 ? count : first); ++i)
            if (! std::isfinite (s[i]))
            {
                first = i;
                break;
            }
    }
    return first;
}

// Writes samples [start, start + n) of the block. For an integer file they are rounded to the
// nearest step and clipped to the format's range here (JUCE's own conversion truncates), so
// that a 24-bit file passed through unchanged comes back bit for bit, and the block is left
// holding exactly what the file holds, for the meters that follow. With dither, its value is
// added before the rounding, once, as the last thing done to the audio, and the step a sample
// lands on stays at or below the held peak: the dither would otherwise carry the loudest
// samples over it.
bool writeBlock (juce::AudioFormatWriter& writer, juce::AudioBuffer<float>& block, int start, int n, TpdfDither* dither,
                 float peak)
{
    if (writer.isFloatingPoint())
        return writer.writeFromAudioSampleBuffer (block, start, n);

    const int bits = writer.getBitsPerSample();
    const long top = 1L << (bits - 1);
    const double steps = (double) top;
    const long highest = dither != nullptr ? std::min (top - 1, (long) std::floor ((double) peak * steps)) : top - 1;
    const int shift = 32 - bits; // left-justified in 32 bits
    const int channels = block.getNumChannels();
    std::vector<std::vector<int>> ints ((size_t) channels, std::vector<int> ((size_t) n));
    std::vector<const int*> pointers;
    for (int ch = 0; ch < channels; ++ch)
    {
        float* s = block.getWritePointer (ch, start);
        auto& out = ints[(size_t) ch];
        for (int i = 0; i < n; ++i)
        {
            const double exact = (double) s[i] * steps + (dither != nullptr ? dither->next (ch) : 0.0);
            const auto step = juce::jlimit (-top, highest, std::lrint (exact));
            s[i] = (float) ((double) step / steps);
            out[(size_t) i] = (int) (step * (1L << shift));
        }
        pointers.push_back (out.data());
    }
    pointers.push_back (nullptr);
    return writer.write (pointers.data(), n);
}

bool isFlacOutput (const juce::File& output)
{
    return output.hasFileExtension ("flac");
}

std::unique_ptr<juce::AudioFormatWriter> createWriter (const juce::File& output, const juce::File& temp, double rate,
                                                       int channels, int bits, juce::String& error)
{
    if (isFlacOutput (output))
        return createFlacWriter (temp, rate, channels, bits, error);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream = temp.createOutputStream();
    if (stream == nullptr)
    {
        error = "cannot write to " + output.getParentDirectory().getFullPathName();
        return {};
    }
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned) channels, bits, {}, 0));
    if (writer == nullptr)
    {
        error = "cannot write a WAV file at " + juce::String (rate, 0) + " Hz";
        return {};
    }
    stream.release(); // the writer owns it now
    return writer;
}

// Writes next to the target and moves into place only when complete.
juce::String writeAudioFile (const juce::File& file, juce::AudioBuffer<float> audio, double rate, int bits)
{
    juce::TemporaryFile temp (file);
    InterruptCleanup cleanup (temp.getFile());
    {
        juce::String error;
        const auto writer = createWriter (file, temp.getFile(), rate, audio.getNumChannels(), bits, error);
        if (writer == nullptr)
            return error;
        if (! writeBlock (*writer, audio, 0, audio.getNumSamples()) || ! writer->flush())
            return "writing " + file.getFullPathName() + " failed";
    }
    if (! temp.overwriteTargetFileWithTemporary())
        return "cannot move the result into " + file.getFullPathName();
    return {};
}

std::unique_ptr<juce::AudioFormatReader> openInput (const juce::File& file, juce::String& error)
{
    const auto name = file.getFullPathName();
    if (! file.existsAsFile())
    {
        error = "cannot read " + name + ": no such file";
        return {};
    }

    if (error = checkAiffChunks (file); error.isNotEmpty())
        return {};

    const bool flac = looksLikeFlac (file);
    std::unique_ptr<juce::AudioFormatReader> reader;
    if (flac)
    {
        if (reader = openFlac (file, error); reader == nullptr)
            return {};
    }
    else
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        reader.reset (formats.createReaderFor (file));
    }
    if (reader == nullptr)
    {
        error = "cannot read " + name + ": not a WAV, AIFF or FLAC file this tool can open";
        return {};
    }

    const auto channels = (juce::int64) reader->numChannels;
    if (channels > 65535)
        error = name + " gives an impossible channel count in its header; only mono and stereo are supported";
    else if (channels < 1 || channels > 2)
        error = "the input has " + juce::String (channels) + " channels; only mono and stereo are supported";
    else if (! (reader->sampleRate >= kLowestRate && reader->sampleRate <= kHighestRate))
        error = name + " says its sample rate is "
                + (std::isfinite (reader->sampleRate) ? juce::String ((juce::int64) reader->sampleRate)
                                                      : juce::String ("not a number"))
                + " Hz; this tool works from 8 kHz to 768 kHz";
    else if (reader->bitsPerSample < 8 || reader->bitsPerSample > 64 || reader->lengthInSamples < 0)
        error = name + " has a header this tool does not understand (" + juce::String (reader->bitsPerSample)
                + " bits per sample)";
    else if (! flac) // a FLAC file's length was checked as it was decoded
    {
        // A header that claims more audio than the file holds is damaged: refuse it rather
        // than render silence for what is not there.
        const auto bytesPerFrame = channels * (juce::int64) ((reader->bitsPerSample + 7) / 8);
        const auto fileSize = file.getSize();
        if (reader->lengthInSamples > fileSize / bytesPerFrame)
            error = name + " is damaged or truncated: its header claims " + juce::String (reader->lengthInSamples)
                    + " samples ("
                    + juce::String (reader->lengthInSamples * bytesPerFrame) // at most the chunk size read
                    + " bytes of audio), but the file holds only " + juce::String (fileSize) + " bytes";
    }
    if (error.isNotEmpty())
        return {};
    return reader;
}

} // namespace vt::render
