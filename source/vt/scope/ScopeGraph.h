#pragma once

#include "ScopeFeed.h"
#include "vt/look/Colours.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace vt
{

// The spectrum display: every 33 ms the newest 8192 samples of the input, output and
// removed-signal rings become smoothed 360-point spectra on a log axis from 30 Hz to
// 20 kHz; the input is a filled cyan curve, the output a cream line, and the per-band
// reduction an orange band under the input curve. While it exists it is a reader of
// the feed, which makes the engine fill the removed-signal ring.
class ScopeGraph : public juce::Component, public juce::Timer
{
public:
    static constexpr int kPoints = 360;
    static constexpr int kFftOrder = 13;
    static constexpr int kFftSize = 1 << kFftOrder;

    ScopeGraph (ScopeFeed* feed, std::function<double()> sampleRateSource, const juce::String& title, double lowSplitHz,
                double highSplitHz, std::vector<double> markFrequencies);
    ~ScopeGraph() override;

    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    // The frequency of display point i: 30 Hz to 20 kHz, evenly spaced on a log axis.
    static double pointFrequency (int i);

    // Reduction at display point i, blended between the band centres.
    float reductionAt (int i) const;

    // The title with what the drawing exaggerates.
    juce::String titleText() const;

    std::function<float()> gainOffset;
    bool showDelta = false;
    juce::Colour deltaColour { 0x00000000 };
    juce::String deltaLabel;
    std::vector<double> bandEdges;
    std::function<float (int)> bandReduction;
    float reductionRange = 18.0f;
    std::vector<float> bandShown;
    float bandScale = 2.0f;
    ScopeFeed* feed;
    std::function<double()> sampleRateSource;
    juce::String title;
    float deltaBoostDb = 0.0f;
    double lowSplitHz, highSplitHz;
    std::vector<double> markFrequencies;
    juce::dsp::FFT fft { kFftOrder };
    float window[kFftSize];
    float fftData[2 * kFftSize];
    float inputSpectrum[kPoints];
    float outputSpectrum[kPoints];
    float deltaSpectrum[kPoints];

private:
    struct PlotArea;

    void spectrum (const ScopeFeed::Ring& ring, int writePos, float* out);
    void paintFrequencyGrid (juce::Graphics& g, const PlotArea& area) const;
    void paintRegionNames (juce::Graphics& g, const PlotArea& area) const;
    void paintCurves (juce::Graphics& g, const PlotArea& area) const;
    void paintReduction (juce::Graphics& g, const PlotArea& area, const juce::Path& input, float offset) const;
    void paintCaptions (juce::Graphics& g, const PlotArea& area) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScopeGraph)
};

} // namespace vt
