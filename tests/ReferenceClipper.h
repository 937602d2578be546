/*
 * Clips one or two channels at four times the host rate, either in one band or with six band gains
 * ahead of the clipper, and meters the reduction. prepare() has to come first, as it builds the
 * oversampler. process() cuts a host block into sub-blocks, and each glides from the gains the
 * last one ended on to those targetsOf() derives from the current settings. Within one, the audio
 * is upsampled, clipped, downsampled, mixed with a delayed dry copy, scaled and metered. Filter
 * states, band gains, delay lines and held meters carry over between calls.
 */
#pragma once

// A plain, literal implementation of the per-sample signal path, kept apart from the
// plug-in's optimised one: no fast paths, every ramp evaluated at every sample, every
// band's applied gain computed and metered. The engine must match it within float
// rounding.

#include "Processor/engine/ClipCurve.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace reference
{

struct Params
{
    float bypass = 0, mode = 0, drive = 0, ceiling = -0.3f, soft = 25, low = 100, mid = 100, high = 100, mix = 100,
          out = 0, match = 1, shape = 1;
};

struct Gains
{
    float drive, ceiling, mix, out, match, low, mid, high;
};

// Bypass is expressed as mix 0 and output gain 1, so switching it is ramped like any other change.
// Match undoes the drive: a drive gain of 2 gives a match of 0.5.
inline Gains targetsOf (const Params& p)
{
    Gains g;
    g.drive = vt::engine::dbToGain (p.drive);
    g.ceiling = vt::engine::dbToGain (p.ceiling);
    g.mix = p.bypass > 0.5f ? 0.0f : p.mix * 0.01f;
    g.out = p.bypass > 0.5f ? 1.0f : vt::engine::dbToGain (p.out);
    g.match = p.match > 0.5f ? 1.0f / g.drive : 1.0f;
    g.low = p.low * 0.01f;
    g.mid = p.mid * 0.01f;
    g.high = p.high * 0.01f;
    return g;
}

class Clipper
{
public:
    void prepare (double rate, int block, const Params& p)
    {
        sampleRate = rate;
        maxBlock = std::max (16, block);
        const double fc[6] = {
            50.0, 173.20508075688772, 547.7225575051662, 1732.0508075688772, 4898.979485566356, 11313.70849898476
        };
        const double fr[6] = { 63.245553203367585, fc[1], fc[2], fc[3], fc[4], fc[5] };
        for (int k = 0; k < 6; ++k)
        {
            // The filters run on upsampled audio, hence 4 * rate. The 0.4 limit moves the top
            // centre once the host rate is below about 28.3 kHz.
            const double w = 2.0 * M_PI * std::min (0.4 * rate, fc[k]) / (4.0 * rate);
            const double alpha = std::sin (w) / 1.8;
            const double a0 = 1.0 + alpha;
            for (int ch = 0; ch < 2; ++ch)
                filters[ch][k] = {
                    alpha / a0, 0.0, -alpha / a0, -2.0 * std::cos (w) / a0, (1.0 - alpha) / a0, 0.0, 0.0
                };
            // Applied once per upsampled sample, this gives a time constant of 1 / (2 * fr)
            // seconds: about 7.9 ms for the lowest band and 0.044 ms for the highest.
            release[k] = std::exp (-fr[k] / (2.0 * rate));
        }
        resetBands();
        oversampler = std::make_unique<juce::dsp::Oversampling<float>> (
            2, 2, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, false);
        oversampler->initProcessing ((size_t) maxBlock);
        oversampler->reset();
        // The filters' latency in quarter host samples, rounded up to whole host samples.
        const double quarters = std::round (4.0 * oversampler->getLatencyInSamples());
        // A filter latency of 10.25 host samples is 41 quarters: latency becomes 11, and the wet
        // path is padded by 44 - 41 = 3 upsampled samples so that it lines up with the dry one.
        latency = (int) std::ceil (quarters / 4.0);
        for (auto& line : delayLines)
            line.assign ((size_t) (4 * latency - (int) quarters), 0.0f);
        for (auto& line : dryLines)
            line.assign ((size_t) latency, 0.0f);
        ramp = targetsOf (p);
        multiband = p.mode > 0.5f;
        grHeld = 0;
        std::fill (std::begin (groupHeld), std::end (groupHeld), 0.0f);
    }

    int latency = 0;
    // Off: the dry signal is mixed in the oversampled domain, through the filters, as the
    // plug-in once did.
    bool dryAtHostRate = true;

    void process (juce::AudioBuffer<float>& buffer, const Params& p)
    {
        const int n = buffer.getNumSamples();
        // The oversampler is set up for at most maxBlock samples. A ramp lasts one sub-block: with
        // maxBlock 512, a block of 1000 glides over the first 512 and holds the new gains for the
        // other 488.
        for (int offset = 0; offset < n; offset += maxBlock)
            subBlock (buffer, offset, std::min (maxBlock, n - offset), p);
    }

    float grDb = 0, groupDb[3] {}, bandDb[6] {};
    float gains[2][6] {};

private:
    struct Filter
    {
        double b0, b1, b2, a1, a2, s1, s2;
    };

    void resetBands()
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < 6; ++k)
            {
                filters[ch][k].s1 = filters[ch][k].s2 = 0.0;
                gains[ch][k] = 1.0f;
            }
    }

    // The band shaper, step by step.
    void shape (int ch, float x, float g, const float amount[3], vt::engine::ClipKnees knees, float& u, float& z)
    {
        const double xd = x;
        float v[6];
        for (int k = 0; k < 6; ++k)
        {
            auto& f = filters[ch][k];
            // The filters see the input before the gain, so a drive or ceiling ramp scales the
            // bands at once instead of passing through the filter states.
            const double y = f.b0 * xd + f.s1;
            f.s1 = f.b1 * xd - f.a1 * y + f.s2;
            f.s2 = f.b2 * xd - f.a2 * y;
            v[k] = (float) y * g;
        }
        u = x * g;
        float* e = gains[ch];
        // Recovery towards 1 comes before any new cut: with a release factor of 0.9, a gain of 0.5
        // becomes 0.55.
        for (int k = 0; k < 6; ++k)
            e[k] = 1.0f - (float) release[k] * (1.0f - e[k]);
        // The cuts are subtracted from the full signal rather than the bands summed, so with all
        // gains at 1 the result is exactly u, whatever the six filters add up to.
        float w = u;
        for (int k = 0; k < 6; ++k)
            w = w - (1.0f - e[k]) * v[k];
        const float c1 = vt::engine::softClip (w, knees);
        if (std::fabs (w) > std::fabs (c1) + 1e-7f)
        {
            float b[6], s = 0.0f;
            for (int k = 0; k < 6; ++k)
                b[k] = e[k] * v[k];
            // A band pulling against w is left out, because turning it down would make the excess
            // larger.
            for (int k = 0; k < 6; ++k)
                if (w * b[k] > 0.0f)
                    s += b[k] * b[k];
            if (s > 1e-12f)
            {
                // Shares the excess by band energy. With w = 1.5, c1 = 1 and bands of 1 and 0.5, s
                // is 1.25 and r is 0.4: the gains are multiplied by 0.6 and 0.8, which takes off
                // 0.4 + 0.1 = 0.5.
                const float r = std::fabs (w - c1) / s;
                for (int k = 0; k < 6; ++k)
                    if (w * b[k] > 0.0f)
                        e[k] = e[k] * (1.0f - std::min (1.0f, std::fabs (b[k]) * r));
            }
        }
        float G[6];
        for (int k = 0; k < 6; ++k)
        {
            // Two neighbouring bands share an amount, used as an exponent on the gain. For a gain
            // of 0.5, an amount of 0.4 gives about 0.76 and 1.8 about 0.29; at 0 the band is not
            // reduced. The stored gain e stays as it was, so the amount does not affect the
            // recovery.
            const float a = amount[k / 2];
            if (e[k] >= 0.9999f)
                G[k] = 1.0f;
            else if (std::fabs (a - 1.0f) < 0.001f)
                G[k] = e[k];
            else
                G[k] = std::min (1.0f, std::pow (std::max (e[k], 0.001f), a));
        }
        z = u;
        for (int k = 0; k < 6; ++k)
            z = z - (1.0f - G[k]) * v[k];
        for (int k = 0; k < 6; ++k)
        {
            // The floor keeps the ratio finite and limits the band reading to 80 dB.
            const float R = 1.0f / std::max (G[k], 0.0001f);
            bandMax[k] = std::max (bandMax[k], R);
            groupMax[k / 2] = std::max (groupMax[k / 2], R);
        }
    }

    void subBlock (juce::AudioBuffer<float>& buffer, int offset, int length, const Params& p)
    {
        const Gains t = targetsOf (p);
        const auto knees = vt::engine::makeKnees (p.soft, p.shape);
        const bool mb = p.mode > 0.5f;
        // Band states stand still in single-band mode, so a switch starts again from cleared
        // filters and unity gains.
        if (mb != multiband)
        {
            resetBands();
            multiband = mb;
        }
        const int C = std::min (buffer.getNumChannels(), 2);
        // The dry signal: the input delayed by the latency at the host rate.
        std::vector<float> dry[2] { std::vector<float> ((size_t) length), std::vector<float> ((size_t) length) };
        // Taken before the oversampler runs, because processSamplesDown() overwrites the buffer
        // with the wet signal.
        for (int ch = 0; ch < C; ++ch)
            for (int j = 0; j < length; ++j)
            {
                auto& line = dryLines[ch];
                line.push_back (buffer.getSample (ch, offset + j));
                dry[ch][(size_t) j] = line.front();
                line.erase (line.begin());
            }
        juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) C, (size_t) offset,
                                            (size_t) length);
        auto up = oversampler->processSamplesUp (block);
        grMax = 1.0f;
        std::fill (std::begin (bandMax), std::end (bandMax), 1.0f);
        std::fill (std::begin (groupMax), std::end (groupMax), 1.0f);

        const int N = (int) up.getNumSamples();
        auto at = [] (float a, float b, float tt) { return a + (b - a) * tt; };
        for (int ch = 0; ch < C; ++ch)
        {
            float* d = up.getChannelPointer ((size_t) ch);
            auto& line = delayLines[ch];
            for (int i = 0; i < N && ! line.empty(); ++i)
            {
                line.push_back (d[i]);
                d[i] = line.front();
                line.erase (line.begin());
            }
            for (int i = 0; i < N; ++i)
            {
                // Runs from 1 / N to 1, so the last sample lands on the target and the next
                // sub-block continues without a repeated step.
                const float tt = (float) (i + 1) * (1.0f / (float) N);
                const float drive = at (ramp.drive, t.drive, tt), ceiling = at (ramp.ceiling, t.ceiling, tt);
                const float mix = at (ramp.mix, t.mix, tt), match = at (ramp.match, t.match, tt);
                const float amount[3] = { at (ramp.low, t.low, tt), at (ramp.mid, t.mid, tt),
                                          at (ramp.high, t.high, tt) };
                const float x = d[i];
                float c;
                if (! mb)
                {
                    const float w = (1.0f / ceiling) * (drive * x);
                    c = vt::engine::softClip (w, knees);
                    // The ratio of level before and after the curve; the threshold above keeps
                    // near-silence from dividing by almost nothing.
                    if (std::fabs (w) > 0.0001f)
                        grMax = std::max (grMax, std::fabs (w / c));
                }
                else
                {
                    float u, z;
                    shape (ch, x, drive / ceiling, amount, knees, u, z);
                    c = vt::engine::softClip (z, knees);
                    // Here the overall meter sees just what the final curve still removes; the
                    // bands' own reduction goes to the band and group meters.
                    if (std::fabs (z) > 0.0001f)
                        grMax = std::max (grMax, std::fabs (z / c));
                }
                const float y = c * ceiling;
                d[i] = dryAtHostRate ? y * match : x + (y * match - x) * mix;
            }
        }
        oversampler->processSamplesDown (block);

        // The downsampling filters can overshoot the ceiling, so a fully wet signal is limited
        // again at the host rate. With dry signal mixed in, peaks above the ceiling belong to the
        // output and stay. Both ends of the ramp are tested, so mix is near 1 throughout.
        const bool clamp = t.mix >= 0.999f && ramp.mix >= 0.999f;
        for (int ch = 0; ch < C; ++ch)
        {
            float* s = buffer.getWritePointer (ch, offset);
            for (int j = 0; j < length; ++j)
            {
                const float tt = (float) (j + 1) / (float) length;
                if (dryAtHostRate)
                {
                    const float mix = at (ramp.mix, t.mix, tt);
                    s[j] = dry[ch][(size_t) j] * (1.0f - mix) + s[j] * mix;
                }
                if (clamp)
                {
                    const float L = at (ramp.ceiling, t.ceiling, tt) * at (ramp.match, t.match, tt);
                    s[j] = s[j] < -L ? -L : std::min (L, s[j]);
                }
                s[j] *= at (ramp.out, t.out, tt);
            }
        }
        // Has to follow the host-rate loop, which still reads the old gains.
        ramp = t;

        // Meters fall 30 dB a second, 0.32 dB for 512 samples at 48 kHz, and jump up at once.
        // Under bypass they sink to 0.
        const float fall = (float) length * 30.0f / (float) sampleRate;
        auto db = [] (float m) { return 20.0f * std::log10 (m); };
        const bool bypassed = p.bypass > 0.5f, show = mb && ! bypassed;
        grHeld = std::max (grHeld - fall, bypassed ? 0.0f : db (grMax));
        grDb = grHeld;
        for (int g = 0; g < 3; ++g)
            groupDb[g] = groupHeld[g] = std::max (groupHeld[g] - fall, show ? db (groupMax[g]) : 0.0f);
        for (int k = 0; k < 6; ++k)
            bandDb[k] = bandHeld[k] = std::max (bandHeld[k] - fall, show ? db (bandMax[k]) : 0.0f);
    }

    double sampleRate = 48000;
    int maxBlock = 512;
    Filter filters[2][6] {};
    double release[6] {};
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;
    std::vector<float> delayLines[2];
    std::vector<float> dryLines[2];
    Gains ramp {};
    bool multiband = false;
    float grMax = 1, groupMax[3] {}, bandMax[6] {};
    float grHeld = 0, groupHeld[3] {}, bandHeld[6] {};
};

} // namespace reference
