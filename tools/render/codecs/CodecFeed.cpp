/*
 * Cuts incoming audio into pieces of 8192 samples, kept in a ring of 16 slots, and runs them
 * through one Lane per codec, whose sink passes the decoded samples to a meter and, if wanted, a
 * file. The calls go prepare(), add() as often as needed, finish(), then decodes(). While workers
 * run, `published`, `taken`, `busy`, `done`, `ended` and `stopping` change under `lock`, and
 * `changed` wakes the threads waiting on them. Without workers, publish() and finish() run the
 * lanes on the caller's thread.
 */
#include "codecs/CodecFeed.h"

#include "vt/codec/CodecRoundTrip.h"
#include "vt/codec/DecodeMeter.h"

#include <algorithm>
#include <cmath>

namespace vt::render
{

// The worker that set `busy` has the lane's trip, meter, sink and error to itself and uses them
// without the lock; `taken`, `busy` and `done` are what other threads look at.
struct CodecFeed::Lane
{
    Codec codec;
    vt::codec::CodecRoundTrip trip;
    CodecFigures figures;
    std::unique_ptr<vt::codec::DecodeMeter> meter;
    vt::codec::CodecRoundTrip::Sink sink;
    std::shared_ptr<DecodeFile> decode; // with --write-decodes
    juce::String error;
    size_t taken = 0; // pieces through this codec
    bool busy = false; // a worker has it
    bool done = false; // finished, or failed
};

CodecFeed::CodecFeed (const std::vector<Codec>& codecs, const CodecCheckSettings& s) : settings (s)
{
    for (const auto& c : codecs)
    {
        lanes.push_back (std::make_unique<Lane>());
        lanes.back()->codec = c;
    }
}

CodecFeed::~CodecFeed()
{
    {
        // Set under the lock so that a worker between its test of `stopping` and its wait cannot
        // miss the wake-up. A worker in the middle of a piece completes it before join() returns.
        std::lock_guard<std::mutex> guard (lock);
        stopping = true;
    }
    changed.notify_all();
    for (auto& w : workers)
        w.join();
}

void CodecFeed::prepare (const juce::File& file, int numChannels, double rate, juce::int64 length, float heldCeiling)
{
    // The decodes are held to the file's own ceiling where it is lower, and without a true-peak
    // limit to that ceiling's level.
    settings.ceiling = std::min (heldCeiling, settings.ceiling);
    // A ceiling of 0.5 gives a limit of about -6.02 dB.
    if (! settings.limitDb)
        settings.limitDb = 20.0 * std::log10 ((double) settings.ceiling);
    fileName = file.getFullPathName();
    channels = numChannels;
    for (auto& lane : lanes)
    {
        auto& l = *lane;
        if (auto e = l.trip.prepare (l.codec, channels, rate, length); e.isNotEmpty())
        {
            l.error = e;
            l.done = true;
            continue;
        }
        l.figures.codec = l.codec.name;
        l.figures.codecRate = l.trip.codecRate();
        l.figures.converted = l.trip.converted();
        l.meter = std::make_unique<vt::codec::DecodeMeter> (channels, rate, settings, l.figures);
        if (settings.decodeFileFor)
        {
            l.decode = std::make_shared<DecodeFile>();
            if (auto e = l.decode->open (settings.decodeFileFor (l.codec), channels, rate); e.isNotEmpty())
            {
                l.error = e;
                l.done = true;
                continue;
            }
        }
        // The file gets exactly what the meter measures.
        l.sink = [&l] (const float* const* s, int n)
        {
            l.meter->add (s, n);
            if (l.decode == nullptr || l.decode->write (s, n))
                return true;
            l.error = l.decode->writeFailed();
            return false;
        };
    }
    pieces.assign (kPieces, juce::AudioBuffer<float> (channels, kPieceLength));
    lengths.assign (kPieces, 0);
    // More threads than codecs would idle, as a lane has one worker at a time: 8 threads and 3
    // codecs give 3 workers, and a single codec gives none. The workers start last, once the lanes
    // and the ring they read are set up.
    const int threads = std::min (settings.threads, (int) lanes.size());
    if (threads > 1)
        for (int t = 0; t < threads; ++t)
            workers.emplace_back ([this] { work(); });
}

void CodecFeed::add (const float* const* samples, int n)
{
    for (int done = 0; done < n;)
    {
        // A wait is needed only before the first sample of a piece, since a slot once free stays
        // the writer's until publish(). With 16 pieces published and the slowest codec at 0, slot
        // 0 is still wanted; the wait ends when that codec has taken one.
        if (filled == 0 && shared())
        {
            std::unique_lock<std::mutex> guard (lock);
            changed.wait (guard, [this] { return stopping || published - oldestTaken() < kPieces; });
        }
        // No codec reads a slot again until it has been given it anew.
        auto& piece = pieces[published % kPieces];
        // With 8000 samples in the piece and 1000 coming, 192 complete it and the other 808 open
        // the next.
        const int k = std::min (kPieceLength - filled, n - done);
        for (int ch = 0; ch < channels; ++ch)
            piece.copyFrom (ch, filled, samples[ch] + done, k);
        filled += k;
        done += k;
        if (filled == kPieceLength)
            publish();
    }
}

void CodecFeed::publish()
{
    const size_t slot = published % kPieces;
    lengths[slot] = filled;
    filled = 0;
    if (! shared())
    {
        for (auto& lane : lanes)
            if (! lane->done && ! runPiece (*lane, slot))
                lane->done = true;
        ++published;
        return;
    }
    {
        // The slot's samples and length are written before the count rises under the lock, so a
        // worker that sees the new count sees them too.
        std::lock_guard<std::mutex> guard (lock);
        ++published;
    }
    changed.notify_all();
}

juce::String CodecFeed::finish (std::vector<CodecFigures>& figures)
{
    // The last piece may be short, and must be published before `ended` is set, or a lane could be
    // finished without it.
    if (filled > 0)
        publish();
    if (shared())
    {
        std::unique_lock<std::mutex> guard (lock);
        ended = true;
        changed.notify_all();
        changed.wait (guard, [this]
                      { return std::all_of (lanes.begin(), lanes.end(), [] (const auto& l) { return l->done; }); });
    }
    else
        for (auto& lane : lanes)
            if (! lane->done)
            {
                finishLane (*lane);
                lane->done = true;
            }
    figures.clear();
    for (auto& lane : lanes)
        figures.push_back (lane->figures);
    for (auto& lane : lanes)
        if (lane->error.isNotEmpty())
            return lane->error;
    return {};
}

std::vector<std::shared_ptr<DecodeFile>> CodecFeed::decodes() const
{
    std::vector<std::shared_ptr<DecodeFile>> all;
    for (const auto& lane : lanes)
        if (lane->decode != nullptr)
            all.push_back (lane->decode);
    return all;
}

size_t CodecFeed::oldestTaken() const
{
    size_t oldest = published;
    // Lanes that are done don't count, so a failed codec never holds up the writer; with all of
    // them done the result is `published` and the ring counts as empty.
    for (const auto& lane : lanes)
        if (! lane->done)
            oldest = std::min (oldest, lane->taken);
    return oldest;
}

// The codec furthest behind that has work and no worker: the ring moves on at the slowest
// codec's pace, so the slowest goes first.
CodecFeed::Lane* CodecFeed::nextLane()
{
    Lane* next = nullptr;
    for (auto& lane : lanes)
        if (! lane->busy && ! lane->done && (lane->taken < published || ended)
            && (next == nullptr || lane->taken < next->taken))
            next = lane.get();
    return next;
}

void CodecFeed::work()
{
    std::unique_lock<std::mutex> guard (lock);
    while (! stopping)
    {
        Lane* lane = nextLane();
        if (lane == nullptr)
        {
            if (std::all_of (lanes.begin(), lanes.end(), [] (const auto& l) { return l->done; }))
                return;
            changed.wait (guard);
            continue;
        }
        lane->busy = true;
        // Piece or finish is settled before the lock is released, because `published` may rise
        // while the codec runs.
        const bool piece = lane->taken < published;
        const size_t slot = lane->taken % kPieces;
        guard.unlock();
        const bool goesOn = piece ? runPiece (*lane, slot) : (finishLane (*lane), false);
        guard.lock();
        lane->busy = false;
        lane->taken += piece ? 1 : 0;
        // finishLane() counts as not going on, so a lane ends the same way whether it finished or
        // failed.
        lane->done = ! goesOn;
        changed.notify_all();
    }
}

bool CodecFeed::runPiece (Lane& lane, size_t slot)
{
    const auto& piece = pieces[slot];
    // An exception that left a worker's thread function would end the whole program, so it becomes
    // the lane's error.
    try
    {
        for (int done = 0; done < lengths[slot]; done += kBlock)
        {
            // For mono both pointers are to channel 0.
            const float* at[2] { piece.getReadPointer (0, done), piece.getReadPointer (channels - 1, done) };
            if (! lane.trip.push (at, std::min (kBlock, lengths[slot] - done), lane.sink))
            {
                // A failed decode write has already set its own message through the sink, which is
                // kept.
                if (lane.error.isEmpty())
                    lane.error = juce::String (lane.codec.name) + ": the encoder or the decoder failed on " + fileName;
                return false;
            }
        }
        return true;
    }
    catch (const std::exception& e)
    {
        lane.error = juce::String (lane.codec.name) + ": " + e.what();
        return false;
    }
}

void CodecFeed::finishLane (Lane& lane)
{
    try
    {
        // Finishing the trip can still send samples to the sink, so the meter and the decode file
        // are closed after it.
        if (lane.trip.finish (lane.sink))
        {
            lane.meter->finish();
            if (lane.decode != nullptr)
                lane.error = lane.decode->close();
        }
        else if (lane.error.isEmpty())
            lane.error = juce::String (lane.codec.name) + ": the encoder or the decoder failed on " + fileName;
    }
    catch (const std::exception& e)
    {
        lane.error = juce::String (lane.codec.name) + ": " + e.what();
    }
}

} // namespace vt::render
