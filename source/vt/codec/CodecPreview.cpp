#include "vt/codec/CodecPreview.h"

#include "vt/codec/CodecRoundTrip.h"
#include "vt/codec/DecodeMeter.h"
#include "vt/codec/PreviewCodecs.h"

#include <algorithm>
#include <cmath>

namespace vt::codec
{

namespace
{
constexpr juce::int64 kPositionMask = (juce::int64 (1) << 48) - 1;

juce::int64 ringFor (int latency, int maxBlock)
{
    // The audio thread reads decodes and its own input up to latency + one block back; the
    // worker may replay as much again into a codec chosen meanwhile.
    juce::int64 size = 1;
    while (size < 2 * (juce::int64) (latency + maxBlock))
        size *= 2;
    return size;
}

// The level decoded samples are counted over, as the render tool's checks take it.
double levelDb (float linear)
{
    return 20.0 * std::log10 ((double) std::max (linear, 1e-9f));
}
} // namespace

struct CodecPreview::Stream
{
    juce::int64 tag = -1, fed = 0, decodedTo = 0;
    int codec = -1;
    float ceiling = 1.0f;
    std::unique_ptr<CodecRoundTrip> trip;
    CodecFigures figures;
    std::unique_ptr<DecodeMeter> meter;
    std::vector<std::vector<float>> chunk;
    std::vector<const float*> chunkPointers;
};

int CodecPreview::latencyFor (double rate, int maxBlock) noexcept
{
    return (int) std::ceil (codecAllowance (rate) + kWorkerSeconds * rate) + maxBlock;
}

CodecPreview::CodecPreview (const std::atomic<int>& choice, double rate, int channels, int block)
    : chosen (choice),
      sampleRate (rate),
      numChannels (juce::jlimit (1, 2, channels)),
      maxBlock (std::max (1, block)),
      latency (latencyFor (rate, maxBlock)),
      capacity (ringFor (latency, maxBlock)),
      mask (capacity - 1),
      input ((size_t) numChannels, std::vector<float> ((size_t) capacity)),
      output ((size_t) numChannels, std::vector<float> ((size_t) capacity))
{
    worker = std::thread ([this] { work(); });
}

CodecPreview::~CodecPreview()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        quit = true;
    }
    wake.notify_all();
    delivered.notify_all();
    worker.join();
}

// ---- The rings: positions to slots, in at most two contiguous pieces ----

void CodecPreview::toRing (std::vector<float>& ring, juce::int64 at, const float* from, int n) const noexcept
{
    const int slot = (int) (at & mask), first = (int) std::min<juce::int64> (n, capacity - slot);
    std::copy (from, from + first, ring.data() + slot);
    std::copy (from + first, from + n, ring.data());
}

void CodecPreview::fromRing (const std::vector<float>& ring, juce::int64 at, float* to, int n) const noexcept
{
    const int slot = (int) (at & mask), first = (int) std::min<juce::int64> (n, capacity - slot);
    std::copy (ring.data() + slot, ring.data() + slot + first, to);
    std::copy (ring.data(), ring.data() + (n - first), to + first);
}

void CodecPreview::subtractRing (const std::vector<float>& ring, juce::int64 at, float* to, int n) const noexcept
{
    const int slot = (int) (at & mask), first = (int) std::min<juce::int64> (n, capacity - slot);
    for (int i = 0; i < first; ++i)
        to[i] -= ring[(size_t) (slot + i)];
    for (int i = first; i < n; ++i)
        to[i] -= ring[(size_t) (i - first)];
}

// ---- The audio thread's side ----

void CodecPreview::askForStream (juce::int64 start) noexcept
{
    ++tag;
    streamStart = start;
    request.store (pack (tag, start), std::memory_order_release);
}

void CodecPreview::restart (int prerollSamples) noexcept
{
    askForStream (position + std::max (0, prerollSamples));
}

juce::int64 CodecPreview::decodedEnd() const noexcept
{
    const auto d = decoded.load (std::memory_order_acquire);
    return tagOf (d) == (tag & kTagMask) ? std::max (streamStart, d & kPositionMask) : streamStart;
}

