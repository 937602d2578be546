#pragma once

#include "ClipperProcessor.h"

// The editor's right-click menu: the oversampling that bounces and exports render with.
juce::PopupMenu offlineOversamplingMenu (ClipperProcessor& processor);

// What the editor shows while a higher choice is active, and "" for as heard.
juce::String offlineOversamplingMark (int factor);
