#pragma once

#include "Processor/engine/ClipCurve.h"
#include "vt/dsp/BandFilterBank.h"

namespace vt::engine
{

// The band shaper's stereo runs for processors with four-double registers (AVX on x86-64), built
// on their own so the rest stays runnable on any x86-64. The filters run four to a register, both
// bands of a group for both channels, and narrow in one instruction into the four-wide path's
// band pairs; every operation is that path's, in its order, on the same lanes, so the results
// are its to the bit. Only plain data crosses here: this side includes nothing that the rest
// could take compiled for AVX.
struct WideShaperRun
{
    BandFilterBank* filters; // both channels', carried over
    float (*gains)[BandFilterBank::kBands]; // both channels' band gains, carried over
    const double* release; // one per band
    const float* const* x; // both channels' oversampled samples
    int count;
    const float* g; // drive / ceiling at each sample
    const float* amounts[3]; // low, mid and high at each sample
    ClipKnees knees;
    float* const* u; // results, each channel's apart
    float* const* z;
    // Out: the least gain each band applied over the run (1 for none), band k of channel c at
    // 2 k + c, as the four-wide path keeps them.
    float* least;
    bool linked = false; // each band's gain on both channels the lower of the two
};

// Shapes the run and returns true; false (and nothing done) in a build without the wide code.
// Call it only where wideSumsAvailable() (vt/dsp/WideSums.h) says the processor has AVX.
bool shapeStereoWide (const WideShaperRun& run) noexcept;

// Four lanes of stored gains as they apply under an amount away from 100 %: 1 from 0.9999 up,
// else gainUnderAmount (). Shared by the four-wide and the wide paths, and built for any x86-64.
void gainsUnderAmount (float* lanes, float amount) noexcept;

} // namespace vt::engine
