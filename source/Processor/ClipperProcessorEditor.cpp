// The processor's window, apart from the processor's own unit: the window's parts read the
// processor, and the processor itself includes nothing of them.
#include "Processor/ClipperProcessor.h"
#include "Processor/window/ClipperEditor.h"

juce::AudioProcessorEditor* ClipperProcessor::createEditor()
{
    return createEditorWithClock ([] { return juce::Time::getMillisecondCounter(); });
}

juce::AudioProcessorEditor* ClipperProcessor::createEditorWithClock (std::function<juce::uint32()> clock)
{
    return vt::window::createClipperEditor (*this, std::move (clock));
}
