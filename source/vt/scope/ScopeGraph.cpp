/*
 * Turns rings of recent audio into smoothed spectra and draws them on a log frequency axis. A
 * timer tick reads the feed, updates the three spectrum arrays and the displayed band reductions,
 * and asks for a repaint; paint() then works from those stored arrays and never touches the rings.
 * The owner shapes the drawing through the public fields: bandReduction and gainOffset, where set,
 * decide which curves and fills appear and what the title says. PlotArea holds the mapping from
 * frequency and level to pixels that the painting steps share.
 */
#include "ScopeGraph.h"

#include "vt/look/Look.h"

#include <cmath>

namespace vt
{

namespace
{
constexpr double kLowHz = 30.0;
constexpr double kSpanRatio = 666.6666666666666; // 20 kHz / 30 Hz
} // namespace

// The feed is not owned and is used without a null check; it must outlive the graph, because the
// destructor still writes to it.
ScopeGraph::ScopeGraph (ScopeFeed* scopeFeed, std::function<double()> rate, const juce::String& titleText,
                        double lowSplit, double highSplit, std::vector<double> marks)
    : feed (scopeFeed),
      sampleRateSource (std::move (rate)),
      title (titleText),
      lowSplitHz (lowSplit),
      highSplitHz (highSplit),
      markFrequencies (std::move (marks))
{
    // A Hann window, 0 at the first sample and 1 at sample 4096. With it, a sine of amplitude 1
    // centred on a bin has a magnitude of kFftSize / 4 = 2048, which the factor 4 / kFftSize in
    // spectrum() brings back to 1, or 0 dB.
    for (int i = 0; i < kFftSize; ++i)
        window[i] = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) kFftSize);
    std::fill (std::begin (fftData), std::end (fftData), 0.0f);
    std::fill (std::begin (inputSpectrum), std::end (inputSpectrum), -120.0f);
    std::fill (std::begin (outputSpectrum), std::end (outputSpectrum), -120.0f);
    std::fill (std::begin (deltaSpectrum), std::end (deltaSpectrum), -160.0f);
    // Counted up here and down in the destructor, so the count stays right with several graphs on
    // one feed.
    feed->readers.fetch_add (1);
    startTimer (33);
}

ScopeGraph::~ScopeGraph()
{
    stopTimer();
    feed->readers.fetch_sub (1);
}

// Neighbouring points are a constant ratio apart, about 1.018, so that equal steps in i are equal
// distances on the log axis.
double ScopeGraph::pointFrequency (int i)
{
    return kLowHz * std::pow (kSpanRatio, (double) i / (kPoints - 1));
}

void ScopeGraph::timerCallback()
{
    // Read once and used for all three rings, so that the spectra start from the same position and
    // can be compared with each other.
    const int p = feed->writePos.load (std::memory_order_acquire);
    spectrum (feed->input, p, inputSpectrum);
    spectrum (feed->output, p, outputSpectrum);
    spectrum (feed->delta, p, deltaSpectrum);

    // The band display rises at once and falls 0.25 dB per tick.
    if (bandReduction)
        for (size_t k = 0; k < bandShown.size(); ++k)
        {
            // The clamp comes to 27 dB at the default range of 18. A band that drops from 6 dB to
            // none takes 24 ticks, about 0.8 s, to fall back to 0.
            const float e = juce::jlimit (0.0f, 1.5f * reductionRange, bandReduction ((int) k));
            bandShown[k] = std::max (bandShown[k] - 0.25f, e);
        }
    repaint();
}

