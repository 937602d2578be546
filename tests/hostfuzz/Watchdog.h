#pragma once

// Nothing stuck: every step of the host-sequence fuzzer returns within a bound, or the process
// says which step of which case hung and aborts (a hung test would otherwise only time out).
#include <string>

namespace vt::hostfuzz
{

struct Watchdog
{
    // The case being played, for the message.
    static void setCase (unsigned long long seed, int index);

    // One step under watch while it lives.
    class Watch
    {
    public:
        explicit Watch (const std::string& step);
        ~Watch();
        Watch (const Watch&) = delete;
        Watch& operator= (const Watch&) = delete;
    };

    // The bound: VT_HOST_FUZZ_STEP_SECONDS, or 60 s (sanitized Debug builds are slow).
    static double boundSeconds();
};

} // namespace vt::hostfuzz
