#pragma once

// Counts heap allocations made by this thread while a CountAllocations is alive. The
// test binary replaces the global operator new and the C allocator's entry points
// (JUCE's HeapBlock uses malloc directly) to do the counting.
struct CountAllocations
{
    CountAllocations();
    ~CountAllocations();
    long count() const;
    static bool available();
};
