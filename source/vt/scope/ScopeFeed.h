#pragma once

#include <array>
#include <atomic>
#include <cstddef>

namespace vt
{

constexpr int kScopeSize = 8192;

// Rings of recent host-rate audio for the editor's scope. One writer (the audio thread),
// readers on the message thread. Samples are relaxed atomics so that a reader racing
// the writer sees old or new values, never torn ones; on the usual platforms a relaxed
// float store is a plain store, so the audio path pays nothing for it.
struct ScopeFeed
{
    using Ring = std::array<std::atomic<float>, kScopeSize>;

    Ring input {};
    Ring output {};
    Ring delta {};
    std::atomic<int> writePos { 0 };
    std::atomic<int> readers { 0 };

    static void put (Ring& ring, int index, float value) noexcept
    {
        ring[(std::size_t) (index & (kScopeSize - 1))].store (value, std::memory_order_relaxed);
    }

    static float get (const Ring& ring, int index) noexcept
    {
        return ring[(std::size_t) (index & (kScopeSize - 1))].load (std::memory_order_relaxed);
    }
};

} // namespace vt
