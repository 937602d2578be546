#pragma once

#include <cstdint>

namespace vt::window
{

// The highest recent reading of one readout.
struct Hold
{
    float value = 0.0f;
    std::uint32_t time = 0; // milliseconds
};

// A reading jumps up at once and stays at its peak until it has not been reached again
// for two seconds; then it follows the current reading.
inline float holdPeak (Hold& h, float reading, std::uint32_t now)
{
    if (reading >= h.value || now - h.time > 2000u)
    {
        h.value = reading;
        h.time = now;
    }
    return h.value;
}

} // namespace vt::window
