/*
 * Writes samples to a temporary file and puts it in the target's place as a separate step. The
 * calls go open(), write(), close(), keep(), and `closed` makes keep() refuse a file that was not
 * completed.
 */
#include "codecs/DecodeFile.h"

#include "files/AudioFiles.h"

namespace vt::render
{

juce::String DecodeFile::open (const juce::File& destination, int channels, double rate)
{
    target = destination;
    temp = std::make_unique<juce::TemporaryFile> (target);
    cleanup = std::make_unique<InterruptCleanup> (temp->getFile());
    juce::String error;
    // 32-bit float: the decoder's own samples, beyond full scale too, with nothing rounded.
    writer = createWriter (target, temp->getFile(), rate, channels, 32, error);
    return writer == nullptr ? error : juce::String();
}

bool DecodeFile::write (const float* const* samples, int n)
{
    // Without a writer, as before open() or after close(), this returns false.
    return writer != nullptr && writer->writeFromFloatArrays (samples, (int) writer->getNumChannels(), n);
}

juce::String DecodeFile::close()
{
    // A failed flush leaves `closed` false, so keep() won't move the file.
    if (writer == nullptr || ! writer->flush())
        return writeFailed();
    writer.reset(); // the header's lengths written
    closed = true;
    return {};
}

juce::String DecodeFile::keep()
{
    if (! closed)
        return writeFailed();
    if (! temp->overwriteTargetFileWithTemporary())
        return "cannot move the decode into " + target.getFullPathName();
    // Released only after the move, so a failed move leaves the guard in place.
    cleanup.reset();
    return {};
}

juce::String DecodeFile::writeFailed() const
{
    return "writing the decode " + target.getFullPathName() + " failed (is the disk full?)";
}

} // namespace vt::render
