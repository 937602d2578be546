/*
 * Draws a header, three stacked panels and a time axis, and saves them as a PNG. writePicture
 * opens a temporary file and hands it to writePng, which asks drawPicture for one strip at a time,
 * has stripRows turn it into RGB bytes and passes those to libpng. Each strip runs the same draw
 * functions over the same layout, so coordinates must not depend on the strip. The tracks are only
 * read, and need one column per pixel of the panels' width, since column x is drawn x pixels from
 * a panel's left edge.
 */
#include "picture/Picture.h"

#include "picture/PictureText.h"
#include "vt/look/Colours.h"
#include "vt/look/Look.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <png.h>
#include <vector>

namespace vt::render
{

// Cuts bands off one rectangle in turn, so the order of the cuts decides the places. At 1280 x 720
// the header gets 720 / 8 + 10 = 100 rows and the axis 28; the margins leave 1192 x 586 for the
// panels.
PictureLayout PictureLayout::forSize (int width, int height)
{
    PictureLayout l;
    auto area = juce::Rectangle<int> (0, 0, width, height);
    l.header = area.removeFromTop (juce::jlimit (60, 130, height / 8 + 10));
    l.axis = area.removeFromBottom (28);
    area = area.withTrimmedLeft (64).withTrimmedRight (24).withTrimmedTop (6);
    // Taken before the panels are cut, so both percentages are of the whole height. With h = 586
    // the waveform gets 263 rows less a gap of 10, the reduction 128 less 10, and the loudness the
    // remaining 195 less 6.
    const int h = area.getHeight();
    l.wave = area.removeFromTop (h * 45 / 100).withTrimmedBottom (10);
    l.reduction = area.removeFromTop (h * 22 / 100).withTrimmedBottom (10);
    l.loudness = area.withTrimmedBottom (6);
    // The axis was cut before the side margins, so it takes over the panels' left edge and width
    // here; otherwise its ticks would not line up with the columns.
    l.axis = l.axis.withX (l.wave.getX()).withWidth (l.wave.getWidth());
    return l;
}

// Clamps the group, so a number outside 0 to 2 gets the nearest end's colour instead of reading
// past the table.
juce::Colour bandColour (int group)
{
    const juce::Colour colours[3] { kBlue, kCyan, kWarn };
    return colours[juce::jlimit (0, 2, group)];
}

namespace
{
const juce::Colour kDim = kCream.withAlpha ((juce::uint8) 0x59);
const juce::Colour kGrid = kCream.withAlpha ((juce::uint8) 0x1a);
const juce::Colour kCodecColours[] { juce::Colour (0xffff5c8a), juce::Colour (0xffb388ff), juce::Colour (0xffffe066),
                                     juce::Colour (0xff7cff8a), juce::Colour (0xffff9f43), juce::Colour (0xff3d8bff) };

// Rounds before splitting, so 59.6 s becomes 1:00 and not 0:60; 125 s gives 2:05.
juce::String minutesAndSeconds (double seconds)
{
    const int s = (int) std::round (seconds);
    return juce::String (s / 60) + ":" + juce::String (s % 60).paddedLeft ('0', 2);
}

// Leaves the context's colour set to c, so a caller that draws shapes after a label has to set its
// own colour again.
void label (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Justification j,
            juce::Colour c = kDim)
{
    g.setColour (c);
    drawLabel (g, text, area, j);
}

void panelFrame (juce::Graphics& g, juce::Rectangle<int> panel)
{
    g.setColour (kPanel);
    g.fillRect (panel);
    g.setColour (kGrid);
    g.drawRect (panel);
}

// Over what the panel shows.
void panelTitle (juce::Graphics& g, juce::Rectangle<int> panel, const juce::String& name)
{
    g.setFont (fontOf (12.0f, juce::Font::bold));
    const auto area = panel.reduced (6, 3).removeFromTop (16);
    g.setColour (kPanel.withAlpha ((juce::uint8) 0xb2));
    // The backing is the text's width plus 8, moved 4 to the left, which leaves 4 pixels on either
    // side of the name. The bold font must be set by now, because labelWidth measures with it.
    g.fillRect (area.withWidth (juce::roundToInt (labelWidth (g.getCurrentFont(), name)) + 8).translated (-4, 0));
    label (g, name, area, juce::Justification::topLeft, kCream.withAlpha ((juce::uint8) 0xb2));
}

// Each row is cut off what is left, so without settings the figures get more room. In a header 100
// high, 80 rows remain inside the margins: with settings one figure fits, without them three.
// Further figures are dropped.
void drawHeader (juce::Graphics& g, const PictureLayout& l, const PictureFacts& f)
{
    auto area = l.header.reduced (24, 10);
    g.setColour (kCream);
    g.setFont (fontOf (20.0f, juce::Font::bold));
    drawLabel (g, f.title, area.removeFromTop (26), juce::Justification::centredLeft, true);
    g.setFont (fontOf (14.0f));
    if (f.settings.isNotEmpty())
        label (g, f.settings, area.removeFromTop (20), juce::Justification::centredLeft, kCyan);
    for (const auto& line : f.figures)
        if (area.getHeight() >= 16)
            label (g, line, area.removeFromTop (19), juce::Justification::centredLeft,
                   kCream.withAlpha ((juce::uint8) 0xd9));
}

// A line through one value per column, drawn as a run of pixels per column from the last value
// to this one: nothing to fill but small rectangles, however much the line moves.
class ColumnLine
{
public:
    explicit ColumnLine (juce::Graphics& graphics) : g (graphics) { }

