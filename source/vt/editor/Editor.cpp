/*
 * Turns the text description into controls placed on a grid, then sizes the window to fit them.
 * The constructor reads the entries in order and passes one Grid through the add functions, each
 * of which takes its cell from it and moves it on. Positions are stored relative to the grid's
 * corner; resized() turns them into bounds later. An entry's markers are peeled off from the
 * outside in before its parameter is looked up, and the kind of parameter then decides the widget.
 */
#include "Editor.h"
#include "NeonBackdrop.h"

#include "BinaryData.h"

#include <cstdlib>

namespace vt
{

// The description reader's position: column, height of the rows so far, and the
// height of the row being filled.
struct Editor::Grid
{
    int column = 0;
    int runningHeight = 0;
    int rowHeight = kRowHeight;
    int columns = 1;

    void advance()
    {
        if (++column >= columns)
        {
            // The finished row adds the height its tallest cell asked for, and the next starts at
            // the ordinary height again.
            runningHeight += rowHeight;
            column = 0;
            rowHeight = kRowHeight;
        }
    }
};

Editor::Editor (juce::AudioProcessor& owner, juce::AudioProcessorValueTreeState& state,
                const juce::StringArray& description, const juce::String& titleText, const juce::String& levelCaption,
                std::function<float()> level, float range, std::function<juce::String()> readout, int, int)
    : juce::AudioProcessorEditor (owner),
      apvts (state),
      title (titleText),
      levelName (levelCaption),
      levelSource (std::move (level)),
      levelText (std::move (readout)),
      levelRange (range)
{
    setLookAndFeel (&look);
    logo = juce::ImageCache::getFromMemory (BinaryData::logo_png, BinaryData::logo_pngSize);

    int cells = 0;
    // The cells are counted in a pass of their own, because the column count must be known before
    // the first row can wrap. Empty cells and reset buttons count; headings and the power button
    // do not.
    for (const auto& entry : description)
        if (! entry.startsWith ("#") && ! entry.startsWith ("!"))
            ++cells;
    columns = juce::jlimit (1, 6, cells);

    Grid grid;
    grid.columns = columns;
    for (const auto& entry : description)
    {
        if (entry.startsWith ("#"))
        {
            // A heading ends the current row; a first heading at the very top gets no gap.
            const int rowSoFar = grid.column > 0 ? grid.rowHeight : 0;
            if (grid.column > 0)
                grid.rowHeight = kRowHeight;
            grid.column = 0;
            grid.runningHeight += rowSoFar;
            if (! (sections.empty() && grid.runningHeight == 0))
                grid.runningHeight += kHeadingGap;
            sections.push_back ({ entry.substring (1), grid.runningHeight });
            grid.runningHeight += kHeadingHeight;
        }
        else if (entry.startsWith ("!"))
        {
            addPowerButton (entry.substring (1));
        }
        else if (entry == "_")
        {
            grid.advance();
        }
        else if (entry.startsWith ("*"))
        {
            addResetButton (entry.substring (1), grid);
        }
        else
        {
            addControl (entry, grid);
        }
    }
    if (grid.column > 0)
        grid.runningHeight += grid.rowHeight;

    if (std::getenv ("VT_NEON") != nullptr)
        setNeonBackdrop (true);

    // 56 is the header's 48 plus 8 spare. One plain row gives 126 + 56 = 182, which is raised to
    // 220. In the width, 260 is the left panel's 190 plus 70 for the main meter.
    const int height = grid.runningHeight + 56 + (groups.empty() ? 0 : 7);
    // This calls resized() at once, so the controls must exist by now.
    setSize (columns * kCellWidth + 260, std::max (height, 220));
    startTimer (33);
}

Editor::~Editor()
{
    stopTimer();
    // The look is a member and dies before the base class, so the component must let go of it
    // first.
    setLookAndFeel (nullptr);
}

void Editor::addControl (const juce::String& entry, Grid& grid)
{
    auto text = entry;
    const bool opens = text.startsWith ("[");
    if (opens)
        text = text.substring (1);
    const bool closes = text.endsWith ("]");
    if (closes)
        text = text.length() < 2 ? juce::String() : text.dropLastCharacters (1);

    juce::juce_wchar marker = 0;
    if (text.isNotEmpty() && juce::String ("=~|?").containsChar (text[0]))
    {
        marker = text[0];
        text = text.substring (1);
    }

    juce::String toggleId;
    if (text.contains (">"))
    {
        toggleId = text.fromFirstOccurrenceOf (">", false, false);
        text = text.upToFirstOccurrenceOf (">", false, false);
    }

    if (opens)
    {
        groupOpen = true;
        // The pair holds the first and last control index, both inclusive. The control is not
        // added yet, so size() is the index it will get: "[a" and "b]" as the first two entries
        // give 0 and 1.
        groups.push_back ({ controls.size(), controls.size() });
    }

    auto* c = controls.add (std::make_unique<Control>());
    c->id = text;
    c->x = grid.column * kCellWidth;
    c->y = grid.runningHeight;
    if (groupOpen)
    {
        c->grouped = true;
        groups.back().second = controls.size() - 1;
        // The group closes only after this control has been counted in, so the entry with the "]"
        // still belongs to it.
        if (closes)
            groupOpen = false;
    }
    if (marker == '|')
    {
        c->height = kTallCellHeight;
        // This must come before advance(), which adds rowHeight when the row is full. A fader in
        // the last column would otherwise leave its row at 126 instead of 210.
        grid.rowHeight = kTallRowHeight;
    }
    grid.advance();

    // An unknown id has already taken its cell; it gets an empty label and no widget.
    auto* param = apvts.getParameter (c->id);
    c->label.setText (param != nullptr ? param->getName (64) : juce::String(), juce::dontSendNotification);
    c->label.setJustificationType (juce::Justification::centred);
    c->label.setFont (juce::FontOptions (13.0f));
    addAndMakeVisible (c->label);

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param))
    {
        const int n = choice->choices.size();
        // Two choices become a button, three with "~" a cycling button, and any other count, or
        // "=", a combo box.
        if (marker == '=' || (n != 2 && ! (n == 3 && marker == '~')))
            makeComboBox (*c);
        else if (n == 2)
            makeChoiceButton (*c, *choice, marker == '~');
        else
            makeCyclingButton (*c, *choice);
    }
    else if (param != nullptr)
    {
        makeSlider (*c, marker, toggleId);
    }
}

void Editor::addResetButton (const juce::String& entry, Grid& grid)
{
    auto* c = controls.add (std::make_unique<Control>());
    c->x = grid.column * kCellWidth;
    c->y = grid.runningHeight;
    grid.advance();

    c->button = std::make_unique<juce::TextButton> (entry.upToFirstOccurrenceOf (":", false, false));
    addAndMakeVisible (*c->button);

    juce::StringArray ids;
    if (entry.contains (":"))
        ids.addTokens (entry.fromFirstOccurrenceOf (":", false, false), ",", {});
    // The ids are copied into the handler and looked up at each click; unknown ones are skipped.
    c->button->onClick = [this, ids]
    {
        for (const auto& id : ids)
            if (auto* p = apvts.getParameter (id.trim()))
            {
                p->beginChangeGesture();
                p->setValueNotifyingHost (p->getDefaultValue());
                p->endChangeGesture();
            }
    };
}

void Editor::setNeonBackdrop (bool on)
{
    backdropCache = {};
    if (on)
        backdropPainter = makeNeonBackdrop (backdropCache, headerOffset);
    else
        backdropPainter = nullptr;
    repaint();
}

} // namespace vt
