#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <clap/ext/params.h>

#include <optional>
#include <vector>

// The processor's parameters as a CLAP host sees them: plain values in their real ranges,
// texts with their units, stable identifiers, choices stepped and "bypass" as the host's bypass.
class ClapParameters
{
public:
    explicit ClapParameters (juce::AudioProcessor& processor);

    // An identifier that stays with a parameter's name in the state, whatever its place.
    static clap_id idFor (const juce::String& parameterId) noexcept;

    uint32_t count() const noexcept { return (uint32_t) entries.size(); }
    bool info (uint32_t index, clap_param_info_t& out) const;
    // The parameter with this identifier (the cookie, where the host hands it back, saves the
    // search); nullptr for an unknown one. Safe on the audio thread.
    juce::RangedAudioParameter* find (clap_id id, const void* cookie = nullptr) const noexcept;
    int indexOf (const juce::AudioProcessorParameter& parameter) const noexcept;
    clap_id idAt (int index) const noexcept { return entries[(size_t) index].id; }

    static double plainOf (const juce::RangedAudioParameter& p, float normalised) noexcept;
    static float normalisedOf (const juce::RangedAudioParameter& p, double plain) noexcept;

    // "-0.3 dB", "25 %", "Symmetric": the value as the plug-in's own controls show it, with its unit.
    static juce::String textOf (const juce::RangedAudioParameter& p, double plain);
    // The plain value for a text the host's user typed, with or without the unit; nothing
    // where the text names no value of this parameter.
    static std::optional<double> valueOf (const juce::RangedAudioParameter& p, const juce::String& text);

    // Sets a parameter from the host, on whichever thread the host calls from, and lets the
    // processor's and the editor's listeners know, as the other formats' wrappers do.
    static void set (juce::RangedAudioParameter& p, double plain) noexcept;

private:
    struct Entry
    {
        juce::RangedAudioParameter* parameter;
        clap_id id;
    };
    std::vector<Entry> entries;
    const juce::AudioProcessorParameter* bypass;
};