    // Reaches 0.75 beyond both heights, so a level line is 2 or 3 pixels thick. A step from 10 to
    // 20 fills rows 9 to 20 of this column.
    void to (int x, float y)
    {
        // At the start or after lift() there is no previous height to join to, so the run begins
        // at y itself.
        const float from = drawing ? last : y;
        const int top = (int) std::floor (std::min (from, y) - 0.75f),
                  bottom = (int) std::ceil (std::max (from, y) + 0.75f);
        g.fillRect (x, top, 1, std::max (1, bottom - top));
        last = y;
        drawing = true;
    }
    void lift() noexcept { drawing = false; }

private:
    juce::Graphics& g;
    float last = 0.0f;
    bool drawing = false;
};

// From one height to another in one column, whole pixels.
void columnRun (juce::Graphics& g, int x, float top, float bottom)
{
    // The max keeps one row where both heights are the same whole number, so the column still
    // shows.
    const int y0 = (int) std::floor (std::min (top, bottom)), y1 = (int) std::ceil (std::max (top, bottom));
    g.fillRect (x, y0, 1, std::max (1, y1 - y0));
}

// Zero sits on the panel's centre line, and 1 and -1 land 4 pixels short of half the height from
// it, which leaves a small margin at both edges.
float yOfAmplitude (juce::Rectangle<int> p, float v)
{
    return (float) p.getCentreY() - v * ((float) p.getHeight() * 0.5f - 4.0f);
}

void dashedLevel (juce::Graphics& g, juce::Rectangle<int> p, float y, juce::Colour c)
{
    g.setColour (c);
    const float dashes[] { 6.0f, 4.0f };
    g.drawDashedLine ({ (float) p.getX(), y, (float) p.getRight(), y }, dashes, 2, 1.0f);
}

// The input's waveform under the output's, the ceiling and the true-peak limit as lines, marks
// where the output's true peak meets the limit and where each codec's decode goes over it.
void drawWaveforms (juce::Graphics& g, juce::Rectangle<int> p, const PictureTracks& t, const PictureFacts& f)
{
    panelFrame (g, p);
    const auto draw = [&] (const LevelTrack& track, juce::Colour peaks, juce::Colour body)
    {
        const auto& cols = track.columns();
        for (int x = 0; x < (int) cols.size(); ++x)
        {
            const auto& c = cols[(size_t) x];
            if (c.samples == 0 || (c.high <= 0.0f && c.low >= 0.0f))
                continue; // digital silence draws nothing
            g.setColour (peaks);
            columnRun (g, p.getX() + x, yOfAmplitude (p, c.high), yOfAmplitude (p, c.low));
            // The RMS has no sign, so the body is mirrored about the zero line, and is drawn after
            // the peaks to lie on top of them.
            const float r = LevelTrack::rms (c);
            g.setColour (body);
            columnRun (g, p.getX() + x, yOfAmplitude (p, r), yOfAmplitude (p, -r));
        }
    };
    draw (t.in, kCream.withAlpha ((juce::uint8) 0x40), kCream.withAlpha ((juce::uint8) 0x66));
    draw (t.out, kCyan.withAlpha ((juce::uint8) 0x99), kCyan);

    g.setFont (fontOf (11.0f));
    const float ceiling = (float) juce::Decibels::decibelsToGain (f.ceilingDb);
    for (float sign : { 1.0f, -1.0f })
        dashedLevel (g, p, yOfAmplitude (p, sign * ceiling), kWarn);
    label (g, "ceiling " + juce::String (f.ceilingDb, 1) + " dB",
           p.withTrimmedRight (6).withTop ((int) yOfAmplitude (p, ceiling) - 15).withHeight (14),
           juce::Justification::centredRight, kWarn);
    double markDb = 0.0; // where a true peak counts as meeting the limit
    if (f.truePeakLimitDb)
    {
        // The 0.05 dB of slack lets a peak just under the limit count as meeting it. With a limit
        // of -1 dB, a true peak of 0.89 (-1.01 dB) is marked and one of 0.88 (-1.11 dB) is not.
        markDb = *f.truePeakLimitDb - 0.05;
        const float limit = (float) juce::Decibels::decibelsToGain (*f.truePeakLimitDb);
        for (float sign : { 1.0f, -1.0f })
            dashedLevel (g, p, yOfAmplitude (p, sign * limit), kBlue);
    }
    for (float v : { 1.0f, 0.5f, 0.0f, -0.5f, -1.0f })
        label (g, juce::exactlyEqual (v, 0.0f) ? "0" : juce::String (v, 1),
               { p.getX() - 56, (int) yOfAmplitude (p, v) - 7, 50, 14 }, juce::Justification::centredRight);

    // The output's true peak at the limit (or, without one, over full scale): a tick on the top edge.
    const auto& out = t.out.columns();
    g.setColour (juce::Colour (0xffff4d4d));
    for (int x = 0; x < (int) out.size(); ++x)
        if (out[(size_t) x].truePeak > 0.0f
            && juce::Decibels::gainToDecibels ((double) out[(size_t) x].truePeak) >= markDb)
            g.fillRect (p.getX() + x, p.getY() + 1, 1, 7);

    // A row per codec along the bottom, and its name in the legend.
    auto legend = p.reduced (8, 4).removeFromTop (16).withTrimmedLeft (190);
    // Rows stack upwards from the bottom edge, 5 pixels high and 7 apart: the first starts 8 above
    // the edge, the third 22. The colours repeat from the seventh codec on.
    for (size_t k = 0; k < f.codecs.size(); ++k)
    {
        const auto colour = kCodecColours[k % std::size (kCodecColours)];
        const int y = p.getBottom() - 8 - 7 * (int) k;
        g.setColour (colour);
        for (const auto& [from, to] : f.codecs[k].spans)
        {
            // Rounded outwards and at least 2 pixels wide, so a short span stays visible. On a
            // panel 1192 wide and a 60 s file, 30.00 to 30.01 s gives columns 596 to 597, widened
            // to 2. The 1e-9 avoids dividing by a zero length.
            const int x0 = p.getX() + (int) std::floor (from / std::max (1e-9, f.seconds) * p.getWidth());
            const int x1 = p.getX() + (int) std::ceil (to / std::max (1e-9, f.seconds) * p.getWidth());
            g.fillRect (x0, y, std::max (2, x1 - x0), 5);
        }
        const auto text = f.codecs[k].codec + (f.codecs[k].spans.empty() ? " keeps the limit" : " over the limit");
        g.fillRect (legend.getX(), legend.getCentreY() - 3, 10, 6);
        label (g, text, legend.withTrimmedLeft (14).withWidth (170), juce::Justification::centredLeft, colour);
        // An entry takes 190 pixels: 14 for the swatch and its gap, 170 for the text and 6 before
        // the next. The first 190 were trimmed off above, which leaves the left end to the panel's
        // title.
        legend.removeFromLeft (190);
    }
    panelTitle (g, p, "WAVEFORM  in / out");
}

void drawReduction (juce::Graphics& g, juce::Rectangle<int> p, const PictureTracks& t, const PictureFacts& f)
{
    panelFrame (g, p);
    const auto title = f.multiband ? "REDUCTION  low / mid / high" : "REDUCTION";
    const auto& cols = t.reduction.columns();
    // The scale follows the deepest value of any column, rounded up to a multiple of 3 and held
    // between 6 and 24: 7.2 dB gives 9, 2 dB gives 6.
    float most = 0.0f;
    for (const auto& c : cols)
        most = std::max ({ most, c.totalDb, c.groupDb[0], c.groupDb[1], c.groupDb[2] });
    // A band group turned down whole reads 80 dB: the scale stops at 24 dB, deeper is drawn at its foot.
    const float range = juce::jlimit (6.0f, 24.0f, std::ceil (most / 3.0f) * 3.0f);
    // Reduction hangs down from 0 dB, 4 pixels under the top edge. Nothing is clamped here: 80 dB
    // on a 24 dB scale lands far below the panel, and the clip region set further down cuts it
    // off.
    const auto yOf = [&] (float db) { return (float) p.getY() + 4.0f + db / range * ((float) p.getHeight() - 8.0f); };
    g.setFont (fontOf (11.0f));
    // These labels lie left of the panel, so they have to be drawn before the clip region is
    // reduced to it.
    for (float db : { 0.0f, range / 2.0f, range })
        label (g, (db > 0.0f ? "-" : "") + juce::String (db, 0) + " dB", { p.getX() - 60, (int) yOf (db) - 7, 54, 14 },
               juce::Justification::centredRight);

    // Restores the old clip region on both ways out of the function, so the loudness panel and the
    // axis are not cut by this one. The clip leaves out the outermost pixel to keep the frame
    // whole.
    const juce::Graphics::ScopedSaveState inside (g);
    g.reduceClipRegion (p.reduced (1));
    if (! f.multiband)
    {
        g.setColour (kWarn);
        // Columns without reduction are skipped, as columnRun would still draw a pixel for them.
        for (int x = 0; x < (int) cols.size(); ++x)
            if (cols[(size_t) x].totalDb > 0.0f)
                columnRun (g, p.getX() + x, yOf (0.0f), yOf (cols[(size_t) x].totalDb));
        panelTitle (g, p, title);
        return;
    }
    for (int group = 0; group < 3; ++group)
    {
        g.setColour (bandColour (group));
        // A new line for each group, so its first column is not joined to the last column of the
        // group before. Where groups coincide, the higher one is drawn last and covers the others.
        ColumnLine line (g);
        for (int x = 0; x < (int) cols.size(); ++x)
            line.to (p.getX() + x, yOf (cols[(size_t) x].groupDb[group]));
    }
    panelTitle (g, p, title);
}

void drawLoudness (juce::Graphics& g, juce::Rectangle<int> p, const PictureTracks& t, const PictureFacts& f)
{
    panelFrame (g, p);
    // Puts 0 LUFS 4 pixels under the top edge and -42 the same distance above the bottom, and
    // clamps what lies beyond. In a panel 189 high, -14 LUFS is a third of the way down: 4 + 181 /
    // 3, about 64 pixels.
    const auto yOf = [&] (double lufs)
    {
        const double clamped = juce::jlimit (PictureLayout::kQuietestLufs, PictureLayout::kLoudestLufs, lufs);
        return (float) (p.getY() + 4
                        + (PictureLayout::kLoudestLufs - clamped)
                              / (PictureLayout::kLoudestLufs - PictureLayout::kQuietestLufs) * (p.getHeight() - 8));
    };
    g.setFont (fontOf (11.0f));
    for (double lufs = PictureLayout::kLoudestLufs; lufs >= PictureLayout::kQuietestLufs; lufs -= 6.0)
    {
        g.setColour (kGrid);
        g.drawHorizontalLine ((int) yOf (lufs), (float) p.getX(), (float) p.getRight());
        label (g, juce::String (lufs, 0) + " LUFS", { p.getX() - 64, (int) yOf (lufs) - 7, 60, 14 },
               juce::Justification::centredRight);
    }
    const auto drawTrack = [&] (const LevelTrack& track, juce::Colour colour)
    {
        g.setColour (colour);
        ColumnLine line (g);
        const auto& cols = track.columns();
        // Holds the latest finite reading, so a column that has samples but no reading of its own
        // continues at the previous height.
        double last = -HUGE_VAL;
        for (int x = 0; x < (int) cols.size(); ++x)
        {
            // A file with fewer samples than columns leaves some columns empty; they are passed
            // over without breaking the line.
            if (cols[(size_t) x].samples == 0)
                continue;
            if (std::isfinite (cols[(size_t) x].shortTermLufs))
                last = cols[(size_t) x].shortTermLufs;
            // Silence, or less than three seconds in: no line.
            if (! std::isfinite (last) || last < PictureLayout::kQuietestLufs)
            {
                // Without this, the line's next point would be joined by a vertical stroke to the
                // height it had before the gap.
                line.lift();
                continue;
            }
            line.to (p.getX() + x, yOf (last));
        }
    };
    drawTrack (t.in, kCream.withAlpha ((juce::uint8) 0x8c));
    drawTrack (t.out, kCyan);
    // An integrated loudness that is missing is -HUGE_VAL; yOf would clamp it to -42 and draw a
    // level that was not measured.
    if (std::isfinite (f.inLufs))
        dashedLevel (g, p, yOf (f.inLufs), kCream.withAlpha ((juce::uint8) 0x8c));
    if (std::isfinite (f.outLufs))
        dashedLevel (g, p, yOf (f.outLufs), kCyan.withAlpha ((juce::uint8) 0x99));
    if (f.targetLufs)
        dashedLevel (g, p, yOf (*f.targetLufs), kWarn);
    juce::String key = "integrated in " + juce::String (f.inLufs, 1) + ", out " + juce::String (f.outLufs, 1) + " LUFS";
    if (f.targetLufs)
        key << ", target " << juce::String (*f.targetLufs, 1);
    // Has to come before panelTitle, which leaves its larger bold font set in the context.
    label (g, key, p.reduced (8, 3).removeFromTop (16), juce::Justification::topRight,
           kCream.withAlpha ((juce::uint8) 0xb2));
    panelTitle (g, p, "SHORT-TERM LOUDNESS  in / out");
}

void drawTimeAxis (juce::Graphics& g, juce::Rectangle<int> axis, double seconds)
{
    // A tick every 1, 2, 5, 10, 15, 30 s or whole minutes: about ten across.
    double step = 1.0;
    // Takes the first step that gives at most 12 intervals: for 200 s, 15 s would give 13.3, so
    // the step is 30 s and the ticks run from 0:00 to 3:00.
    for (double s : { 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0 })
        if (seconds / s <= 12.0)
        {
            step = s;
            break;
        }
    // Above two hours even 600 s is too fine, so the step becomes a multiple of ten minutes: 10000
    // s gives ceil (1.39) * 600 = 1200 s.
    if (seconds / step > 12.0)
        step = std::ceil (seconds / 12.0 / 600.0) * 600.0;
    g.setFont (fontOf (12.0f));
    // The 1e-9 keeps the last tick when the length falls a rounding error short of it.
    for (double s = 0.0; s <= seconds + 1e-9; s += step)
    {
        const int x = axis.getX() + (int) std::round (s / std::max (1e-9, seconds) * axis.getWidth());
        g.setColour (kDim);
        g.drawVerticalLine (x, (float) axis.getY(), (float) axis.getY() + 5.0f);
        label (g, minutesAndSeconds (s), { x - 30, axis.getY() + 6, 60, 16 }, juce::Justification::centred);
    }
}
} // namespace

juce::Image drawPicture (const PictureTracks& tracks, const PictureFacts& facts, int width, int height,
                         juce::Rectangle<int> area)
{
    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    // Lets the functions below draw in whole-picture coordinates, while the image's bounds cut off
    // the rest. In the strip that starts at row 200, y = 250 lands in its row 50.
    g.setOrigin (-area.getPosition());
    g.fillAll (kBg);
    const auto layout = PictureLayout::forSize (width, height);
    drawHeader (g, layout, facts);
    drawWaveforms (g, layout.wave, tracks, facts);
    drawReduction (g, layout.reduction, tracks, facts);
    drawLoudness (g, layout.loudness, tracks, facts);
    drawTimeAxis (g, layout.axis, facts.seconds);
    return image;
}

namespace
{
// libpng reports errors by jumping back to where the writing started.
struct PngWriter
{
    // Either can stay null when libpng fails to create it; writePng checks both before use.
    png_structp png = nullptr;
    png_infop info = nullptr;
    juce::OutputStream& out;

