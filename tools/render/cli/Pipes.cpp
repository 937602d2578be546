/*
 * Connects the tool's files to standard input and output. Input is copied block by block into a
 * temporary file whose extension is picked from the first bytes, and once that file is closed its
 * WAV lengths are corrected in place. Output goes the other way, from a finished file to the pipe,
 * and tells a reader that left from a real failure.
 */
#include "cli/Pipes.h"

#include <cerrno>
#include <unistd.h>

namespace vt::render
{

namespace
{
// Sets a streamed WAV's RIFF size and its last data chunk's size to what the file holds.
void settleStreamedWavLengths (const juce::File& file)
{
    const auto size = file.getSize();
    juce::FileInputStream in (file);
    char head[12] {};
    if (size < 12 || in.read (head, 12) != 12 || memcmp (head, "RIFF", 4) != 0 || memcmp (head + 8, "WAVE", 4) != 0)
        return;
    juce::int64 at = 12, dataSizeAt = -1;
    // Walks the chunks from just after the 12-byte RIFF header; the bound leaves room for a whole
    // 8-byte chunk header.
    while (at + 8 <= size)
    {
        char chunk[8] {};
        in.setPosition (at);
        if (in.read (chunk, 8) != 8)
            return;
        const auto length = (juce::int64) juce::ByteOrder::littleEndianInt (chunk + 4);
        if (memcmp (chunk, "data", 4) == 0)
        {
            dataSizeAt = at + 4;
            // A length of zero, or one that runs past the end of the file such as 0xffffffff, is a
            // placeholder and falls through to be replaced.
            if (at + 8 + length <= size && length > 0)
                return; // a true length: nothing to settle
            break;
        }
        // RIFF pads chunks to an even size: a length of 5 moves on by 8 + 5 + 1 = 14 bytes.
        at += 8 + length + (length & 1);
    }
    // Both fields are 32 bits wide, so a file too large for them keeps its header as it came.
    if (dataSizeAt < 0 || size - 8 > 0xffffffffLL)
        return;
    juce::FileOutputStream out (file);
    if (! out.openedOk())
        return;
    // The stream opens at the end of the existing file, hence the seeks. With 1044 bytes and the
    // data size field at 40, the RIFF size becomes 1036 and the data size 1000.
    out.setPosition (4);
    out.writeInt ((int) (juce::uint32) (size - 8));
    out.setPosition (dataSizeAt);
    out.writeInt ((int) (juce::uint32) (size - dataSizeAt - 4));
}
} // namespace

juce::String bufferStandardInput (const juce::File& folder, std::unique_ptr<juce::TemporaryFile>& buffered,
                                  std::unique_ptr<InterruptCleanup>& cleanup)
{
    std::vector<char> block (1 << 16);
    auto readSome = [&block]() -> ssize_t
    {
        // A signal can interrupt the read before any data arrives; that is no error, so it is
        // tried again.
        for (;;)
            if (const auto n = ::read (STDIN_FILENO, block.data(), block.size()); n >= 0 || errno != EINTR)
                return n;
    };
    auto n = readSome();
    if (n < 0)
        return "cannot read standard input";
    if (n == 0)
        return "standard input is empty: pipe a WAV or FLAC stream into it";
    // The readers know a file by its name's extension.
    const auto starts = [&] (const char* magic) { return n >= 4 && memcmp (block.data(), magic, 4) == 0; };
    // Whatever starts with neither magic is named .wav.
    const char* extension = starts ("fLaC") ? ".flac" : starts ("FORM") ? ".aiff" : ".wav";
    // The caller owns both objects and must keep this one while the file is in use: a
    // TemporaryFile deletes its file when destroyed.
    buffered = std::make_unique<juce::TemporaryFile> (
        folder.getChildFile (juce::String ("vt-clipper-render-stdin") + extension));
    const auto into = buffered->getFile();
    cleanup = std::make_unique<InterruptCleanup> (into);
    const auto full = "cannot buffer standard input in " + into.getFullPathName() + " (is the disk full?)";
    {
        juce::FileOutputStream out (into);
        if (! out.openedOk())
            return "cannot buffer standard input in " + into.getFullPathName();
        for (; n > 0; n = readSome())
            if (! out.write (block.data(), (size_t) n))
                return full;
        if (n < 0)
            return "cannot read standard input";
        // Writes are buffered, so a full disk may show only at the flush. The scope then closes
        // the file before its header is rewritten.
        out.flush();
        if (out.getStatus().failed())
            return full;
    }
    settleStreamedWavLengths (into);
    return {};
}

Streamed streamToStandardOutput (const juce::File& from)
{
    juce::FileInputStream in (from);
    if (! in.openedOk())
        return Streamed::failed;
    std::vector<char> block (1 << 16);
    for (;;)
    {
        const auto n = in.read (block.data(), (int) block.size());
        if (n <= 0)
            return Streamed::whole;
        // A pipe may take fewer bytes than offered, so the rest of the block is sent from where
        // the last write stopped.
        for (int done = 0; done < n;)
        {
            const auto written = ::write (STDOUT_FILENO, block.data() + done, (size_t) (n - done));
            if (written < 0)
            {
                if (errno == EINTR)
                    continue;
                // EPIPE gets this far only if SIGPIPE is ignored or handled; by default that
                // signal ends the process first.
                return errno == EPIPE ? Streamed::readerClosed : Streamed::failed;
            }
            done += (int) written;
        }
    }
}

} // namespace vt::render
