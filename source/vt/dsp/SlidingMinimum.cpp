#include "SlidingMinimum.h"

#include <algorithm>

namespace vt
{

void SlidingMinimum::prepare (int length)
{
    window = std::max (1, length);
    // The queue never holds more than the window; a power of two wraps with a mask.
    size_t capacity = 1;
    while (capacity < (size_t) window + 1)
        capacity *= 2;
    entries.assign (capacity, { 1.0f, 0 });
    mask = capacity - 1;
    reset();
}

} // namespace vt