    explicit PngWriter (juce::OutputStream& stream) : out (stream)
    {
        png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        if (png != nullptr)
            info = png_create_info_struct (png);
    }
    // The writer lives in writePicture's frame, outside the reach of libpng's jump, so this runs
    // after success and failure alike.
    ~PngWriter() { png_destroy_write_struct (&png, &info); }

    // Called by libpng with the writer given to png_set_write_fn. png_error does not return: it
    // jumps to the setjmp in writePng, which then reports false.
    static void write (png_structp p, png_bytep data, png_size_t size)
    {
        auto& self = *static_cast<PngWriter*> (png_get_io_ptr (p));
        if (! self.out.write (data, size))
            png_error (p, "write failed");
    }
    // Nothing to do here, as writePicture flushes the stream itself once all is written.
    static void flush (png_structp) { }
};

// The rows of a strip as RGB bytes.
void stripRows (const juce::Image& strip, std::vector<png_byte>& rows)
{
    const juce::Image::BitmapData pixels (strip, juce::Image::BitmapData::readOnly);
    // Rows are packed without padding, so row r starts at r * width * 3, as writePng expects.
    // Later strips are no larger than the first, so the buffer is reused.
    rows.resize ((size_t) strip.getWidth() * (size_t) strip.getHeight() * 3);
    size_t k = 0;
    for (int y = 0; y < strip.getHeight(); ++y)
        for (int x = 0; x < strip.getWidth(); ++x)
        {
            const auto c = pixels.getPixelColour (x, y);
            rows[k++] = c.getRed();
            rows[k++] = c.getGreen();
            rows[k++] = c.getBlue();
        }
}

// Plain C state only between setjmp and the writing: libpng jumps back over it on an error.
bool writePng (PngWriter& writer, const PictureTracks& tracks, const PictureFacts& facts, int width, int height)
{
    constexpr int kStrip = 100;
    std::vector<png_byte> rows;
    if (writer.png == nullptr || writer.info == nullptr)
        return false;
    // Gives 0 when first passed. An error in a libpng call further down returns here with another
    // value, so this has to come before those calls.
    if (setjmp (png_jmpbuf (writer.png)))
        return false;
    png_set_write_fn (writer.png, &writer, PngWriter::write, PngWriter::flush);
    png_set_IHDR (writer.png, writer.info, (png_uint_32) width, (png_uint_32) height, 8, PNG_COLOR_TYPE_RGB,
                  PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Flat colours and sharp edges: the "up" filter and light compression do well and fast.
    png_set_filter (writer.png, 0, PNG_FILTER_UP);
    png_set_compression_level (writer.png, 3);
    png_write_info (writer.png, writer.info);
    // The last strip takes what is left: 720 rows make seven strips of 100 and one of 20.
    for (int y = 0; y < height; y += kStrip)
    {
        const int h = std::min (kStrip, height - y);
        // The strip's image is a temporary that is gone by the end of this statement, so no image
        // is alive when png_write_row may jump.
        stripRows (drawPicture (tracks, facts, width, height, { 0, y, width, h }), rows);
        for (int r = 0; r < h; ++r)
            png_write_row (writer.png, rows.data() + (size_t) r * (size_t) width * 3);
    }
    png_write_end (writer.png, writer.info);
    return true;
}
} // namespace

juce::String writePicture (const PictureTracks& tracks, const PictureFacts& facts, int width, int height,
                           const juce::File& file)
{
    const juce::String failed = "cannot write the picture " + file.getFullPathName();
    juce::TemporaryFile temp (file);
    {
        juce::FileOutputStream stream (temp.getFile());
        if (! stream.openedOk())
            return failed;
        // Declared after the stream, so it is destroyed first and its reference stays valid
        // throughout.
        PngWriter writer (stream);
        if (! writePng (writer, tracks, facts, width, height))
            return failed;
        // Pushes out what is still buffered, so that a failure at the very end, such as a full
        // disk, shows in the status below.
        stream.flush();
        if (stream.getStatus().failed())
            return failed + ": " + stream.getStatus().getErrorMessage();
    }
    // The scope above has closed the stream by now, and a target that already exists is untouched
    // until here. On the earlier returns TemporaryFile's destructor deletes the unfinished file.
    if (! temp.overwriteTargetFileWithTemporary())
        return "cannot move the picture into " + file.getFullPathName();
    return {};
}

} // namespace vt::render
