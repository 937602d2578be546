#pragma once

#include "AllocationCounter.h"
#include "Processor/ClipperProcessor.h"

// One block as the plug-in wrappers call processBlock, under the callback lock: the heap
// allocations it made.
inline long allocationsOfABlock (ClipperProcessor& processor, juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
{
    const juce::ScopedLock lock (processor.getCallbackLock());
    const CountAllocations counter;
    processor.processBlock (block, midi);
    return counter.count();
}
