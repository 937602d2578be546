#pragma once

#include "picture/PictureTracks.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

namespace vt::render
{

// What the picture says besides the tracks: the header's text and the lines it draws.
struct PictureFacts
{
    juce::String title; // input and output names
    juce::String settings; // what differs from the defaults
    juce::StringArray figures; // the summary's figures, a line each
    double seconds = 0.0; // the file's length
    double ceilingDb = 0.0; // the sample peak the output is held to
    std::optional<double> truePeakLimitDb, targetLufs;
    double inLufs = -HUGE_VAL, outLufs = -HUGE_VAL; // integrated
    bool multiband = false;
    // Where each codec's decode goes over the limit, in seconds.
    struct CodecOvers
    {
        juce::String codec;
        std::vector<std::pair<double, double>> spans;
    };
    std::vector<CodecOvers> codecs;
};

// Where each part of the picture sits at a size; the time axis has one column per pixel of
// the panels' width.
struct PictureLayout
{
    juce::Rectangle<int> header, wave, reduction, loudness, axis;

    static PictureLayout forSize (int width, int height);
    int columns() const noexcept { return wave.getWidth(); }
    // The loudness panel's scale, LUFS at its top and bottom.
    static constexpr double kLoudestLufs = 0.0, kQuietestLufs = -42.0;
};

// The picture's colours for the three band groups, low to high.
juce::Colour bandColour (int group);

// The part `area` of the picture at this size.
juce::Image drawPicture (const PictureTracks& tracks, const PictureFacts& facts, int width, int height,
                         juce::Rectangle<int> area);

// Draws the picture in strips of rows and writes it as a PNG through a temporary file beside
// `file`, so that the whole image is never held: empty on success, else why not.
juce::String writePicture (const PictureTracks& tracks, const PictureFacts& facts, int width, int height,
                           const juce::File& file);

} // namespace vt::render
