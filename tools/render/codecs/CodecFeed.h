#pragma once

#include "codecs/CodecCheckSettings.h"
#include "codecs/DecodeFile.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vt::render
{

// A file's audio as it is written (or read back), through several codecs' round trips at once.
// Each codec takes a piece of the audio as soon as it is there and measures its decode as it
// comes out, on worker threads the codecs share, so that the encoders run beside the render and
// beside each other. The pieces wait in a fixed ring until every codec has taken them (a writer
// that outruns the slowest codec waits for it): memory stays flat however long the file. With
// one thread, each piece goes through the codecs one after another on the writer's own thread.
// Either way every codec meets the same samples in the same blocks, so the figures are the same
// however many threads share the work.
class CodecFeed
{
public:
    CodecFeed (const std::vector<Codec>& codecs, const CodecCheckSettings& settings);
    ~CodecFeed();

    // Before the first sample: the file the audio is (for messages), its layout and its length,
    // and the sample peak its render holds it to (linear). A codec that cannot start says so
    // from finish().
    void prepare (const juce::File& file, int channels, double rate, juce::int64 length, float heldCeiling);

    // n samples of each channel, in order, from one thread.
    void add (const float* const* samples, int n);

    // After the last sample: waits until every codec's decode is measured. Empty on success,
    // else the first codec's error, in the codecs' order.
    juce::String finish (std::vector<CodecFigures>& figures);

    // After a finish() that succeeded, where the settings name a file for each decode: the
    // decodes, complete, in the codecs' order, yet to be moved into place.
    std::vector<std::shared_ptr<DecodeFile>> decodes() const;

private:
    struct Lane; // one codec's round trip, its meter and how far it has come

    // The codecs were always given the audio in blocks of this length, from the file's start.
    static constexpr int kBlock = 4096;
    static constexpr int kPieceLength = 2 * kBlock;
    static constexpr size_t kPieces = 16;

    CodecCheckSettings settings;
    std::vector<std::unique_ptr<Lane>> lanes;
    juce::String fileName;
    int channels = 0;
    std::vector<juce::AudioBuffer<float>> pieces;
    std::vector<int> lengths;
    int filled = 0; // samples in the piece being filled
    size_t published = 0; // pieces handed to the codecs, counted from the start
    bool ended = false, stopping = false;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::thread> workers;

    bool shared() const noexcept { return ! workers.empty(); }
    void publish();
    size_t oldestTaken() const; // under the lock
    void work();
    Lane* nextLane(); // under the lock
    bool runPiece (Lane& lane, size_t slot); // false where the codec failed
    void finishLane (Lane& lane);

    JUCE_DECLARE_NON_COPYABLE (CodecFeed)
};

} // namespace vt::render
