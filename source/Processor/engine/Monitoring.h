#pragma once

#include <atomic>
#include <cstdint>

namespace vt::engine
{

// What the engineer listens to instead of the plain output: monitoring, not a setting, so never
// saved and off in a new instance. One value, read whole by the audio thread; a new way of
// listening is one field here and one case in shapesPathsAs.
struct alignas (8) Monitoring
{
    // The output after one of vt::codec::previewCodecs() (its index), or -1 for none.
    int codec = -1;
    // What the clip (and the ceiling stages after it) take away, at the input's level.
    bool removed = false;
    // While a codec is heard: the decode less the output it was made from.
    bool codecRemoves = false;
    // The output as one of the streaming platforms plays it (its index in the processor's
    // table), through that platform's codec, or -1 for none. The platform names the codec.
    std::int8_t platform = -1;
    // While a platform is heard: the input in place of the master, at the same platform's level.
    bool mix = false;

    bool codecOn() const noexcept { return codec >= 0; }
    bool platformOn() const noexcept { return platform >= 0; }
    // Whether a codec's preview (or a platform's, lossless or not) comes after the output.
    bool previewOn() const noexcept { return codecOn() || platformOn(); }

    // Whether paths built for `other` serve this as well; where not, new paths are built (and
    // fade in, as after an oversampling change). What is not compared is read while playing.
    bool shapesPathsAs (const Monitoring& other) const noexcept
    {
        return removed == other.removed && previewOn() == other.previewOn() && platformOn() == other.platformOn();
    }

    bool operator== (const Monitoring& o) const noexcept
    {
        return removed == o.removed && codec == o.codec && codecRemoves == o.codecRemoves && platform == o.platform
               && mix == o.mix;
    }
    bool operator!= (const Monitoring& o) const noexcept { return ! (*this == o); }
};

// Kept within eight bytes, so that the audio thread's load takes no lock.
static_assert (sizeof (Monitoring) == 8 && std::atomic<Monitoring>::is_always_lock_free,
               "the audio thread reads the monitoring without a lock");

} // namespace vt::engine
