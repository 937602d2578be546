#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vt::render
{

// Audio fed from the render's thread and used on a thread of its own (measured, limited,
// written), so that the work runs beside the clipping instead of after it. The audio waits in a
// fixed ring of pieces: a render that outruns the worker waits for it, and memory stays flat
// however long the file. Without a thread (one core, or files already rendering side by side)
// each block is used at once. Either way the work sees the same samples in the same order.
class PieceWorker
{
public:
    // Uses `count` samples of `audio` from `start`, and may change them.
    using Use = std::function<void (juce::AudioBuffer<float>& audio, int start, int count)>;

    // Pieces hold a whole number of the blocks added (blocks of `blockLength`, the last one
    // maybe shorter), so the work meets the blocks it would meet in line.
    PieceWorker (int channels, int blockLength, bool onItsOwnThread, Use use);
    ~PieceWorker();

    void add (juce::AudioBuffer<float>& audio, int start, int count);
    // Returns once everything added so far has been used.
    void finish();

private:
    void run();
    void handOver(); // gives the piece being filled to the worker

    static constexpr int kPieces = 8;
    static constexpr int kPieceLength = 8192;
    Use use;
    int pieceLength = kPieceLength;
    std::vector<juce::AudioBuffer<float>> pieces;
    std::vector<int> lengths;
    size_t added = 0, used = 0; // pieces, counted from the start
    int filled = 0; // samples in the piece being filled
    bool stopping = false;
    std::mutex lock;
    std::condition_variable changed;
    std::thread worker;

    JUCE_DECLARE_NON_COPYABLE (PieceWorker)
};

} // namespace vt::render
