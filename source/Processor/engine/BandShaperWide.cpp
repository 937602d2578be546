#include "Processor/engine/BandShaperWide.h"

// Only intrinsics and this file's own types are used here: this file alone is built for AVX, and
// code it shared with the rest (an inline function, a template the others use too) could be taken
// by the linker for everyone. The clip curve's templates are instantiated with this file's lanes
// type, which has internal linkage, and so are its own.
#if defined(__AVX__)
#include <immintrin.h>
#endif

namespace vt::engine
{

#if defined(__AVX__)
namespace
{
// Four floats, with what the clip curve's and the tangent's templates ask of a value and its lanes.
struct Quad
{
    __m128 v;
    Quad() = default;
    Quad (float f) noexcept : v (_mm_set1_ps (f)) { }
    explicit Quad (__m128 x) noexcept : v (x) { }
};

struct QuadMask
{
    __m128 m;
};

inline Quad operator+ (Quad a, Quad b) noexcept
{
    return Quad (_mm_add_ps (a.v, b.v));
}
inline Quad operator- (Quad a, Quad b) noexcept
{
    return Quad (_mm_sub_ps (a.v, b.v));
}
inline Quad operator* (Quad a, Quad b) noexcept
{
    return Quad (_mm_mul_ps (a.v, b.v));
}
inline QuadMask operator<(Quad a, Quad b) noexcept
{
    return { _mm_cmplt_ps (a.v, b.v) };
}
inline QuadMask operator<= (Quad a, Quad b) noexcept
{
    return { _mm_cmple_ps (a.v, b.v) };
}
inline QuadMask operator> (Quad a, Quad b) noexcept
{
    return { _mm_cmpgt_ps (a.v, b.v) };
}
inline QuadMask operator>= (Quad a, Quad b) noexcept
{
    return { _mm_cmpge_ps (a.v, b.v) };
}

// The lanes operations of WideLanes on SSE2, as VEX instructions: the same bits.
struct QuadLanes
{
    using Value = Quad;
    using Mask = QuadMask;

    static Quad select (QuadMask m, Quad a, Quad b) noexcept { return Quad (_mm_blendv_ps (b.v, a.v, m.m)); }
    static QuadMask both (QuadMask a, QuadMask b) noexcept { return { _mm_and_ps (a.m, b.m) }; }
    static QuadMask negate (QuadMask m) noexcept
    {
        return { _mm_xor_ps (m.m, _mm_castsi128_ps (_mm_set1_epi32 (-1))) };
    }
    static bool any (QuadMask m) noexcept { return _mm_movemask_ps (m.m) != 0; }
    static bool all (QuadMask m) noexcept { return _mm_movemask_ps (m.m) == 0xf; }
    static Quad abs (Quad x) noexcept { return Quad (_mm_andnot_ps (_mm_set1_ps (-0.0f), x.v)); }
    static Quad copySign (Quad magnitude, Quad sign) noexcept
    {
        const __m128 signBit = _mm_set1_ps (-0.0f);
        return Quad (_mm_or_ps (_mm_andnot_ps (signBit, magnitude.v), _mm_and_ps (signBit, sign.v)));
    }
    static Quad divide (Quad a, Quad b) noexcept { return Quad (_mm_div_ps (a.v, b.v)); }
    static Quad powerOfTwo (Quad k) noexcept
    {
        const __m128i bits = _mm_slli_epi32 (_mm_add_epi32 (_mm_cvttps_epi32 (k.v), _mm_set1_epi32 (127)), 23);
        return Quad (_mm_castsi128_ps (bits));
    }
};

constexpr int kBands = BandFilterBank::kBands;
constexpr int kPairs = kBands / 2;

// The lanes of a band pair (bands 2m and 2m + 1 of group m, each for both channels) and of a
// channel pair (each channel's value, twice) are those of the four-wide path. A sum in band order
// keeps its channels in lanes 0 and 1 only, taking each pair's even band from where it is and the
// odd one from the upper half; duplicated where a whole channel pair is needed.
inline __m128 upperHalf (__m128 pair) noexcept
{
    return _mm_movehl_ps (pair, pair);
}
inline __m128 lowerTwice (__m128 lanes) noexcept
{
    return _mm_movelh_ps (lanes, lanes);
}

inline __m128 lessBandsInLow (__m128 from, const __m128* terms) noexcept
{
    for (int m = 0; m < kPairs; ++m)
        from = _mm_sub_ps (_mm_sub_ps (from, terms[m]), upperHalf (terms[m]));
    return from;
}

// Both channels' band filters, four doubles to a register in the band pairs' lanes.
struct Filters
{
    __m256d b0[kPairs], b1[kPairs], b2[kPairs], a1[kPairs], a2[kPairs], s1[kPairs], s2[kPairs];

