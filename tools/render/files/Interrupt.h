#pragma once

#include <juce_core/juce_core.h>

namespace vt::render
{

// Ctrl-C or a kill while files render: the temporary files that would have become outputs
// are deleted, and the tool exits with 128 + the signal's number (130 for Ctrl-C).
void deleteTemporaryFilesOnInterrupt();

// While one of these lives, its file is deleted if the tool is interrupted. Files are
// registered before they are created and unregistered once moved into place.
class InterruptCleanup
{
public:
    explicit InterruptCleanup (const juce::File& file);
    ~InterruptCleanup();

private:
    int slot = -1;

    JUCE_DECLARE_NON_COPYABLE (InterruptCleanup)
};

} // namespace vt::render
