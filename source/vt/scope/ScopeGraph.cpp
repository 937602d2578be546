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

ScopeGraph::ScopeGraph (ScopeFeed* scopeFeed, std::function<double()> rate, const juce::String& titleText,
                        double lowSplit, double highSplit, std::vector<double> marks)
    : feed (scopeFeed),
      sampleRateSource (std::move (rate)),
      title (titleText),
      lowSplitHz (lowSplit),
      highSplitHz (highSplit),
      markFrequencies (std::move (marks))
{
    for (int i = 0; i < kFftSize; ++i)
        window[i] = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) kFftSize);
    std::fill (std::begin (fftData), std::end (fftData), 0.0f);
    std::fill (std::begin (inputSpectrum), std::end (inputSpectrum), -120.0f);
    std::fill (std::begin (outputSpectrum), std::end (outputSpectrum), -120.0f);
    std::fill (std::begin (deltaSpectrum), std::end (deltaSpectrum), -160.0f);
    feed->readers.fetch_add (1);
    startTimer (33);
}

ScopeGraph::~ScopeGraph()
{
    stopTimer();
    feed->readers.fetch_sub (1);
}

double ScopeGraph::pointFrequency (int i)
{
    return kLowHz * std::pow (kSpanRatio, (double) i / (kPoints - 1));
}

void ScopeGraph::timerCallback()
{
    const int p = feed->writePos.load (std::memory_order_acquire);
    spectrum (feed->input, p, inputSpectrum);
    spectrum (feed->output, p, outputSpectrum);
    spectrum (feed->delta, p, deltaSpectrum);

    // The band display rises at once and falls 0.25 dB per tick.
    if (bandReduction)
        for (size_t k = 0; k < bandShown.size(); ++k)
        {
            const float e = juce::jlimit (0.0f, 1.5f * reductionRange, bandReduction ((int) k));
            bandShown[k] = std::max (bandShown[k] - 0.25f, e);
        }
    repaint();
}

void ScopeGraph::spectrum (const ScopeFeed::Ring& ring, int writePos, float* out)
{
    for (int i = 0; i < kFftSize; ++i)
        fftData[i] = ScopeFeed::get (ring, writePos + i) * window[i]; // oldest sample first
    std::fill (fftData + kFftSize, fftData + 2 * kFftSize, 0.0f);
    fft.performFrequencyOnlyForwardTransform (fftData);

    const double binWidth = sampleRateSource() / kFftSize;
    for (int i = 0; i < kPoints; ++i)
    {
        const double f = pointFrequency (i);
        const double e = f / binWidth;
        const double hi = 1.03 * e, lo = e / 1.03;
        double power;
        if (hi - lo < 1.5)
        {
            // Fewer than 1.5 bins in range: interpolate between two.
            const int b = juce::jlimit (1, 4094, (int) std::floor (e));
            const double t = juce::jlimit (0.0, 1.0, e - b);
            const double m0 = fftData[b], m1 = fftData[b + 1];
            power = m0 * m0 + (m1 * m1 - m0 * m0) * t;
        }
        else
        {
            const int a = juce::jlimit (1, 4095, (int) std::floor (lo));
            const int z = juce::jlimit (a, 4095, (int) std::ceil (hi));
            double sum = 0.0;
            for (int k = a; k <= z; ++k)
                sum += (double) fftData[k] * fftData[k];
            power = sum / (z - a + 1);
        }

        // A full-scale sine reads 0 dB; +3 dB per octave about 1 kHz.
        const float level = (float) (20.0 * std::log10 (std::sqrt (power) * 4.0 / kFftSize + 1e-9)
                                     + 3.0 * std::log2 (f / 1000.0));
        out[i] += (level - out[i]) * (level > out[i] ? 0.6f : 0.18f);
    }
}

float ScopeGraph::reductionAt (int i) const
{
    const size_t n = bandShown.size();
    if (n == 0 || bandEdges.size() < n + 1)
        return 0.0f;
    auto centre = [this] (size_t k)
    { return (std::log (std::max (bandEdges[k], kLowHz)) + std::log (std::min (bandEdges[k + 1], 20000.0))) / 2.0; };

    const double u = std::log (pointFrequency (i));
    if (u <= centre (0))
        return bandShown[0];
    for (size_t k = 1; k < n; ++k)
        if (centre (k) >= u)
        {
            const double t = (u - centre (k - 1)) / (centre (k) - centre (k - 1));
            const double s = t * t * (3.0 - 2.0 * t);
            return (float) (bandShown[k - 1] + (bandShown[k] - bandShown[k - 1]) * s);
        }
    return bandShown[n - 1];
}

juce::String ScopeGraph::titleText() const
{
    if (bandReduction)
        return title + " (shown x2)";
    if (! gainOffset && deltaBoostDb > 0.5f)
        return title + " (shown +" + juce::String ((int) deltaBoostDb) + " dB)";
    return title;
}