    static __m256d pair (const double* first, const double* second, int k) noexcept
    {
        return _mm256_setr_pd (first[k], second[k], first[k + 1], second[k + 1]);
    }

    void load (const BandFilterBank* banks) noexcept
    {
        const auto &f = banks[0], &s = banks[1];
        for (int m = 0; m < kPairs; ++m)
        {
            const int k = 2 * m;
            b0[m] = pair (f.b0, s.b0, k), b1[m] = pair (f.b1, s.b1, k), b2[m] = pair (f.b2, s.b2, k);
            a1[m] = pair (f.a1, s.a1, k), a2[m] = pair (f.a2, s.a2, k);
            s1[m] = pair (f.s1, s.s1, k), s2[m] = pair (f.s2, s.s2, k);
        }
    }

    void storeStates (BandFilterBank* banks) const noexcept
    {
        alignas (32) double lanes[4];
        for (int m = 0; m < kPairs; ++m)
        {
            const int k = 2 * m;
            _mm256_store_pd (lanes, s1[m]);
            banks[0].s1[k] = lanes[0], banks[1].s1[k] = lanes[1], banks[0].s1[k + 1] = lanes[2],
            banks[1].s1[k + 1] = lanes[3];
            _mm256_store_pd (lanes, s2[m]);
            banks[0].s2[k] = lanes[0], banks[1].s2[k] = lanes[1], banks[0].s2[k + 1] = lanes[2],
            banks[1].s2[k + 1] = lanes[3];
        }
    }

