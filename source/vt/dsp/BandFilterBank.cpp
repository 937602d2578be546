/*
 * Feeds one sample to six filters, whole vectors of bands first, then a plain loop for the bands
 * left over.
 */
#include "BandFilterBank.h"

#include <xsimd/xsimd.hpp>

namespace vt
{

void BandFilterBank::process (double x, double* y) noexcept
{
    int k = 0;
#if ! XSIMD_NO_SUPPORTED_ARCHITECTURE
    // The same operations in the same order as Biquad::process, two or four bands at a time.
    using Batch = xsimd::batch<double>;
    constexpr int width = (int) Batch::size;
    const Batch xs (x);
    // Four lanes take bands 0 to 3 and leave 4 and 5 to the loop below; k stays a multiple of
    // width, as the aligned loads need.
    for (; vectorised && k + width <= kBands; k += width)
    {
        const Batch out = Batch::load_aligned (b0 + k) * xs + Batch::load_aligned (s1 + k);
        const Batch state1 = Batch::load_aligned (b1 + k) * xs - Batch::load_aligned (a1 + k) * out
                             + Batch::load_aligned (s2 + k);
        const Batch state2 = Batch::load_aligned (b2 + k) * xs - Batch::load_aligned (a2 + k) * out;
        out.store_unaligned (y + k);
        state1.store_aligned (s1 + k);
        state2.store_aligned (s2 + k);
    }
#endif
    for (; k < kBands; ++k)
    {
        const double out = b0[k] * x + s1[k];
        // s1 takes the s2 left by the previous sample, so it must be updated before s2.
        s1[k] = b1[k] * x - a1[k] * out + s2[k];
        s2[k] = b2[k] * x - a2[k] * out;
        y[k] = out;
    }
}

} // namespace vt
