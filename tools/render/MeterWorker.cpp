/*
 * Hands audio from the render's thread to a meter through a ring of buffers, or straight to the
 * meter where no thread was asked for. add() copies samples into the current piece, handOver()
 * counts it in under the lock, and run() measures the counted pieces in order. Call finish()
 * before reading the meter, since destruction drops pieces still waiting.
 */
#include "MeterWorker.h"

namespace vt::render
{

MeterWorker::MeterWorker (LoudnessMeter& m, int channels, bool onItsOwnThread) : meter (m)
{
    if (! onItsOwnThread)
        return;
    pieces.assign (kPieces, juce::AudioBuffer<float> (channels, kPieceLength));
    lengths.assign (kPieces, 0);
    worker = std::thread ([this] { run(); });
}

MeterWorker::~MeterWorker()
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

void MeterWorker::add (const juce::AudioBuffer<float>& audio, int start, int count)
{
    if (! worker.joinable())
    {
        meter.add (audio, start, count);
        return;
    }
    // Pieces go over whole: one hand-over for every few blocks, not one per block.
    for (int done = 0; done < count;)
    {
        if (filled == 0)
        {
            std::unique_lock<std::mutex> guard (lock);
            // Needed only when a piece is begun: the slot then stays with the render until
            // handOver().
            changed.wait (guard, [this] { return added - measured < (size_t) kPieces; });
        }
        const auto slot = added % kPieces; // the worker does not touch a slot it has not been given
        // From an empty piece, 20000 samples hand over two pieces of 8192 and leave 3616 in
        // `filled`.
        const int n = std::min (kPieceLength - filled, count - done);
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            pieces[slot].copyFrom (ch, filled, audio, ch, start + done, n);
        filled += n;
        done += n;
        if (filled == kPieceLength)
            handOver();
    }
}

void MeterWorker::handOver()
{
    // Written before `added` rises, so the worker finds the length and samples complete.
    lengths[added % kPieces] = filled;
    filled = 0;
    {
        std::lock_guard<std::mutex> guard (lock);
        ++added;
    }
    changed.notify_all();
}

void MeterWorker::finish()
{
    if (! worker.joinable())
        return;
    if (filled > 0)
        handOver();
    std::unique_lock<std::mutex> guard (lock);
    changed.wait (guard, [this] { return measured == added; });
}

void MeterWorker::run()
{
    for (;;)
    {
        std::unique_lock<std::mutex> guard (lock);
        changed.wait (guard, [this] { return stopping || measured < added; });
        if (stopping)
            return;
        const auto slot = measured % kPieces;
        guard.unlock(); // the render does not refill a slot until it has been measured
        meter.add (pieces[slot], 0, lengths[slot]);
        guard.lock();
        // Counted only after measuring, so finish() cannot return while the meter is still at
        // work.
        ++measured;
        guard.unlock();
        changed.notify_all();
    }
}

} // namespace vt::render
