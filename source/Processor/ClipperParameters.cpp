/*
 * Registers the plug-in's parameters with JUCE's value tree state and gathers their current values
 * into one struct. The state is built from the layout first; the constructor then finds each value
 * by its identifier, and reading goes through the pointers kept from that lookup. Each identifier
 * is therefore written in both places and must match: an unknown one yields a null pointer, which
 * reading would dereference unchecked.
 */
#include "Processor/ClipperParameters.h"

namespace
{
juce::AudioParameterFloatAttributes withLabel (const juce::String& label)
{
    return juce::AudioParameterFloatAttributes().withLabel (label);
}

// The default is a zero-based index into the choices, and the raw value is that index as a float,
// so "Multiband" reads as 1.0.
std::unique_ptr<juce::AudioParameterChoice> choice (const char* id, const char* name, juce::StringArray choices,
                                                    int defaultIndex)
{
    return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, std::move (choices),
                                                         defaultIndex);
}

// A skew below 1 gives the low end more of the control's travel: with Drive's 0.5, the halfway
// point is 18 * 0.5^2 = 4.5 dB, not 9.
std::unique_ptr<juce::AudioParameterFloat> number (const char* id, const char* name, float start, float end, float step,
                                                   float skew, float defaultValue, const char* label)
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name,
                                                        juce::NormalisableRange<float> (start, end, step, skew),
                                                        defaultValue, withLabel (label));
}
} // namespace

// The order here is the order in which hosts list the parameters.
juce::AudioProcessorValueTreeState::ParameterLayout ClipperParameters::layout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout params;
    // Saved states and host automation refer to these identifiers, so renaming one loses its
    // stored value.
    params.add (choice ("bypass", "Bypass", { "Active", "Bypass" }, 0),
                choice ("mode", "Mode", { "Full", "Multiband" }, 0),
                choice ("shape", "Shape", { "Triode", "Symmetric" }, 1),
                number ("drive", "Drive", 0.0f, 18.0f, 0.1f, 0.5f, 0.0f, "dB"),
                number ("ceiling", "Ceiling", -24.0f, 0.0f, 0.1f, 1.0f, -0.3f, "dB"),
                number ("soft", "Soft", 0.0f, 100.0f, 1.0f, 1.0f, 25.0f, "%"),
                number ("low", "Low", 0.0f, 200.0f, 1.0f, 1.0f, 100.0f, "%"),
                number ("mid", "Mid", 0.0f, 200.0f, 1.0f, 1.0f, 100.0f, "%"),
                number ("high", "High", 0.0f, 200.0f, 1.0f, 1.0f, 100.0f, "%"),
                choice ("match", "Match", { "Off", "On" }, 1),
                number ("mix", "Mix", 0.0f, 100.0f, 0.1f, 1.0f, 100.0f, "%"),
                number ("out", "Output", -24.0f, 12.0f, 0.1f, 1.0f, 0.0f, "dB"));
    return params;
}

// The pointers refer to values owned by the state's parameters, so the state must outlive this
// object.
ClipperParameters::ClipperParameters (juce::AudioProcessorValueTreeState& state)
    : bypass (state.getRawParameterValue ("bypass")),
      mode (state.getRawParameterValue ("mode")),
      drive (state.getRawParameterValue ("drive")),
      ceiling (state.getRawParameterValue ("ceiling")),
      soft (state.getRawParameterValue ("soft")),
      low (state.getRawParameterValue ("low")),
      mid (state.getRawParameterValue ("mid")),
      high (state.getRawParameterValue ("high")),
      mix (state.getRawParameterValue ("mix")),
      out (state.getRawParameterValue ("out")),
      match (state.getRawParameterValue ("match")),
      shape (state.getRawParameterValue ("shape")),
      bypassParam (state.getParameter ("bypass"))
{
}

// Values come in their own units (dB, %, choice index), not normalised to 0..1. Each load is
// atomic by itself, so a concurrent change can give a mix of old and new values.
vt::engine::RawParams ClipperParameters::read (bool forceBypass) const noexcept
{
    // Filled by position with floats alone, so two swapped entries would still compile. The forced
    // 1.0 is the index of "Bypass"; the parameter itself stays untouched.
    return { forceBypass ? 1.0f : bypass->load(),
             mode->load(),
             drive->load(),
             ceiling->load(),
             soft->load(),
             low->load(),
             mid->load(),
             high->load(),
             mix->load(),
             out->load(),
             match->load(),
             shape->load() };
}
