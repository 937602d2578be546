#pragma once

#include <cstddef>
#include <vector>

namespace vt
{

// The least of the values pushed in the last `length` steps, as a monotonic queue: entries
// whose values rise from front to back, so the front is the least. Each value enters and
// leaves the queue once: a push costs a constant time, whatever the length.
class SlidingMinimum
{
public:
    void prepare (int length);
    void reset() noexcept { front = size = 0; }

    // Pushes the value of this step and returns the least of the window's.
    float push (float value, long long step) noexcept
    {
        while (size > 0 && entries[(front + size - 1) & mask].value >= value)
            --size;
        entries[(front + size) & mask] = { value, step };
        ++size;
        while (entries[front].step <= step - window)
        {
            front = (front + 1) & mask;
            --size;
        }
        return entries[front].value;
    }

    // The least of the window's values after the last push (1 when nothing was pushed yet).
    float least() const noexcept { return size > 0 ? entries[front].value : 1.0f; }

private:
    struct Entry
    {
        float value;
        long long step;
    };
    int window = 1;
    std::vector<Entry> entries; // a ring, its size a power of two
    size_t mask = 0, front = 0, size = 0;
};

} // namespace vt
