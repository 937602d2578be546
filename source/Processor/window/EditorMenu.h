#pragma once

#include "Processor/ClipperProcessor.h"

namespace vt::window
{

// The editor's right-click menu: the oversampling that bounces and exports render with, the
// one the plug-in plays with live, which peak the ceiling holds, and how the channels are clipped.
juce::PopupMenu editorMenu (ClipperProcessor& processor);

// Its first item: the factory presets and the user's, saving the current setting as one, and A/B.
juce::PopupMenu presetsMenu (ClipperProcessor& processor);

// What the editor shows beside the latency: the live choice above 4x ("16x"), a bounce choice
// that differs from what plays ("OFFLINE 32x", "16x · OFFLINE 32x"), and the true-peak ceiling
// ("TRUE PEAK"), Mid/Side with its side drive ("M/S", "M/S SIDE -6 dB") and linked bands
// ("LINKED"); "" at the defaults.
juce::String pathsMark (int live, int offline, bool truePeak, const vt::engine::StereoChoices& stereo = {});

} // namespace vt::window
