#include "ClipperProcessor.h"

ClipperProcessor::ClipperProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "VTClipper", layout()),
      pBypass (apvts.getRawParameterValue ("bypass")),
      pMode (apvts.getRawParameterValue ("mode")),
      pDrive (apvts.getRawParameterValue ("drive")),
      pCeiling (apvts.getRawParameterValue ("ceiling")),
      pSoft (apvts.getRawParameterValue ("soft")),
      pLow (apvts.getRawParameterValue ("low")),
      pMid (apvts.getRawParameterValue ("mid")),
      pHigh (apvts.getRawParameterValue ("high")),
      pMix (apvts.getRawParameterValue ("mix")),
      pOut (apvts.getRawParameterValue ("out")),
      pMatch (apvts.getRawParameterValue ("match")),
      pShape (apvts.getRawParameterValue ("shape")),
      bypassParameter (apvts.getParameter ("bypass"))
{
}

bool ClipperProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    return in == out && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}

juce::AudioProcessorParameter* ClipperProcessor::getBypassParameter() const
{
    // JUCE's LV2 wrapper would write its "enabled" port into this parameter on every run,
    // undoing the editor's BYPASS button and any automation of "bypass". Without it, the
    // wrapper bypasses through processBlockBypassed, which fades just the same.
    if (wrapperType == wrapperType_LV2)
        return nullptr;
    return bypassParameter;
}