void ScopeGraph::spectrum (const ScopeFeed::Ring& ring, int writePos, float* out)
{
    // The ring is as long as the transform, so starting at writePos and letting get() wrap the
    // index covers the whole ring once.
    for (int i = 0; i < kFftSize; ++i)
        fftData[i] = ScopeFeed::get (ring, writePos + i) * window[i]; // oldest sample first
    std::fill (fftData + kFftSize, fftData + 2 * kFftSize, 0.0f);
    // Works in place on a buffer of twice the transform size and leaves the magnitudes at its
    // start, bin 0 first.
    fft.performFrequencyOnlyForwardTransform (fftData);

    // At 48 kHz a bin is about 5.86 Hz wide. The rate is asked for on each call, so a change of
    // rate is picked up at the next tick.
    const double binWidth = sampleRateSource() / kFftSize;
    for (int i = 0; i < kPoints; ++i)
    {
        const double f = pointFrequency (i);
        const double e = f / binWidth;
        const double hi = 1.03 * e, lo = e / 1.03;
        double power;
        // The range of 3 % either way spans about 0.059 * e bins, so this branch serves e below
        // roughly 25.4, or about 149 Hz at 48 kHz. Averaging whole bins there would show steps.
        if (hi - lo < 1.5)
        {
            // Fewer than 1.5 bins in range: interpolate between two.
            const int b = juce::jlimit (1, 4094, (int) std::floor (e));
            // Blends the powers, not the magnitudes. At 48 kHz, 30 Hz gives e = 5.12, so bin 5
            // counts 88 % and bin 6 counts 12 %. The limits on b keep b + 1 within 4095, and the
            // clamp on t holds the end value when e lies outside them.
            const double t = juce::jlimit (0.0, 1.0, e - b);
            const double m0 = fftData[b], m1 = fftData[b + 1];
            power = m0 * m0 + (m1 * m1 - m0 * m0) * t;
        }
        else
        {
            // At 48 kHz, 1 kHz gives e = 170.7 and averages the 12 bins from 165 to 176. As z is
            // never below a, the divisor is at least 1, even where the display frequency lies
            // above half the sample rate.
            const int a = juce::jlimit (1, 4095, (int) std::floor (lo));
            const int z = juce::jlimit (a, 4095, (int) std::ceil (hi));
            double sum = 0.0;
            for (int k = a; k <= z; ++k)
                sum += (double) fftData[k] * fftData[k];
            // Silence gives a power of 0 here; the 1e-9 added before the logarithm turns that into
            // -180 dB instead of minus infinity.
            power = sum / (z - a + 1);
        }

        // A full-scale sine reads 0 dB; +3 dB per octave about 1 kHz.
        const float level = (float) (20.0 * std::log10 (std::sqrt (power) * 4.0 / kFftSize + 1e-9)
                                     + 3.0 * std::log2 (f / 1000.0));
        // Closes 60 % of the gap when rising but 18 % when falling: from -60 towards -20 the first
        // tick gives -36, from -20 towards -60 it gives -27.2. The array therefore carries state
        // from tick to tick.
        out[i] += (level - out[i]) * (level > out[i] ? 0.6f : 0.18f);
    }
}

float ScopeGraph::reductionAt (int i) const
{
    const size_t n = bandShown.size();
    // n bands need n + 1 edges. Until the owner has filled in both vectors there is no reduction
    // to show.
    if (n == 0 || bandEdges.size() < n + 1)
        return 0.0f;
    // The middle of a band on the log axis, with the outer edges pulled in to the displayed range.
    // An edge at 0 therefore counts as 30 Hz: a band from 0 to 200 Hz has its centre near 77 Hz.
    auto centre = [this] (size_t k)
    { return (std::log (std::max (bandEdges[k], kLowHz)) + std::log (std::min (bandEdges[k + 1], 20000.0))) / 2.0; };

    const double u = std::log (pointFrequency (i));
    if (u <= centre (0))
        return bandShown[0];
    for (size_t k = 1; k < n; ++k)
        if (centre (k) >= u)
        {
            // The earlier tests have established that u lies above the previous centre and not
            // above this one, so the divisor is positive and t is above 0 and at most 1.
            const double t = (u - centre (k - 1)) / (centre (k) - centre (k - 1));
            // Smoothstep, flat at both centres, so the curve has no corners there. A quarter of
            // the way from 0 to 8 dB, s is 0.156 and the result 1.25 dB.
            const double s = t * t * (3.0 - 2.0 * t);
            return (float) (bandShown[k - 1] + (bandShown[k] - bandShown[k - 1]) * s);
        }
    return bandShown[n - 1];
}

juce::String ScopeGraph::titleText() const
{
    if (bandReduction)
        return title + " (shown x2)";
    // With a gain offset alone paintCurves() draws no removed signal, so its boost is not
    // mentioned either.
    if (! gainOffset && deltaBoostDb > 0.5f)
        return title + " (shown +" + juce::String ((int) deltaBoostDb) + " dB)";
    return title;
}

// Where the spectrum is drawn: the curves' area starts 22 px in and 16 px down inside the
// panel, above a 16 px strip for the frequency labels.
struct ScopeGraph::PlotArea
{
    float width = 0.0f, height = 0.0f;
    float bottom() const { return 16.0f + height; }
    float xOf (double hz) const { return 22.0f + width * (float) (std::log (hz / kLowHz) / std::log (kSpanRatio)); }
    // The top is -18 dB and the bottom -96 dB, with -57 dB halfway. Levels beyond either end stay
    // on the edge.
    float yOf (float db) const { return 16.0f + height * juce::jlimit (0.0f, 1.0f, (-18.0f - db) / 78.0f); }
    // Gives the same x as xOf (pointFrequency (point)) without the logarithms, so curves and grid
    // lines agree.
    float xAt (int point) const { return 22.0f + width * (float) point / (float) (kPoints - 1); }

