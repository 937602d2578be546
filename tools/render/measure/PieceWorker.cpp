/*
 * Passes audio from the render's thread to a worker through a ring of buffers, or straight to the
 * callback when there is no worker. The counts added and used, changed under the lock, say which
 * slots are waiting, and both threads sleep on one condition variable. Call finish() before
 * destroying the object if all the audio must be used.
 */
#include "measure/PieceWorker.h"

namespace vt::render
{

PieceWorker::PieceWorker (int channels, int blockLength, bool onItsOwnThread, Use u) : use (std::move (u))
{
    if (! onItsOwnThread)
        return;
    blockLength = std::max (1, blockLength);
    // The largest multiple of the block length within 8192: blocks of 3000 give 6000. A block
    // longer than 8192 makes a piece of its own length.
    pieceLength = std::max (1, kPieceLength / blockLength) * blockLength;
    pieces.assign (kPieces, juce::AudioBuffer<float> (channels, pieceLength));
    lengths.assign (kPieces, 0);
    worker = std::thread ([this] { run(); });
}

PieceWorker::~PieceWorker()
{
    if (! worker.joinable())
        return;
    {
        std::lock_guard<std::mutex> guard (lock);
        stopping = true;
    }
    changed.notify_all();
    worker.join();
}

void PieceWorker::add (juce::AudioBuffer<float>& audio, int start, int count)
{
    if (! worker.joinable())
    {
        use (audio, start, count);
        return;
    }
    // Pieces go over whole: one hand-over for every few blocks, not one per block.
    for (int done = 0; done < count;)
    {
        // Waits only before starting a piece; once begun, the slot stays the render's until it is
        // handed over.
        if (filled == 0)
        {
            std::unique_lock<std::mutex> guard (lock);
            changed.wait (guard, [this] { return added - used < (size_t) kPieces; });
        }
        const auto slot = added % kPieces; // the worker does not touch a slot it has not been given
        const int n = std::min (pieceLength - filled, count - done);
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            pieces[slot].copyFrom (ch, filled, audio, ch, start + done, n);
        filled += n;
        done += n;
        if (filled == pieceLength)
            handOver();
    }
}

void PieceWorker::handOver()
{
    lengths[added % kPieces] = filled;
    filled = 0;
    {
        std::lock_guard<std::mutex> guard (lock);
        ++added;
    }
    changed.notify_all();
}

void PieceWorker::finish()
{
    if (! worker.joinable())
        return;
    // The last piece may be partly full; its entry in lengths keeps the worker from reading stale
    // samples after it.
    if (filled > 0)
        handOver();
    std::unique_lock<std::mutex> guard (lock);
    changed.wait (guard, [this] { return used == added; });
}

void PieceWorker::run()
{
    for (;;)
    {
        std::unique_lock<std::mutex> guard (lock);
        changed.wait (guard, [this] { return stopping || used < added; });
        // Tested before the count, so pieces still waiting are dropped.
        if (stopping)
            return;
        const auto slot = used % kPieces;
        guard.unlock(); // the render does not refill a slot until it has been used
        use (pieces[slot], 0, lengths[slot]);
        guard.lock();
        ++used;
        guard.unlock();
        changed.notify_all();
    }
}

} // namespace vt::render
