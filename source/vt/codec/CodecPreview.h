#pragma once

#include "vt/codec/Codecs.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace vt::codec
{

// A master heard as a listener's player gives it back: the audio thread hands its output to a
// worker thread, which encodes and decodes it with one codec (CodecRoundTrip), or passes it
// through for a service that plays lossless, and hands the decode back, one fixed latency
// later, lined up sample for sample. The audio thread never
// encodes, allocates or waits (except in an offline render, where the decode is exact): what
// the worker has not delivered in time plays as silence and counts as a drop-out, never as an
// older stretch. Positions count the samples the audio thread has handed over since it began;
// both rings are indexed by them.
class CodecPreview
{
public:
    // The longest any codec keeps back before its decode comes out (MP3 at 96 kHz, converted
    // to 48 kHz for the encoder: 0.13 s), and the worker's own time on top of it.
    static constexpr double kCodecSeconds = 0.15, kWorkerSeconds = 0.1;
    // At the lowest rates a codec's frames, a fixed count of samples, outlast kCodecSeconds
    // (AAC keeps back 3040 samples at any rate, 380 ms at 8 kHz; Opus 3129 at 22.05 kHz).
    static constexpr double kCodecSamples = 3200.0;
    // What a codec may keep back at this rate, in samples.
    static double codecAllowance (double rate) noexcept { return std::max (kCodecSeconds * rate, kCodecSamples); }
    // What the preview adds to the plug-in's latency, the same for every codec.
    static int latencyFor (double rate, int maxBlock) noexcept;
    // The choice that passes the output through unchanged, at the same latency as every codec.
    static constexpr int kLossless = -2;

    // choice: the index into previewCodecs() to be heard, or kLossless (switched while playing,
    // without a gap where the new one keeps up), read by the worker. Starts the worker.
    CodecPreview (const std::atomic<int>& choice, double rate, int channels, int maxBlock);
    ~CodecPreview();

    int latencySamples() const noexcept { return latency; }
    int channels() const noexcept { return numChannels; }

    enum class Listen
    {
        decode, // what the player gives back
        codecRemoves, // that, less the output it was made from: the codec's error
    };

    // Audio thread. The stream begins again (a reset, a path that starts from silence) after
    // the plug-in's own pre-roll, so that the codec's frames start where the master does.
    void restart (int prerollSamples) noexcept;
    // The output in place, n samples of `channels` channels as prepared. heldPeak: the sample
    // peak the output is held to (linear), which decoded samples are counted over.
    void process (float* const* io, int n, Listen listen, bool offline, float heldPeak) noexcept;

    // Any thread.
    struct Figures
    {
        int codec = -1; // the codec measured (or kLossless), or -1 before its first decode
        double truePeakDb = -HUGE_VAL;
        juce::int64 overFullScale = 0, overCeiling = 0; // decoded samples beyond 0 dBFS, beyond heldPeak
    };
    Figures figures() const noexcept;
    // Stretches played as silence because the worker was late, since construction.
    int dropOuts() const noexcept { return dropOutCount.load (std::memory_order_relaxed); }
    // Why the chosen codec does not play (it could not start or failed), or empty.
    juce::String failure() const;

    // A starved machine, for tests: while held, the worker takes nothing in and gives nothing back.
    void holdWorker (bool held) noexcept { workerHeld = held; }

private:
    struct Stream; // the worker's round trip (none passing through) and its meter
    static constexpr int kChunk = 1024; // the most the worker gives the encoder at once
    static constexpr int kTagShift = 48; // positions below 2^48; a stream's tag above them
    static constexpr juce::int64 kTagMask = 0x7fff; // 15 bits: the word never turns negative

    const std::atomic<int>& chosen;
    const double sampleRate;
    const int numChannels, maxBlock, latency;
    const juce::int64 capacity, mask;
    std::vector<std::vector<float>> input, output; // the rings, per channel

    // The audio thread's: where it stands, and the stream it asked for (its tag and first position).
    juce::int64 position = 0, streamStart = 0;
    juce::int64 tag = 0;

    // Audio thread to worker.
    std::atomic<juce::int64> written { 0 }; // input up to here is in its ring
    std::atomic<juce::int64> request { 0 }; // tag << kTagShift | the stream's first position
    std::atomic<float> ceiling { 1.0f };
    // Worker to audio thread.
    std::atomic<juce::int64> decoded { 0 }; // tag << kTagShift | decoded output up to here
    std::atomic<juce::int64> kept { 0 }; // the worker may still read input from here
    std::atomic<int> dropOutCount { 0 };
    std::atomic<int> figureCodec { -1 };
    std::atomic<double> truePeak { 0.0 };
    std::atomic<juce::int64> overFullScale { 0 }, overCeiling { 0 };
    std::atomic<bool> failed { false };

    std::atomic<bool> quit { false }, workerHeld { false };
    mutable std::mutex lock; // the worker's sleep, the offline wait and the failure's text
    std::condition_variable wake, delivered;
    juce::String failureText;
    std::thread worker;

    static juce::int64 tagOf (juce::int64 word) noexcept { return word >> kTagShift; }
    static juce::int64 pack (juce::int64 streamTag, juce::int64 at) noexcept
    {
        return (streamTag & kTagMask) << kTagShift | at;
    }
    juce::int64 decodedEnd() const noexcept; // for the audio thread's stream, else its start
    void toRing (std::vector<float>& ring, juce::int64 at, const float* from, int n) const noexcept;
    void fromRing (const std::vector<float>& ring, juce::int64 at, float* to, int n) const noexcept;
    void subtractRing (const std::vector<float>& ring, juce::int64 at, float* to, int n) const noexcept;
    void askForStream (juce::int64 start) noexcept;
    void handOver (const float* const* io, int n) noexcept;
    void waitForDecode (juce::int64 upTo) noexcept;
    void playDecode (float* const* io, int n, Listen listen) noexcept;

    // The worker's stages.
    void work();
    bool feed (Stream& stream);
    void publish (const Stream& stream);
    void fail (const juce::String& why);

    JUCE_DECLARE_NON_COPYABLE (CodecPreview)
};

} // namespace vt::codec
