#include "Processor/engine/BandShaper.h"
#include "Processor/engine/BandShaperWide.h"

#include "vt/dsp/StereoBandFilters.h"
#include "vt/dsp/WideLanes.h"
#include "vt/dsp/WideSums.h"

#include <algorithm>
#include <iterator>

namespace vt::engine
{

void gainsUnderAmount (float* lanes, float amount) noexcept
{
    for (int i = 0; i < 4; ++i)
        lanes[i] = lanes[i] >= 0.9999f ? 1.0f : gainUnderAmount (lanes[i], amount);
}

void BandShaper::shapeStereoPlain (const float* const* x, int count, const RunGains& gains, ClipKnees knees,
                                   SubBlockMaxima& maxima, const ShapedRun& out) noexcept
{
    if (linked)
    {
        for (int j = 0; j < count; ++j)
        {
            const BandProbe probes[2] = { probeBands (0, x[0][j], gains.g[j], knees),
                                          probeBands (1, x[1][j], gains.g[j], knees) };
            linkGains();
            for (int ch = 0; ch < 2; ++ch)
            {
                out.u[ch][j] = probes[ch].u;
                out.z[ch][j] = applyBandGains (ch, probes[ch], gains.low[j], gains.mid[j], gains.high[j], maxima);
            }
        }
        return;
    }
    for (int j = 0; j < count; ++j)
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto s = shape (ch, x[ch][j], gains.g[j], gains.low[j], gains.mid[j], gains.high[j], knees, maxima);
            out.u[ch][j] = s.u;
            out.z[ch][j] = s.z;
        }
}

} // namespace vt::engine