void CodecPreview::handOver (const float* const* io, int n) noexcept
{
    if (position + n - kept.load (std::memory_order_acquire) > capacity)
    {
        // The worker is so far behind that its input would be overwritten: a new stream begins
        // after this block, and what the old one has not decoded plays as silence.
        askForStream (position + n);
        return;
    }
    for (int ch = 0; ch < numChannels; ++ch)
        toRing (input[(size_t) ch], position, io[ch], n);
    written.store (position + n, std::memory_order_release);
}

void CodecPreview::waitForDecode (juce::int64 upTo) noexcept
{
    if (upTo <= streamStart)
        return;
    std::unique_lock<std::mutex> guard (lock);
    // An offline render may wait; a worker that never comes does not hold it up for ever.
    delivered.wait_for (guard, std::chrono::seconds (10),
                        [&] { return decodedEnd() >= upTo || failed.load() || quit.load(); });
}

void CodecPreview::playDecode (float* const* io, int n, Listen listen) noexcept
{
    // The block's stretch of the decode that is there, in one piece: silence before and after it.
    const auto first = position - latency;
    const auto from = std::max (first, streamStart), to = std::min (first + n, std::max (from, decodedEnd()));
    const int lead = (int) juce::jlimit<juce::int64> (0, n, from - first);
    const int there = (int) std::max<juce::int64> (0, to - from);
    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* out = io[ch];
        std::fill (out, out + lead, 0.0f);
        fromRing (output[(size_t) ch], from, out + lead, there);
        if (listen == Listen::codecRemoves)
            subtractRing (input[(size_t) ch], from, out + lead, there);
        std::fill (out + lead + there, out + n, 0.0f);
    }
    // Samples of the stream that should have been decoded by now and were not.
    if (first + n > from + there && first + n > streamStart && ! failed.load (std::memory_order_relaxed))
        dropOutCount.fetch_add (1, std::memory_order_relaxed);
}

void CodecPreview::process (float* const* io, int n, Listen listen, bool offline, float heldPeak) noexcept
{
    ceiling.store (heldPeak, std::memory_order_relaxed);
    for (int done = 0; done < n;)
    {
        const int k = std::min (maxBlock, n - done);
        float* piece[2] { io[0] + done, io[numChannels - 1] + done };
        handOver (piece, k);
        if (offline)
        {
            // Taken and let go, so that a worker about to sleep sees the input first.
            {
                const std::lock_guard<std::mutex> guard (lock);
            }
            wake.notify_one();
            waitForDecode (position + k - latency);
        }
        playDecode (piece, k, listen);
        position += k;
        done += k;
    }
}

// ---- Any thread ----

CodecPreview::Figures CodecPreview::figures() const noexcept
{
    Figures f;
    f.codec = figureCodec.load (std::memory_order_acquire);
    if (f.codec >= 0 || f.codec == kLossless)
    {
        const double peak = truePeak.load (std::memory_order_relaxed);
        f.truePeakDb = peak > 0.0 ? 20.0 * std::log10 (peak) : -HUGE_VAL;
        f.overFullScale = overFullScale.load (std::memory_order_relaxed);
        f.overCeiling = overCeiling.load (std::memory_order_relaxed);
    }
    return f;
}

juce::String CodecPreview::failure() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return failed.load() ? failureText : juce::String();
}

// ---- The worker ----

void CodecPreview::fail (const juce::String& why)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        failureText = why;
        failed = true;
    }
    delivered.notify_all();
}

void CodecPreview::publish (const Stream& s)
{
    decoded.store (pack (s.tag, s.decodedTo), std::memory_order_release);
    kept.store (s.decodedTo, std::memory_order_release);
    if (s.meter != nullptr)
    {
        truePeak.store (s.meter->highestTruePeak(), std::memory_order_relaxed);
        overFullScale.store (s.figures.clippedSamples, std::memory_order_relaxed);
        overCeiling.store (s.figures.overCeilingSamples, std::memory_order_relaxed);
        figureCodec.store (s.codec, std::memory_order_release);
    }
    {
        const std::lock_guard<std::mutex> guard (lock);
    }
    delivered.notify_all();
}

