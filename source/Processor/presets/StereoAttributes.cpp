/*
 * Converts stereo choices to the attributes of a state's root and back. Writing, reading and the
 * list of names share the same three identifiers, so a choice is read and removed under the name
 * it was written with.
 */
#include "Processor/presets/StereoAttributes.h"

#include "Processor/presets/SettingText.h"

namespace vt::presets
{

namespace
{
const juce::Identifier kChannels ("channels");
const juce::Identifier kSideDrive ("sideDrive");
const juce::Identifier kLinkedBands ("linkedBands");
} // namespace

std::vector<std::pair<juce::Identifier, juce::String>> stereoAttributes (const vt::engine::StereoChoices& stereo)
{
    std::vector<std::pair<juce::Identifier, juce::String>> attributes;
    if (stereo.midSide)
        attributes.emplace_back (kChannels, "MS");
    if (! juce::exactlyEqual (stereo.sideDriveDb, 0.0f))
        attributes.emplace_back (kSideDrive, plainNumber (stereo.sideDriveDb));
    if (stereo.linkedBands)
        attributes.emplace_back (kLinkedBands, "on");
    return attributes;
}

vt::engine::StereoChoices stereoChoicesIn (const juce::ValueTree& root)
{
    vt::engine::StereoChoices stereo;
    // A missing attribute reads as empty text, which is neither "MS" nor "on" nor a number: both
    // switches come out off and the side drive keeps its default.
    stereo.midSide = root[kChannels].toString() == "MS";
    if (const auto drive = parseDecimal (root[kSideDrive].toString()))
        stereo.sideDriveDb = vt::engine::StereoChoices::limitedSideDrive ((float) *drive);
    stereo.linkedBands = root[kLinkedBands].toString() == "on";
    return stereo;
}

std::vector<juce::Identifier> stereoAttributeNames()
{
    return { kChannels, kSideDrive, kLinkedBands };
}

} // namespace vt::presets