#if XSIMD_WITH_SSE2 || XSIMD_WITH_NEON64
namespace vt::engine
{
namespace
{
#if XSIMD_WITH_SSE2
using PairArch = xsimd::sse2;
#else
using PairArch = xsimd::neon64;
#endif
using PairLanes = WideLanes<PairArch>;
using Floats = PairLanes::Value;
using Mask = PairLanes::Mask;
using Filters = StereoBandFilters<PairArch>;
static_assert (Floats::size == 4, "four floats a register");

// Two layouts of four floats. A band pair holds bands 2m and 2m + 1 (group m) of both channels:
// lanes (2m, first), (2m, second), (2m + 1, first), (2m + 1, second); what is done band by band
// runs on three of them. A channel pair holds one value of each channel, twice: lanes (first,
// second, first, second), so every lane takes the way its channel's sample would alone. The sums
// taken in band order run on channel pairs.
constexpr int kPairs = kNumBands / 2;

Floats lanesOf (float a, float b, float c, float d) noexcept
{
    alignas (16) const float lanes[4] { a, b, c, d };
    return Floats::load_aligned (lanes);
}

// Band 2m, or band 2m + 1, of a band pair as a channel pair.
Floats evenBand (Floats pair) noexcept
{
#if XSIMD_WITH_NEON64
    return vreinterpretq_f32_f64 (vdupq_laneq_f64 (vreinterpretq_f64_f32 (pair), 0));
#else
    return xsimd::swizzle (pair, xsimd::batch_constant<xsimd::batch<uint32_t, PairArch>, 0, 1, 0, 1>());
#endif
}

Floats oddBand (Floats pair) noexcept
{
#if XSIMD_WITH_NEON64
    return vreinterpretq_f32_f64 (vdupq_laneq_f64 (vreinterpretq_f64_f32 (pair), 1));
#else
    return xsimd::swizzle (pair, xsimd::batch_constant<xsimd::batch<uint32_t, PairArch>, 2, 3, 2, 3>());
#endif
}

// A band pair with its channels swapped: each lane the other channel's, same band.
Floats otherChannel (Floats pair) noexcept
{
#if XSIMD_WITH_NEON64
    return vrev64q_f32 (pair);
#else
    return _mm_shuffle_ps (pair, pair, _MM_SHUFFLE (2, 3, 0, 1));
#endif
}

// Linked: each band's gain on both channels the lower of the two, as BandShaper::linkGains.
void linkGains (Floats* e) noexcept
{
    for (int m = 0; m < kPairs; ++m)
    {
        const Floats other = otherChannel (e[m]);
        e[m] = xsimd::select (other < e[m], other, e[m]);
    }
}

// Two bands' doubles as one band pair of floats, each rounded to the nearest float.
Floats narrow (Filters::Doubles even, Filters::Doubles odd) noexcept
{
#if XSIMD_WITH_NEON64
    return vcvt_high_f32_f64 (vcvt_f32_f64 (even), odd);
#else
    // (Compilers make this two conversions and a move.)
    alignas (16) double lanes[4];
    even.store_aligned (lanes);
    odd.store_aligned (lanes + 2);
    alignas (16) float narrowed[4];
    for (int i = 0; i < 4; ++i)
        narrowed[i] = (float) lanes[i];
    return Floats::load_aligned (narrowed);
#endif
}

// Both channels' shaper over a run, as band pairs.
struct StereoState
{
    Filters filters;
    Floats gains[kPairs];
    Floats release[kPairs];
    // The least applied gain of each band over the run (floored at 0.0001 afterwards); 1 for none.
    Floats least[kPairs];
};

// What changes from one sample to the next, each part apart, so that it can stay in registers.
struct Running
{
    Filters::Doubles* s1;
    Filters::Doubles* s2;
    Floats* gains;
    Floats* least;
};

// Sample j of both channels as a channel pair.
Floats channelPair (const float* first, const float* second, int j) noexcept
{
#if XSIMD_WITH_NEON64
    const float32x2_t both = vld1_lane_f32 (second + j, vld1_dup_f32 (first + j), 1);
    return vcombine_f32 (both, both);
#else
    return lanesOf (first[j], second[j], first[j], second[j]);
#endif
}

// The channels of a channel pair as doubles, exactly.
Filters::Doubles asDoubles (Floats pair) noexcept
{
#if XSIMD_WITH_NEON64
    return vcvt_f64_f32 (vget_low_f32 (pair));
#else
    return _mm_cvtps_pd (pair);
#endif
}

// Lanes 0 and 1 of a channel pair into sample j of each channel.
void storeChannels (Floats pair, float* const* to, int j) noexcept
{
#if XSIMD_WITH_NEON64
    vst1q_lane_f32 (to[0] + j, pair, 0);
    vst1q_lane_f32 (to[1] + j, pair, 1);
#else
    _mm_store_ss (to[0] + j, pair);
    _mm_store_ss (to[1] + j, _mm_shuffle_ps (pair, pair, _MM_SHUFFLE (1, 1, 1, 1)));
#endif
}

// The band signals of one sample, v (k) = float (y (k)) x g.
void bandSignals (const Filters& filters, Running r, Floats x, Floats g, Floats* v) noexcept
{
    Filters::Doubles y[kNumBands];
    filters.process (asDoubles (x), y, r.s1, r.s2);
    for (int m = 0; m < kPairs; ++m)
        v[m] = narrow (y[2 * m], y[2 * m + 1]) * g;
}

// w less each band's (1 - e) v, in band order. Subtracting +0 changes nothing, not even a
// zero's sign, so a band that must not count gives +0.
Floats lessBands (Floats w, const Floats* terms) noexcept
{
    for (int m = 0; m < kPairs; ++m)
        w = (w - evenBand (terms[m])) - oddBand (terms[m]);
    return w;
}

// The overshoot w - c1 taken out of the bands that push towards it, by their squared share.
// Returns whether any gain moved.
bool splitOvershoot (Floats* e, const Floats* v, Floats w, Floats c1, Mask over) noexcept
{
    Floats b[kPairs];
    Mask push[kPairs];
    Floats s (0.0f);
    for (int m = 0; m < kPairs; ++m)
    {
        b[m] = e[m] * v[m];
        push[m] = w * b[m] > Floats (0.0f);
        const Floats squares = xsimd::select (push[m], b[m] * b[m], Floats (0.0f));
        s = (s + evenBand (squares)) + oddBand (squares);
    }
    const Mask split = over && s > Floats (1e-12f);
    if (! PairLanes::any (split))
        return false;
    const Floats r = PairLanes::divide (xsimd::abs (w - c1), s);
    for (int m = 0; m < kPairs; ++m)
    {
        const Floats q = xsimd::abs (b[m]) * r;
        const Floats taken = xsimd::select (q < Floats (1.0f), q, Floats (1.0f)); // std::min (1, q)
        e[m] = xsimd::select (split && push[m], e[m] * (Floats (1.0f) - taken), e[m]);
    }
    return true;
}

// The gains of a band pair under an amount away from 100 %, each lane as one sample's.
Floats underAmount (Floats e, float amount) noexcept
{
    alignas (16) float lanes[4];
    e.store_aligned (lanes);
    gainsUnderAmount (lanes, amount);
    return Floats::load_aligned (lanes);
}

// z: u less what the applied gains take from each band; the least applied gains kept. Where a
// group's amount is at 100 % and no gain moved, (1 - e) v is the probe's term already.
Floats applyGains (Running r, const Floats* v, Floats u, const float* amounts, const Floats* terms, bool moved) noexcept
{
    Floats taken[kPairs];
    for (int m = 0; m < kPairs; ++m)
    {
        const Floats e = r.gains[m];
        // Applied as exactly 1: no change to z, no reduction to meter.
        const Mask unity = e >= Floats (0.9999f);
        const bool at100 = std::fabs (amounts[m] - 1.0f) < 0.001f;
        const Floats applied = at100 ? e : underAmount (e, amounts[m]);
        const Floats reduced = at100 && ! moved ? terms[m] : (Floats (1.0f) - applied) * v[m];
        taken[m] = xsimd::select (unity, Floats (0.0f), reduced);
        const Floats counted = xsimd::select (unity, Floats (1.0f), applied);
        r.least[m] = xsimd::select (counted < r.least[m], counted, r.least[m]);
    }
    return lessBands (u, taken);
}

// One sample of both channels (x as a channel pair), step for step as BandShaper::shape: z.
Floats shapeSample (const StereoState& st, Running r, Floats x, float g, const float* amounts, ClipKnees knees,
                    bool linked) noexcept
{
    const Floats gs (g);
    Floats v[kPairs];
    bandSignals (st.filters, r, x, gs, v);
    const Floats u = x * gs;

    Floats* e = r.gains;
    Floats terms[kPairs];
    for (int m = 0; m < kPairs; ++m)
    {
        e[m] = Floats (1.0f) - st.release[m] * (Floats (1.0f) - e[m]);
        terms[m] = (Floats (1.0f) - e[m]) * v[m];
    }

    // What the clip curve would see with the gains as they stand.
    const Floats w = lessBands (u, terms);
    const Floats c1 = softClipLanes<PairLanes> (w, knees);
    const Mask over = xsimd::abs (w) > xsimd::abs (c1) + Floats (1e-7f);
    const bool moved = PairLanes::any (over) && splitOvershoot (e, v, w, c1, over);
    // Linked gains were equal before, and the release keeps them so: only a split parts them.
    if (moved && linked)
        linkGains (e);
    return applyGains (r, v, u, amounts, terms, moved);
}

// u = x g, which nothing in the run changes, for the whole run at once.
void writeDriven (const float* const* x, int count, const float* g, float* const* u) noexcept
{
    for (int ch = 0; ch < 2; ++ch)
        for (int j = 0; j < count; ++j)
            u[ch][j] = x[ch][j] * g[j];
}

// The meters raised as shape () raises them sample by sample: a new least gain gives the
// largest ratio, since 1 / x rounds monotonically, so the run's least gives what its samples
// would; flooring it at 0.0001 floors each of them. least: band k of channel c at 2 k + c.
void raiseMaxima (const float* least, SubBlockMaxima& maxima) noexcept
{
    for (int i = 0; i < 2 * kNumBands; ++i)
    {
        const int k = i / 2;
        const float limited = std::max (least[i], 0.0001f);
        if (limited < maxima.bandLeast[k])
        {
            maxima.bandLeast[k] = limited;
            const float ratio = 1.0f / limited;
            maxima.bandMax[k] = std::max (maxima.bandMax[k], ratio);
            maxima.groupMax[k / 2] = std::max (maxima.groupMax[k / 2], ratio);
        }
    }
}

// The run four doubles to a register where the processor has them; false where it does not.
bool shapedWide (BandShaper& bands, const float* const* x, int count, const RunGains& gains, ClipKnees knees,
                 SubBlockMaxima& maxima, const ShapedRun& out) noexcept
{
    static const bool available = wideSumsAvailable();
    if (! available)
        return false;
    float least[2 * kNumBands];
    WideShaperRun run;
    run.filters = bands.bandFilters;
    run.gains = bands.bandGains;
    run.release = bands.bandRelease;
    run.x = x;
    run.count = count;
    run.g = gains.g;
    run.amounts[0] = gains.low, run.amounts[1] = gains.mid, run.amounts[2] = gains.high;
    run.knees = knees;
    run.u = out.u;
    run.z = out.z;
    run.least = least;
    run.linked = bands.linked;
    if (! shapeStereoWide (run))
        return false;
    raiseMaxima (least, maxima);
    return true;
}

void loadState (StereoState& st, const BandShaper& bands) noexcept
{
    st.filters.load (bands.bandFilters[0], bands.bandFilters[1]);
    const auto& e = bands.bandGains;
    for (int m = 0; m < kPairs; ++m)
    {
        const int k = 2 * m;
        st.gains[m] = lanesOf (e[0][k], e[1][k], e[0][k + 1], e[1][k + 1]);
        const float even = (float) bands.bandRelease[k], odd = (float) bands.bandRelease[k + 1];
        st.release[m] = lanesOf (even, even, odd, odd);
        st.least[m] = Floats (1.0f);
    }
}

void storeState (const StereoState& st, BandShaper& bands) noexcept
{
    st.filters.storeStates (bands.bandFilters[0], bands.bandFilters[1]);
    for (int m = 0; m < kPairs; ++m)
    {
        alignas (16) float lanes[4];
        st.gains[m].store_aligned (lanes);
        for (int i = 0; i < 4; ++i)
            bands.bandGains[i % 2][2 * m + i / 2] = lanes[i];
    }
}
} // namespace

void BandShaper::shapeStereo (const float* const* x, int count, const RunGains& gains, ClipKnees knees,
                              SubBlockMaxima& maxima, const ShapedRun& out) noexcept
{
    if (! wideStereo)
        return shapeStereoPlain (x, count, gains, knees, maxima, out);
    if (wideRegisters && shapedWide (*this, x, count, gains, knees, maxima, out))
        return;

    StereoState st;
    loadState (st, *this);
    Filters::Doubles s1[kNumBands], s2[kNumBands];
    Floats gainsNow[kPairs], least[kPairs];
    std::copy (std::begin (st.filters.s1), std::end (st.filters.s1), s1);
    std::copy (std::begin (st.filters.s2), std::end (st.filters.s2), s2);
    std::copy (std::begin (st.gains), std::end (st.gains), gainsNow);
    std::copy (std::begin (st.least), std::end (st.least), least);
    const Running r { s1, s2, gainsNow, least };
    writeDriven (x, count, gains.g, out.u);
    for (int j = 0; j < count; ++j)
    {
        const float amounts[kNumGroups] = { gains.low[j], gains.mid[j], gains.high[j] };
        const Floats z = shapeSample (st, r, channelPair (x[0], x[1], j), gains.g[j], amounts, knees, linked);
        storeChannels (z, out.z, j);
    }
    std::copy (s1, s1 + kNumBands, st.filters.s1);
    std::copy (s2, s2 + kNumBands, st.filters.s2);
    std::copy (gainsNow, gainsNow + kPairs, st.gains);
    std::copy (least, least + kPairs, st.least);
    storeState (st, *this);
    alignas (16) float leastLanes[2 * kNumBands];
    for (int m = 0; m < kPairs; ++m)
        st.least[m].store_aligned (leastLanes + 4 * m);
    raiseMaxima (leastLanes, maxima);
}

} // namespace vt::engine

#else
namespace vt::engine
{
// Without four-float registers both channels go through shape () in turn.
void BandShaper::shapeStereo (const float* const* x, int count, const RunGains& gains, ClipKnees knees,
                              SubBlockMaxima& maxima, const ShapedRun& out) noexcept
{
    shapeStereoPlain (x, count, gains, knees, maxima, out);
}
} // namespace vt::engine
#endif
