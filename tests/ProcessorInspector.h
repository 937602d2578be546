#pragma once

#include "Processor/ClipperProcessor.h"

// What the tests look at inside the processor, beyond what hosts see.
struct ProcessorInspector
{
    // Whether the last block was rendered by the offline path (for the thread that processes).
    static bool rendersOffline (const ClipperProcessor& p) noexcept
    {
        const auto* paths = p.pathSwitch.paths();
        return paths != nullptr && paths->playsOffline();
    }
};