void ScopeGraph::paint (juce::Graphics& g)
{
    const auto orange = kWarn;
    const int W = getWidth(), H = getHeight();
    g.setColour (juce::Colour (0x99181d2a));
    g.fillRoundedRectangle (10.0f, 6.0f, (float) std::max (W - 20, 0), (float) std::max (H - 12, 0), 8.0f);

    const float PW = (float) std::max (std::max (W - 20, 0) - 24, 0);
    const float PH = (float) std::max (std::max (H - 12, 0) - 20, 0);
    const float ph = PH - std::min (PH, 16.0f);
    const float yb = 16.0f + ph;
    auto xOf = [PW] (double f) { return 22.0f + PW * (float) (std::log (f / kLowHz) / std::log (kSpanRatio)); };
    auto yOf = [ph] (float d) { return 16.0f + ph * juce::jlimit (0.0f, 1.0f, (-18.0f - d) / 78.0f); };
    auto line = [&] (double f, float top)
    {
        if (yb > top)
            g.fillRect ((float) (int) xOf (f), top, 1.0f, yb - top);
    };

    g.setFont (fontOf (11.0f));
    g.setColour (juce::Colour (0x38ff9f43));
    for (double f : markFrequencies)
        line (f, 34.0f);
    g.setColour (juce::Colour (0x59f7ecd2));
    line (lowSplitHz, 16.0f);
    line (highSplitHz, 16.0f);

    for (double f : { 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 4000.0, 10000.0 })
    {
        g.setColour (juce::Colour (0x1af7ecd2));
        line (f, 16.0f);
        g.setColour (juce::Colour (0x80f7ecd2));
        const auto label = f >= 1000.0 ? juce::String ((int) (f / 1000.0)) + "k" : juce::String ((int) f);
        g.drawText (label, juce::Rectangle<float> (xOf (f) - 20.0f, yb + 2.0f, 40.0f, 14.0f),
                    juce::Justification::centred, false);
    }

    g.setColour (juce::Colour (0x73f7ecd2));
    g.setFont (fontOf (12.0f, juce::Font::bold));
    const float xLow = xOf (lowSplitHz), xHigh = xOf (highSplitHz);
    g.drawText ("LOW", juce::Rectangle<float> (22.0f, 16.0f, xLow - 22.0f, 16.0f), juce::Justification::centred, false);
    g.drawText ("MID", juce::Rectangle<float> (xLow, 16.0f, xHigh - xLow, 16.0f), juce::Justification::centred, false);
    g.drawText ("HIGH", juce::Rectangle<float> (xHigh, 16.0f, 22.0f + PW - xHigh, 16.0f), juce::Justification::centred,
                false);

    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (juce::Rectangle<float> (22.0f, 16.0f, PW, ph).toNearestInt());

        juce::Path input, output, delta, lower;
        auto xAt = [PW] (int i) { return 22.0f + PW * (float) i / (float) (kPoints - 1); };
        auto offset = [this] { return gainOffset ? gainOffset() : 0.0f; };
        for (int i = 0; i < kPoints; ++i)
        {
            const juce::Point<float> in (xAt (i), yOf (inputSpectrum[i] + offset()));
            const juce::Point<float> out (xAt (i), yOf (outputSpectrum[i]));
            const juce::Point<float> del (xAt (i), yOf (deltaSpectrum[i] + deltaBoostDb));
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
        auto filled = [&] (const juce::Path& curve)
        {
            auto p = curve;
            p.lineTo (22.0f + PW, yb);
            p.lineTo (22.0f, yb);
            p.closeSubPath();
            return p;
        };

        g.setColour (juce::Colour (0x2919f0d8));
        g.fillPath (filled (input));

        const juce::PathStrokeType thin (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
        if (bandReduction)
        {
            // Down from the input curve by the band reduction, exaggerated by bandScale.
            auto area = input;
            for (int i = kPoints - 1; i >= 0; --i)
            {
                const juce::Point<float> p (xAt (i), yOf (inputSpectrum[i] + offset() - bandScale * reductionAt (i)));
                area.lineTo (p);
                if (i == kPoints - 1)
                    lower.startNewSubPath (p);
                else
                    lower.lineTo (p);
            }
            area.closeSubPath();
            g.setColour (juce::Colour (0xccff9f43));
            g.fillPath (area);
            g.setColour (juce::Colour (0xffffc98a));
            g.strokePath (lower, thin);
        }
        else if (gainOffset)
        {
            auto area = input;
            for (int i = kPoints - 1; i >= 0; --i)
                area.lineTo (xAt (i), yOf (std::min (outputSpectrum[i], inputSpectrum[i] + offset())));
            area.closeSubPath();
            g.setColour (juce::Colour (0xd9ff9f43));
            g.fillPath (area);
        }

        g.setColour (juce::Colour (0xe619f0d8));
        g.strokePath (input, juce::PathStrokeType (1.4f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

        if (bandReduction && showDelta)
        {
            g.setColour (deltaColour.withAlpha ((juce::uint8) 0x66));
            g.fillPath (filled (delta));
            g.setColour (deltaColour);
            g.strokePath (delta, juce::PathStrokeType (1.4f));
        }
        else if (! gainOffset && ! bandReduction)
        {
            g.setColour (juce::Colour (0x8cff9f43));
            g.fillPath (filled (delta));
            g.setColour (orange);
            g.strokePath (delta, juce::PathStrokeType (1.4f));
        }

        g.setColour (juce::Colour (0x8cf7ecd2));
        g.strokePath (output, thin);
    }

    if (bandReduction && showDelta)
    {
        g.setColour (deltaColour);
        g.setFont (fontOf (11.0f));
        g.drawText (deltaLabel,
                    juce::Rectangle<float> (28.0f, 49.0f, std::max (PW - 12.0f, 0.0f),
                                            juce::jlimit (0.0f, 14.0f, yb - 49.0f)),
                    juce::Justification::centredRight, false);
    }

    g.setColour (orange);
    g.setFont (fontOf (11.0f));
    g.drawText (titleText(),
                juce::Rectangle<float> (28.0f, 34.0f, std::max (PW - 12.0f, 0.0f),
                                        juce::jlimit (0.0f, 14.0f, yb - 34.0f)),
                juce::Justification::centredRight, true);
}

} // namespace vt