    void verticalLine (juce::Graphics& g, double hz, float top) const
    {
        // The x is cut to a whole pixel so that the line fills one column instead of being blurred
        // over two.
        if (bottom() > top)
            g.fillRect ((float) (int) xOf (hz), top, 1.0f, bottom() - top);
    }

    // The area under a curve, down to the bottom.
    juce::Path filledUnder (const juce::Path& curve) const
    {
        // Relies on the curve running from the left edge of the area to the right edge, as the
        // ones built in paintCurves() do.
        auto p = curve;
        p.lineTo (22.0f + width, bottom());
        p.lineTo (22.0f, bottom());
        p.closeSubPath();
        return p;
    }
};

void ScopeGraph::paint (juce::Graphics& g)
{
    // For a 600 x 300 component the panel is 580 x 288 and the plot 556 x 252, with its bottom at
    // y = 268. The limits at 0 keep a very small component from giving negative sizes.
    const int panelWidth = std::max (getWidth() - 20, 0), panelHeight = std::max (getHeight() - 12, 0);
    g.setColour (kPanel.withAlpha ((juce::uint8) 0x99));
    g.fillRoundedRectangle (10.0f, 6.0f, (float) panelWidth, (float) panelHeight, 8.0f);

    PlotArea area;
    area.width = (float) std::max (panelWidth - 24, 0);
    const float labelledHeight = (float) std::max (panelHeight - 20, 0);
    area.height = labelledHeight - std::min (labelledHeight, 16.0f);

    paintFrequencyGrid (g, area);
    paintRegionNames (g, area);
    {
        // The clip keeps line widths and joins inside the plot and ends with this block, so the
        // captions drawn afterwards are not cut by it.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (juce::Rectangle<float> (22.0f, 16.0f, area.width, area.height).toNearestInt());
        paintCurves (g, area);
    }
    paintCaptions (g, area);
}

// The marked frequencies, the band splits, and the frequency axis with its labels.
void ScopeGraph::paintFrequencyGrid (juce::Graphics& g, const PlotArea& area) const
{
    g.setFont (fontOf (11.0f));
    g.setColour (kWarn.withAlpha ((juce::uint8) 0x38));
    // These start at 34, below the row of region names, while the split lines run the full height
    // and separate the names.
    for (double f : markFrequencies)
        area.verticalLine (g, f, 34.0f);
    g.setColour (kCream.withAlpha ((juce::uint8) 0x59));
    area.verticalLine (g, lowSplitHz, 16.0f);
    area.verticalLine (g, highSplitHz, 16.0f);

    for (double f : { 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 4000.0, 10000.0 })
    {
        g.setColour (kCream.withAlpha ((juce::uint8) 0x1a));
        area.verticalLine (g, f, 16.0f);
        g.setColour (kCream.withAlpha ((juce::uint8) 0x80));
        const auto label = f >= 1000.0 ? juce::String ((int) (f / 1000.0)) + "k" : juce::String ((int) f);
        g.drawText (label, juce::Rectangle<float> (area.xOf (f) - 20.0f, area.bottom() + 2.0f, 40.0f, 14.0f),
                    juce::Justification::centred, false);
    }
}

// LOW, MID and HIGH over their regions, between the splits.
void ScopeGraph::paintRegionNames (juce::Graphics& g, const PlotArea& area) const
{
    g.setColour (kCream.withAlpha ((juce::uint8) 0x73));
    g.setFont (fontOf (12.0f, juce::Font::bold));
    const float xLow = area.xOf (lowSplitHz), xHigh = area.xOf (highSplitHz);
    g.drawText ("LOW", juce::Rectangle<float> (22.0f, 16.0f, xLow - 22.0f, 16.0f), juce::Justification::centred, false);
    g.drawText ("MID", juce::Rectangle<float> (xLow, 16.0f, xHigh - xLow, 16.0f), juce::Justification::centred, false);
    g.drawText ("HIGH", juce::Rectangle<float> (xHigh, 16.0f, 22.0f + area.width - xHigh, 16.0f),
                juce::Justification::centred, false);
}

