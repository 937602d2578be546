/*
 * Draws the row of small text marks in the editor and keeps them current by polling the processor.
 * Each timer tick runs refresh(), which places the mark, works out whether it shows and, where the
 * text can vary, resizes and repaints it only when that text has changed. The marks that follow
 * another hold a reference to it and read its bounds, so it must outlive them. The timers run on
 * while a mark is hidden, which is how it comes back.
 */
#include "Processor/window/EditorMarks.h"

#include "Processor/window/EditorMenu.h"

#include "vt/codec/CodecPreview.h"
#include "vt/codec/PreviewCodecs.h"

#include "vt/look/Look.h"

namespace vt::window
{

namespace
{
juce::Font markFont()
{
    return vt::fontOf (10.5f, juce::Font::bold);
}
} // namespace

void showEditorMenu (ClipperProcessor& processor, juce::Component& target)
{
    editorMenu (processor).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target));
}

namespace
{
// x of a mark that follows another in the row: right of it when it shows, else in its place.
int followingX (const juce::Component& left)
{
    // With `left` at x 100 and 40 wide this gives 146 while it shows and 100 while it is hidden,
    // so a hidden mark leaves no gap.
    return left.isVisible() ? left.getRight() + 6 : left.getX();
}
} // namespace

PresetMark::PresetMark (ClipperProcessor& p) : processor (p)
{
    setComponentID ("presetMark");
    refresh();
    startTimer (250);
}

void PresetMark::paint (juce::Graphics& g)
{
    g.setColour (vt::kCream);
    g.setFont (markFont());
    g.drawText (shown, getLocalBounds(), juce::Justification::centredLeft, true);
}

void PresetMark::mouseDown (const juce::MouseEvent&)
{
    showEditorMenu (processor, *this);
}

void PresetMark::refresh()
{
    const auto name = processor.sounds().unchangedPresetName();
    // Slot 1 is B: the text is then "B", or "B: " and the name while there is one. For A it is the
    // name alone, and without a name the mark hides.
    const auto now = processor.sounds().comparedSlot() == 1 ? (name.isEmpty() ? juce::String ("B") : "B: " + name)
                                                            : name;
    setVisible (now.isNotEmpty());
    if (now == shown)
        return;
    shown = now;
    // A name too long for 220 pixels is cut with an ellipsis by the last argument of drawText() in
    // paint().
    setSize (std::min (220, juce::GlyphArrangement::getStringWidthInt (markFont(), shown) + 4),
             OversamplingMark::kHeight);
    repaint();
}

OversamplingMark::OversamplingMark (ClipperProcessor& p, const juce::Component& before) : processor (p), left (before)
{
    setComponentID ("oversamplingMark");
    refresh();
    startTimer (250);
}

void OversamplingMark::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (vt::kCyan.withAlpha ((juce::uint8) 0x80));
    g.drawRoundedRectangle (area, 3.0f, 1.0f);
    g.setColour (vt::kCyan);
    g.setFont (markFont());
    g.drawText (shown, getLocalBounds(), juce::Justification::centred, false);
}

void OversamplingMark::refresh()
{
    // Done before the text is compared, and while hidden too: a mark placed after this one takes
    // over this x when this one does not show.
    if (const int x = followingX (left); getX() != x || getY() != left.getY())
        setTopLeftPosition (x, left.getY());
    const int live = processor.liveOversampling(), offline = processor.offlineOversampling();
    const bool truePeak = processor.truePeakCeiling();
    const auto stereo = processor.stereoChoices();
    const auto now = pathsMark (live, offline, truePeak, stereo);
    setVisible (now.isNotEmpty());
    // The tooltip below is built from choices that the text also reflects, so it can stay as it is
    // while the text does.
    if (now == shown)
        return;
    shown = now;
    // An offline choice at or below kAsHeard bounces at the live factor: live 16 gives 16 then,
    // but 32 with an offline choice of 32.
    const int bounce = offline > ClipperProcessor::kAsHeard ? offline : live;
    setTooltip ("Plays live at " + juce::String (live) + "x oversampling; bounces and exports render at "
                + juce::String (bounce) + "x" + (bounce == live ? ", as heard" : "")
                + (truePeak ? "; the ceiling holds the true peak" : "")
                + (stereo.midSide ? "; mid and side are clipped, not left and right" : "")
                + (stereo.linkedBands ? "; Multiband's bands fall on both channels together" : ""));
    // Wide enough for its text, growing to the right.
    setSize (std::max (84, juce::GlyphArrangement::getStringWidthInt (markFont(), shown) + 14), kHeight);
    repaint();
}

