/*
 * Builds the help for the settings and the version text. The settings come from the processor's
 * live parameters, so a changed range, choice or default shows up here without an edit. The
 * versions mix constants fixed at build time with answers from the libraries at run time, and the
 * two codec libraries may be absent, in which case their line says so instead.
 */
#include "cli/HelpText.h"
#include "core/Numbers.h"

#include "vt/codec/FdkAac.h"
#include "vt/codec/Ffmpeg.h"
#include "core/Summary.h"

#include <FLAC/format.h>
#include <ebur128.h>
#include <soxr.h>

namespace vt::render
{

namespace
{
juce::String valueText (const juce::RangedAudioParameter& p, float normalised)
{
    // A choice's plain value would be its index, so the parameter is asked for its text instead;
    // the other kinds are shown as a number with their unit.
    if (dynamic_cast<const juce::AudioParameterChoice*> (&p) != nullptr)
        return p.getText (normalised, 64);
    const auto label = p.getLabel();
    return vt::presets::plainNumber (p.convertFrom0to1 (normalised))
           + (label.isNotEmpty() ? " " + label : juce::String());
}

juce::String rangeText (const juce::RangedAudioParameter& p)
{
    // A choice has no useful start and end to print, so its options are listed, as in a|b|c.
    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&p))
        return choice->choices.joinIntoString ("|");
    const auto& range = p.getNormalisableRange();
    const auto label = p.getLabel();
    return vt::presets::plainNumber (range.start) + " ... " + vt::presets::plainNumber (range.end)
           + (label.isNotEmpty() ? " " + label : juce::String());
}

// libavcodec's version, or why it cannot be opened.
juce::String avcodecText()
{
    const auto& ff = vt::codec::ffmpeg();
    // The version function is called only when loading left no error.
    if (ff.error.isNotEmpty())
        return "libavcodec: " + ff.error;
    // The three parts are packed into one integer: 0x3C1F66 reads as 60.31.102.
    const auto av = ff.avcodec_version();
    return "libavcodec " + juce::String (AV_VERSION_MAJOR (av)) + "." + juce::String (AV_VERSION_MINOR (av)) + "."
           + juce::String (AV_VERSION_MICRO (av));
}
// The AAC encoder's version, or that the AAC codecs are left out without it.
juce::String aacEncoderText()
{
    const auto& aac = vt::codec::fdkAac();
    if (! aac.available())
        return "AAC encoder: not installed (libfdk-aac2, from Debian's non-free section): the AAC codecs are left out";
    // The encoder can be usable and still give no version, so an empty answer gets its own
    // wording.
    const auto version = aac.version();
    return version.isNotEmpty() ? version : juce::String ("FDK AAC (version unknown)");
}
} // namespace

juce::String settingsHelp (juce::AudioProcessor& processor)
{
    juce::String text = "Settings (name=value, in any order among the files; choices in any case):\n";
    // Parameters that are not ranged are passed over, since the ID, range and default printed
    // below come from the ranged type.
    for (auto* parameter : processor.getParameters())
        if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            const auto id = p->getParameterID();
            // Padding fills up to 36 characters and does not cut: a longer list of choices pushes
            // its default to the right but stays whole.
            text << "  " << (id + "=" + rangeText (*p)).paddedRight (' ', 36) << " default "
                 << valueText (*p, p->getDefaultValue()) << "   (" << p->getName (64) << ")\n";
        }
    return text + vt::presets::stereoSettingsHelp();
}

juce::String versionText()
{
    int major = 0, minor = 0, patch = 0;
    ebur128_get_version (&major, &minor, &patch);
    return juce::String ("vt-clipper-render ") + VT_VERSION + "\n" + juce::SystemStats::getJUCEVersion() + "\n"
           + "libebur128 " + juce::String (major) + "." + juce::String (minor) + "." + juce::String (patch) + "\n"
           + soxr_version() + "\n" + "libFLAC " + FLAC__VERSION_STRING + "\n" + avcodecText() + "\n" + aacEncoderText();
}

} // namespace vt::render
