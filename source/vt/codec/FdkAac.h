#pragma once

#include "vt/codec/FdkAacAbi.h"

#include <juce_core/juce_core.h>

namespace vt::codec
{

// The Fraunhofer AAC encoder (Debian's libfdk-aac2, in its non-free section), opened the first
// time AAC is checked. It is optional: without it the AAC codecs are left out, and nothing
// else changes.
struct FdkAac
{
    fdk::OpenFunction* open = nullptr;
    fdk::CloseFunction* close = nullptr;
    fdk::EncodeFunction* encode = nullptr;
    fdk::InfoFunction* info = nullptr;
    fdk::SetParamFunction* setParam = nullptr;
    fdk::GetLibInfoFunction* getLibInfo = nullptr;

    // Empty once every function is there, else one line that says what to install and why.
    juce::String error;

    bool available() const noexcept { return error.isEmpty(); }
    // "FDK AAC 4.0.1" (the encoder module's own version), or empty.
    juce::String version() const;
};

// The library by the name the loader knows it by (libfdk-aac.so.2), opened once, from any thread.
const FdkAac& fdkAac();

// Opens the library of that name; never closed. The tests name one that is not there.
FdkAac openFdkAac (const char* libraryName);

} // namespace vt::codec