ListenMark::ListenMark (ClipperProcessor& p, const juce::Component& before) : processor (p), left (before)
{
    setComponentID ("listenMark");
    setTooltip ("The output is what the clipper removes, at the input's level. Click to hear the output again.");
    setSize (juce::GlyphArrangement::getStringWidthInt (markFont(), kText) + 14, OversamplingMark::kHeight);
    refresh();
    startTimer (100);
}

namespace
{
const juce::Colour kWarning (0xffff9f43);

// A lit mark: its text dark on its colour, so that it is not missed.
void paintLit (juce::Graphics& g, const juce::Component& mark, juce::Colour colour, const juce::String& text)
{
    g.setColour (colour);
    g.fillRoundedRectangle (mark.getLocalBounds().toFloat(), 3.0f);
    g.setColour (vt::kBg);
    g.setFont (markFont());
    g.drawText (text, mark.getLocalBounds(), juce::Justification::centred, false);
}

// Right of the mark before it in the row, kept there as that one shows or hides.
void follow (juce::Component& mark, const juce::Component& left)
{
    if (const int x = followingX (left); mark.getX() != x || mark.getY() != left.getY())
        mark.setTopLeftPosition (x, left.getY());
}
} // namespace

void ListenMark::paint (juce::Graphics& g)
{
    paintLit (g, *this, kWarning, kText);
}

void ListenMark::refresh()
{
    follow (*this, left);
    setVisible (processor.monitoring().removed);
}

juce::String previewMark (int codec, bool codecRemoves, bool droppedOut)
{
    const auto& codecs = vt::codec::previewCodecs();
    if (codec < 0 || codec >= (int) codecs.size())
        return {};
    // The unit goes before the upper-casing because replace() is case-sensitive and would not find
    // it in "KBIT/S".
    const auto name = vt::codec::readableName (codecs[(size_t) codec]).replace (" kbit/s", "").toUpperCase();
    return (codecRemoves ? "CODEC REMOVES: " : "AFTER ") + name
           + (droppedOut ? juce::String::fromUTF8 (" \xc2\xb7 DROPPED OUT") : juce::String());
}

juce::String platformMark (const juce::String& platform, bool mix, bool codecRemoves, bool droppedOut)
{
    const auto dot = juce::String::fromUTF8 (" \xc2\xb7 ");
    return platform.toUpperCase() + (mix ? dot + "MIX" : juce::String())
           + (codecRemoves ? dot + "CODEC REMOVES" : juce::String())
           + (droppedOut ? dot + "DROPPED OUT" : juce::String());
}

PreviewMark::PreviewMark (ClipperProcessor& p, const juce::Component& before) : processor (p), left (before)
{
    setComponentID ("previewMark");
    setTooltip ("The output as a listener's player gives it back after this codec, or as this streaming platform "
                "plays it (its level, its limiter, its codec), later by the preview's latency. Click to hear the "
                "output itself again.");
    refresh();
    startTimer (100);
}

void PreviewMark::paint (juce::Graphics& g)
{
    paintLit (g, *this, dropping ? kWarning : vt::kCyan, shown);
}

void PreviewMark::refresh()
{
    follow (*this, left);
    const auto* preview = processor.playingPreview();
    const auto now = juce::Time::getMillisecondCounter();
    // Tested with != and not >, so that a count starting again from 0 with a new preview is taken
    // up too. Its first drop-outs would otherwise be missed until they passed the old count.
    if (preview != nullptr && preview->dropOuts() != dropOutsSeen)
    {
        dropOutsSeen = preview->dropOuts();
        droppedAt = now;
    }
    // The unsigned subtraction stays right when the millisecond counter wraps. The test for more
    // than 0 is needed because a count that falls back to 0 also sets droppedAt above, and that is
    // no drop-out to warn of.
    dropping = preview != nullptr && dropOutsSeen > 0 && now - droppedAt < kDropOutShownMs;
    const auto heard = processor.monitoring();
    const auto& platforms = processor.platformTable().platforms();
    // A platform goes before a codec when both are set. A platform index past the table's end
    // falls back to the codec's text.
    const auto text = heard.platformOn() && heard.platform < (int) platforms.size()
                          ? platformMark (platforms[(size_t) heard.platform].name, heard.mix, heard.codecRemoves,
                                          dropping)
                          : previewMark (heard.codec, heard.codecRemoves, dropping);
    setVisible (text.isNotEmpty());
    // paint() also picks its colour by `dropping`, but a change of that changes any text that
    // shows, so returning here skips no repaint that is needed.
    if (text == shown)
        return;
    shown = text;
    setSize (juce::GlyphArrangement::getStringWidthInt (markFont(), shown) + 14, OversamplingMark::kHeight);
    repaint();
}

} // namespace vt::window
