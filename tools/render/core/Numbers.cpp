/*
 * Turns measured figures into the wording of messages.
 */
#include "core/Numbers.h"

#include <cmath>

namespace vt::render
{

juce::String levelText (double db, int decimals)
{
    // Any value that is not finite, NaN included, reads as "-inf".
    return std::isfinite (db) ? juce::String (db, decimals) : juce::String ("-inf");
}

juce::String decodesOverTheLimit (const std::vector<CodecFigures>& figures, double limitDb)
{
    // Stays empty, giving an empty string, when every codec keeps to the limit.
    juce::StringArray over;
    for (const auto& f : figures)
        if (! keepsToLimit (f, limitDb))
            over.add (f.codec + " at " + levelText (f.truePeakDb, 2) + " dBTP"
                      + (f.clippedSamples > 0 ? ", " + juce::String (f.clippedSamples) + " samples over 0 dBFS"
                                              : juce::String()));
    return over.joinIntoString ("; ");
}

} // namespace vt::render