// Everything handed over since, through the codec or passed through as it is; false where there
// was nothing to do.
bool CodecPreview::feed (Stream& s)
{
    const auto asked = request.load (std::memory_order_acquire);
    const auto until = written.load (std::memory_order_acquire);
    if (s.fed >= until)
        return false;
    const CodecRoundTrip::Sink sink = [&] (const float* const* samples, int m)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            toRing (output[(size_t) ch], s.decodedTo, samples[ch], m);
        s.meter->add (samples, m);
        s.figures.overs.clear(); // only the counts and the true peak are shown
        s.decodedTo += m;
        return true;
    };
    while (s.fed < until && ! quit.load() && ! workerHeld.load() && request.load (std::memory_order_acquire) == asked)
    {
        const int k = (int) std::min<juce::int64> (kChunk, until - s.fed);
        for (int ch = 0; ch < numChannels; ++ch)
            fromRing (input[(size_t) ch], s.fed, s.chunk[(size_t) ch].data(), k);
        s.fed += k;
        if (s.codec == kLossless)
            sink (s.chunkPointers.data(), k);
        else if (! s.trip->push (s.chunkPointers.data(), k, sink))
        {
            fail (readableName (previewCodecs()[(size_t) s.codec]) + " failed while encoding");
            s.trip.reset();
            return false;
        }
        publish (s);
    }
    return true;
}

void CodecPreview::work()
{
    Stream s;
    s.chunk.assign ((size_t) numChannels, std::vector<float> (kChunk));
    for (auto& c : s.chunk)
        s.chunkPointers.push_back (c.data());

    auto newMeter = [&] (float level)
    {
        s.ceiling = level;
        s.figures = {};
        DecodeLimits limits;
        limits.ceiling = level;
        limits.limitDb = levelDb (level);
        s.meter = std::make_unique<DecodeMeter> (numChannels, sampleRate, limits, s.figures);
    };

    while (! quit.load())
    {
        const auto asked = request.load (std::memory_order_acquire);
        if (tagOf (asked) != s.tag)
        {
            // A stream of its own from where the audio thread asked: a new round trip.
            s.tag = tagOf (asked);
            s.fed = s.decodedTo = asked & kPositionMask;
            s.codec = -1;
            s.trip.reset();
            publish (s);
        }
        const int want = chosen.load();
        const auto& codecs = previewCodecs();
        if (want != s.codec)
        {
            // Another codec: it starts where the decode stands, from the input kept since.
            s.codec = want;
            s.trip.reset();
            s.fed = s.decodedTo;
            if (want == kLossless)
                failed = false; // nothing to open: it plays
            else if (want >= 0 && want < (int) codecs.size())
            {
                auto trip = std::make_unique<CodecRoundTrip>();
                if (auto error = trip->prepare (codecs[(size_t) want], numChannels, sampleRate, kPositionMask);
                    error.isNotEmpty())
                    fail (error);
                else
                {
                    s.trip = std::move (trip);
                    failed = false;
                }
            }
            newMeter (ceiling.load());
        }
        else if (! juce::exactlyEqual (ceiling.load(), s.ceiling))
            newMeter (ceiling.load()); // counted again over the new level

        const bool idle = s.trip == nullptr && s.codec != kLossless;
        if (idle)
        {
            // Nothing to encode with: the input is let go as it comes.
            s.fed = s.decodedTo = std::max (s.decodedTo, written.load (std::memory_order_acquire));
            kept.store (s.decodedTo, std::memory_order_release);
        }
        if (idle || workerHeld.load() || ! feed (s))
        {
            std::unique_lock<std::mutex> guard (lock);
            wake.wait_for (guard, std::chrono::milliseconds (2),
                           [&] {
                return quit.load() || written.load() > s.fed || request.load() != asked || chosen.load() != s.codec;
            });
        }
    }
}

} // namespace vt::codec