    // One sample of both channels (x as a channel pair) through every band, narrowed to floats:
    // transposed direct form II, as BandFilterBank, then (float) y.
    [[gnu::always_inline]] void process (__m256d x, __m128* y) noexcept
    {
        for (int m = 0; m < kPairs; ++m)
        {
            const __m256d out = _mm256_add_pd (_mm256_mul_pd (b0[m], x), s1[m]);
            s1[m] = _mm256_add_pd (_mm256_sub_pd (_mm256_mul_pd (b1[m], x), _mm256_mul_pd (a1[m], out)), s2[m]);
            s2[m] = _mm256_sub_pd (_mm256_mul_pd (b2[m], x), _mm256_mul_pd (a2[m], out));
            y[m] = _mm256_cvtpd_ps (out);
        }
    }
};

// Both channels' shaper in registers over a run, in band pairs.
struct State
{
    Filters filters;
    __m128 gains[kPairs];
    __m128 release[kPairs];
    // The least gain each band applied at an amount away from 100 %, and the least stored gain
    // at 100 %, where the applied one is the stored one below 0.9999 and 1 above: the least of
    // those is the least stored gain if it is below 0.9999, else 1.
    __m128 leastApplied[kPairs];
    __m128 leastStored[kPairs];
};

// The overshoot w - c1 taken out of the bands that push towards it, by their squared share, as
// the four-wide path's splitOvershoot. Returns whether any gain moved.
[[gnu::always_inline]] inline bool splitOvershoot (__m128* e, const __m128* v, __m128 w, __m128 c1,
                                                   __m128 over) noexcept
{
    __m128 b[kPairs], push[kPairs];
    __m128 s = _mm_setzero_ps();
    for (int m = 0; m < kPairs; ++m)
    {
        b[m] = _mm_mul_ps (e[m], v[m]);
        push[m] = _mm_cmpgt_ps (_mm_mul_ps (w, b[m]), _mm_setzero_ps());
        const __m128 squares = _mm_and_ps (push[m], _mm_mul_ps (b[m], b[m])); // +0 where not pushing
        s = _mm_add_ps (_mm_add_ps (s, squares), upperHalf (squares));
    }
    s = lowerTwice (s);
    const __m128 split = _mm_and_ps (over, _mm_cmpgt_ps (s, _mm_set1_ps (1e-12f)));
    if (_mm_movemask_ps (split) == 0)
        return false;
    const __m128 r = _mm_div_ps (QuadLanes::abs (Quad (_mm_sub_ps (w, c1))).v, s);
    const __m128 one = _mm_set1_ps (1.0f);
    for (int m = 0; m < kPairs; ++m)
    {
        const __m128 q = _mm_mul_ps (QuadLanes::abs (Quad (b[m])).v, r);
        const __m128 taken = _mm_min_ps (q, one); // q < 1 ? q : 1, as std::min (1, q)
        e[m] = _mm_blendv_ps (e[m], _mm_mul_ps (e[m], _mm_sub_ps (one, taken)), _mm_and_ps (split, push[m]));
    }
    return true;
}

// What the applied gains take from each band where an amount is away from 100 %, as the four-wide
// path's applyGains; the least applied gains kept.
[[gnu::always_inline]] inline void takenUnderAmounts (State& st, const __m128* v, const float* amounts,
                                                      __m128* taken) noexcept
{
    const __m128 one = _mm_set1_ps (1.0f);
    for (int m = 0; m < kPairs; ++m)
    {
        const __m128 e = st.gains[m];
        const __m128 unity = _mm_cmpge_ps (e, _mm_set1_ps (0.9999f));
        __m128 applied = e;
        if (! (__builtin_fabsf (amounts[m] - 1.0f) < 0.001f))
        {
            alignas (16) float lanes[4];
            _mm_store_ps (lanes, e);
            gainsUnderAmount (lanes, amounts[m]);
            applied = _mm_load_ps (lanes);
        }
        taken[m] = _mm_andnot_ps (unity, _mm_mul_ps (_mm_sub_ps (one, applied), v[m]));
        const __m128 counted = _mm_blendv_ps (applied, one, unity);
        st.leastApplied[m] = _mm_min_ps (counted, st.leastApplied[m]);
    }
}

inline void storePair (__m128 lanes, float* const* to, int j) noexcept
{
    _mm_store_ss (to[0] + j, lanes);
    to[1][j] = _mm_cvtss_f32 (_mm_shuffle_ps (lanes, lanes, 1));
}

// Whether the clip curve leaves every lane of w as it is, decided as softClipLanes decides it.
inline bool allWithinKnees (Quad w, __m128 negativeKnee, __m128 positiveKnee) noexcept
{
    const __m128 knee = _mm_blendv_ps (positiveKnee, negativeKnee, _mm_cmplt_ps (w.v, _mm_setzero_ps()));
    return _mm_movemask_ps (_mm_cmpge_ps (knee, QuadLanes::abs (w).v)) == 0xf;
}

// Linked: each band's gain on both channels the lower of the two, as BandShaper::linkGains.
inline void linkGains (__m128* e) noexcept
{
    for (int m = 0; m < kPairs; ++m)
        e[m] = _mm_min_ps (e[m], _mm_shuffle_ps (e[m], e[m], _MM_SHUFFLE (2, 3, 0, 1)));
}

struct Knees
{
    ClipKnees knees;
    __m128 negative, positive;
};

// One sample of both channels, step for step as the four-wide path's shapeSample. At100: every
// amount within 0.1 % of 100 %, where the applied gains are the stored ones.
template <bool At100>
[[gnu::always_inline]] inline void shapeSample (State& st, __m128 x, float gain, const float* amounts,
                                                const Knees& knees, bool linked, float* const* zOut, int j) noexcept
{
    const __m128 g = _mm_set1_ps (gain);
    __m128 v[kPairs];
    st.filters.process (_mm256_cvtps_pd (x), v);
    for (auto& band : v)
        band = _mm_mul_ps (band, g);
    const __m128 u = _mm_mul_ps (x, g);

    const __m128 one = _mm_set1_ps (1.0f);
    __m128* e = st.gains;
    __m128 terms[kPairs];
    for (int m = 0; m < kPairs; ++m)
    {
        e[m] = _mm_sub_ps (one, _mm_mul_ps (st.release[m], _mm_sub_ps (one, e[m])));
        terms[m] = _mm_mul_ps (_mm_sub_ps (one, e[m]), v[m]);
    }

    // What the clip curve would see with the gains as they stand. Where it bends no lane it
    // gives w itself, which no lane exceeds.
    const Quad w (lowerTwice (lessBandsInLow (u, terms)));
    bool moved = false;
    if (! allWithinKnees (w, knees.negative, knees.positive))
    {
        const Quad c1 = softClipLanes<QuadLanes> (w, knees.knees);
        const QuadMask over = QuadLanes::abs (w) > QuadLanes::abs (c1) + Quad (1e-7f);
        if (QuadLanes::any (over))
            moved = splitOvershoot (e, v, w.v, c1.v, over.m);
        // Linked gains were equal before, and the release keeps them so: only a split parts them.
        if (moved && linked)
            linkGains (e);
    }

    __m128 taken[kPairs];
    if constexpr (At100)
        for (int m = 0; m < kPairs; ++m)
        {
            // Applied as exactly 1 from 0.9999 up: no change to z, no reduction to meter.
            const __m128 unity = _mm_cmpge_ps (e[m], _mm_set1_ps (0.9999f));
            // (1 - e) v, which terms holds already where no gain moved.
            const __m128 reduced = moved ? _mm_mul_ps (_mm_sub_ps (one, e[m]), v[m]) : terms[m];
            taken[m] = _mm_andnot_ps (unity, reduced);
            st.leastStored[m] = _mm_min_ps (e[m], st.leastStored[m]);
        }
    else
        takenUnderAmounts (st, v, amounts, taken);
    storePair (lessBandsInLow (u, taken), zOut, j);
}

constexpr int kChunk = 64;

// Both channels' samples side by side, (first, second) for each, so that one load gives a
// sample's channel pair.
void interleave (const float* first, const float* second, int count, float* pairs) noexcept
{
    int j = 0;
    for (; j + 4 <= count; j += 4)
    {
        const __m128 a = _mm_loadu_ps (first + j), b = _mm_loadu_ps (second + j);
        _mm_store_ps (pairs + 2 * j, _mm_unpacklo_ps (a, b));
        _mm_store_ps (pairs + 2 * j + 4, _mm_unpackhi_ps (a, b));
    }
    for (; j < count; ++j)
        pairs[2 * j] = first[j], pairs[2 * j + 1] = second[j];
}

// The state is copied in and out so that, nothing taking its address, it can stay in registers.
template <bool At100>
void shapeSamples (State& state, const WideShaperRun& run) noexcept
{
    State st = state;
    const Knees knees { run.knees, _mm_set1_ps (run.knees.negativeKnee), _mm_set1_ps (run.knees.positiveKnee) };
    alignas (16) float pairs[2 * kChunk];
    for (int start = 0; start < run.count; start += kChunk)
    {
        const int end = start + (run.count - start < kChunk ? run.count - start : kChunk);
        interleave (run.x[0] + start, run.x[1] + start, end - start, pairs);
        for (int j = start; j < end; ++j)
        {
            const auto* pair = reinterpret_cast<const double*> (pairs + 2 * (j - start));
            const __m128 x = _mm_castpd_ps (_mm_loaddup_pd (pair));
            const float amounts[3] = { run.amounts[0][j], run.amounts[1][j], run.amounts[2][j] };
            shapeSample<At100> (st, x, run.g[j], amounts, knees, run.linked, run.z, j);
        }
    }
    state = st;
}

// Whether every amount of the run is within 0.1 % of 100 %.
bool allAt100 (const WideShaperRun& run) noexcept
{
    const __m256 one = _mm256_set1_ps (1.0f), within = _mm256_set1_ps (0.001f);
    const __m256 signBit = _mm256_set1_ps (-0.0f);
    int j = 0;
    for (; j + 8 <= run.count; j += 8)
        for (const float* a : run.amounts)
        {
            const __m256 off = _mm256_andnot_ps (signBit, _mm256_sub_ps (_mm256_loadu_ps (a + j), one));
            if (_mm256_movemask_ps (_mm256_cmp_ps (off, within, _CMP_LT_OQ)) != 0xff)
                return false;
        }
    for (; j < run.count; ++j)
        for (const float* a : run.amounts)
            if (! (__builtin_fabsf (a[j] - 1.0f) < 0.001f))
                return false;
    return true;
}

// u = x g, which nothing in the run changes, for the whole run at once.
void writeDriven (const WideShaperRun& run) noexcept
{
    for (int ch = 0; ch < 2; ++ch)
    {
        const float* x = run.x[ch];
        float* u = run.u[ch];
        int j = 0;
        for (; j + 8 <= run.count; j += 8)
            _mm256_storeu_ps (u + j, _mm256_mul_ps (_mm256_loadu_ps (x + j), _mm256_loadu_ps (run.g + j)));
        for (; j < run.count; ++j)
            u[j] = x[j] * run.g[j];
    }
}

void loadState (State& st, const WideShaperRun& run) noexcept
{
    st.filters.load (run.filters);
    const auto* e = run.gains;
    for (int m = 0; m < kPairs; ++m)
    {
        const int k = 2 * m;
        st.gains[m] = _mm_setr_ps (e[0][k], e[1][k], e[0][k + 1], e[1][k + 1]);
        const float even = (float) run.release[k], odd = (float) run.release[k + 1];
        st.release[m] = _mm_setr_ps (even, even, odd, odd);
        st.leastApplied[m] = st.leastStored[m] = _mm_set1_ps (1.0f);
    }
}

void storeState (const State& st, const WideShaperRun& run) noexcept
{
    st.filters.storeStates (run.filters);
    const __m128 one = _mm_set1_ps (1.0f);
    for (int m = 0; m < kPairs; ++m)
    {
        alignas (16) float lanes[4];
        _mm_store_ps (lanes, st.gains[m]);
        for (int i = 0; i < 4; ++i)
            run.gains[i % 2][2 * m + i / 2] = lanes[i];
        const __m128 stored = st.leastStored[m];
        const __m128 applied = _mm_blendv_ps (one, stored, _mm_cmplt_ps (stored, _mm_set1_ps (0.9999f)));
        _mm_storeu_ps (run.least + 4 * m, _mm_min_ps (applied, st.leastApplied[m]));
    }
}
} // namespace
#endif

bool shapeStereoWide (const WideShaperRun& run) noexcept
{
#if defined(__AVX__)
    State st;
    loadState (st, run);
    writeDriven (run);
    if (allAt100 (run))
        shapeSamples<true> (st, run);
    else
        shapeSamples<false> (st, run);
    storeState (st, run);
    return true;
#else
    (void) run;
    return false;
#endif
}

} // namespace vt::engine
