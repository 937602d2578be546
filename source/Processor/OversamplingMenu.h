#pragma once

#include "ClipperProcessor.h"

// The editor's right-click menu: the oversampling that bounces and exports render with, and
// the one the plug-in plays with live.
juce::PopupMenu oversamplingMenu (ClipperProcessor& processor);

// What the editor shows beside the latency: the live choice above 4x ("16x"), and a bounce
// choice that differs from what plays ("OFFLINE 32x", "16x · OFFLINE 32x"); "" at the defaults.
juce::String oversamplingMark (int live, int offline);
