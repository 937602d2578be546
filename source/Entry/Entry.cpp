/*
 * Gives JUCE's plug-in wrapper a new processor, which the caller owns.
 */
#include "Processor/ClipperProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ClipperProcessor();
}
