#pragma once

#include "Loudness.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace vt::render
{

// A meter fed from the render's thread and read on a thread of its own, so that measuring runs
// beside the clipping instead of after it. The audio waits in a fixed ring of pieces: a render
// that outruns its meter waits for it, and memory stays flat however long the file. Without a
// thread (one core, or files already rendering side by side) each piece is measured at once.
// Either way the meter sees the same samples in the same order.
class MeterWorker
{
public:
    MeterWorker (LoudnessMeter& meter, int channels, bool onItsOwnThread);
    ~MeterWorker();

    void add (const juce::AudioBuffer<float>& audio, int start, int count);
    // Returns once everything added so far has been measured.
    void finish();

private:
    void run();
    void handOver(); // gives the piece being filled to the worker

    static constexpr int kPieces = 8;
    static constexpr int kPieceLength = 8192;
    LoudnessMeter& meter;
    std::vector<juce::AudioBuffer<float>> pieces;
    std::vector<int> lengths;
    size_t added = 0, measured = 0; // pieces, counted from the start
    int filled = 0;                  // samples in the piece being filled
    bool stopping = false;
    std::mutex lock;
    std::condition_variable changed;
    std::thread worker;

    JUCE_DECLARE_NON_COPYABLE (MeterWorker)
};

} // namespace vt::render
