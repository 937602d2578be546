#pragma once

#include "vt/loudness/LoudnessMeter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cmath>
#include <memory>

namespace vt::engine
{

// The output's loudness and true peak for the window's readout. While the readout shows, the
// audio thread copies each block's final output into a ring, and nothing more; the message
// thread measures what it finds there with the render tool's meter (libebur128, BS.1770).
class OutputLoudness
{
public:
    struct Reading
    {
        double shortTermLufs = -HUGE_VAL; // the last three seconds
        double integratedLufs = -HUGE_VAL; // since the last reset, gated
        double truePeakDb = -HUGE_VAL; // the highest since the last reset, dBTP
    };

    OutputLoudness() = default;
    ~OutputLoudness();

    // The audio thread, after the block's last stage.
    void write (const juce::AudioBuffer<float>& buffer) noexcept;

    // The message thread: the ring is made the first time a readout shows and kept. Measured
    // while either the loudness readout or the platforms' levels show.
    enum class Reader
    {
        loudness,
        platforms
    };
    void setShown (bool shown) { setShown (Reader::loudness, shown); }
    void setShown (Reader reader, bool shown);
    bool isShown() const noexcept { return isShown (Reader::loudness); }
    bool isShown (Reader reader) const noexcept { return readers[(size_t) reader].load(); }
    bool isMeasuring() const noexcept { return active.load() != nullptr; }
    // Measures what arrived since the last call, at the prepared rate.
    void update (double sampleRate);
    // From now on: the integrated loudness and the highest true peak start again.
    void reset();
    Reading reading() const;
    // How much of the output the integrated loudness and the true peak have measured since the
    // last reset, in seconds.
    double measuredSeconds() const noexcept { return meterRate > 0.0 ? (double) sinceReset / meterRate : 0.0; }
    // Samples that came faster than they were measured (a message thread held up for seconds)
    // and were left out, since the last reset.
    juce::int64 framesMissed() const noexcept { return missed; }

private:
    // Two seconds and more at any rate up to 96 kHz between two readings.
    static constexpr int kFrames = 1 << 18;
    using Ring = std::array<std::array<std::atomic<float>, kFrames>, 2>;

    std::unique_ptr<Ring> ring;
    std::atomic<Ring*> active { nullptr };
    std::atomic<juce::uint64> written { 0 };
    std::atomic<int> channels { 2 };
    std::array<std::atomic<bool>, 2> readers {};

    juce::uint64 measured = 0;
    juce::int64 missed = 0;
    juce::uint64 sinceReset = 0;
    std::unique_ptr<vt::LoudnessMeter> meter;
    double meterRate = 0.0;
    int meterChannels = 0;
    juce::AudioBuffer<float> chunk;

    void startMeter (double sampleRate, int numChannels);
};

} // namespace vt::engine