// The input, output and removed signal's spectra, and the reduction between them.
void ScopeGraph::paintCurves (juce::Graphics& g, const PlotArea& area) const
{
    // The offset moves the input curve only; the output is drawn at its measured level.
    const float offset = gainOffset ? gainOffset() : 0.0f;
    juce::Path input, output, delta;
    for (int i = 0; i < kPoints; ++i)
    {
        const juce::Point<float> in (area.xAt (i), area.yOf (inputSpectrum[i] + offset));
        const juce::Point<float> out (area.xAt (i), area.yOf (outputSpectrum[i]));
        const juce::Point<float> del (area.xAt (i), area.yOf (deltaSpectrum[i] + deltaBoostDb));
        if (i == 0)
        {
            input.startNewSubPath (in);
            output.startNewSubPath (out);
            delta.startNewSubPath (del);
        }
        else
        {
            input.lineTo (in);
            output.lineTo (out);
            delta.lineTo (del);
        }
    }

    g.setColour (kCyan.withAlpha ((juce::uint8) 0x29));
    g.fillPath (area.filledUnder (input));
    // Painted after the input's fill and before its line, so that the line stays visible on top of
    // the reduction.
    paintReduction (g, area, input, offset);
    g.setColour (kCyan.withAlpha ((juce::uint8) 0xe6));
    g.strokePath (input, juce::PathStrokeType (1.4f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    // The removed signal appears in two cases: with band reduction when showDelta is set, in the
    // owner's colour, or with neither band reduction nor gain offset, in orange.
    if (bandReduction && showDelta)
    {
        g.setColour (deltaColour.withAlpha ((juce::uint8) 0x66));
        g.fillPath (area.filledUnder (delta));
        g.setColour (deltaColour);
        g.strokePath (delta, juce::PathStrokeType (1.4f));
    }
    else if (! gainOffset && ! bandReduction)
    {
        g.setColour (kWarn.withAlpha ((juce::uint8) 0x8c));
        g.fillPath (area.filledUnder (delta));
        g.setColour (kWarn);
        g.strokePath (delta, juce::PathStrokeType (1.4f));
    }

    g.setColour (kCream.withAlpha ((juce::uint8) 0x8c));
    g.strokePath (output, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

// Below the input curve: the band reduction (exaggerated by bandScale) where one is given, else
// where the output lies under the input moved by the gain offset.
void ScopeGraph::paintReduction (juce::Graphics& g, const PlotArea& area, const juce::Path& input, float offset) const
{
    // The outline runs left to right along the input curve, then the loops add the lower edge from
    // right to left, so that closing it encloses just the area between the two.
    auto shape = input;
    if (bandReduction)
    {
        juce::Path lower;
        for (int i = kPoints - 1; i >= 0; --i)
        {
            // With the default bandScale of 2, a reduction of 3 dB is drawn 6 dB deep.
            const juce::Point<float> p (area.xAt (i),
                                        area.yOf (inputSpectrum[i] + offset - bandScale * reductionAt (i)));
            shape.lineTo (p);
            // The lower edge is also kept as a path of its own, because stroking the closed shape
            // would draw over the input curve too.
            if (i == kPoints - 1)
                lower.startNewSubPath (p);
            else
                lower.lineTo (p);
        }
        shape.closeSubPath();
        g.setColour (kWarn.withAlpha ((juce::uint8) 0xcc));
        g.fillPath (shape);
        g.setColour (juce::Colour (0xffffc98a)); // the reduction's edge, a lighter orange
        g.strokePath (lower, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }
    else if (gainOffset)
    {
        // Taking the lower of the two gives the area no height where the output is louder than the
        // shifted input, so only reduction is filled.
        for (int i = kPoints - 1; i >= 0; --i)
            shape.lineTo (area.xAt (i), area.yOf (std::min (outputSpectrum[i], inputSpectrum[i] + offset)));
        shape.closeSubPath();
        g.setColour (kWarn.withAlpha ((juce::uint8) 0xd9));
        g.fillPath (shape);
    }
}

// The removed signal's label, where it is shown, and the title, at the top right.
void ScopeGraph::paintCaptions (juce::Graphics& g, const PlotArea& area) const
{
    // The box ends 6 px inside the plot's right edge, and its height shrinks to 0 when the plot is
    // too low to hold the text.
    const auto caption = [&] (const juce::String& text, float top, juce::Colour colour, bool ellipsis)
    {
        g.setColour (colour);
        g.setFont (fontOf (11.0f));
        g.drawText (text,
                    juce::Rectangle<float> (28.0f, top, std::max (area.width - 12.0f, 0.0f),
                                            juce::jlimit (0.0f, 14.0f, area.bottom() - top)),
                    juce::Justification::centredRight, ellipsis);
    };
    // The same condition as for the curve in paintCurves(), so label and curve appear together.
    if (bandReduction && showDelta)
        caption (deltaLabel, 49.0f, deltaColour, false);
    caption (titleText(), 34.0f, kWarn, true);
}

} // namespace vt
