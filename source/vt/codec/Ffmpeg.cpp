#include "vt/codec/Ffmpeg.h"

#include <dlfcn.h>

namespace vt::codec
{

namespace
{
// The libraries this build's headers describe, by the name the system's loader knows them by.
juce::String libraryName (const char* name, int major)
{
#if JUCE_MAC
    return juce::String ("lib") + name + "." + juce::String (major) + ".dylib";
#else
    return juce::String ("lib") + name + ".so." + juce::String (major);
#endif
}

Ffmpeg open()
{
    Ffmpeg f;
    // Opened for the life of the program and never closed: their threads' and codecs' clean-up
    // may still run at exit.
    const auto utilName = libraryName ("avutil", LIBAVUTIL_VERSION_MAJOR);
    const auto codecName = libraryName ("avcodec", LIBAVCODEC_VERSION_MAJOR);
    void* const avutil = dlopen (utilName.toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    void* const avcodec = avutil != nullptr ? dlopen (codecName.toRawUTF8(), RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (avcodec == nullptr)
    {
        f.error = "cannot load FFmpeg's " + (avutil == nullptr ? utilName : codecName)
                  + ", which the lossy codecs go through (Debian: apt install libavcodec"
                  + juce::String (LIBAVCODEC_VERSION_MAJOR) + ")";
        return f;
    }
    juce::StringArray missing;
    auto find = [&] (auto& function, const char* name)
    {
        void* address = dlsym (avcodec, name);
        if (address == nullptr)
            address = dlsym (avutil, name);
        if (address == nullptr)
            missing.add (name);
        function = reinterpret_cast<std::remove_reference_t<decltype (function)>> (address);
    };
#define VT_FFMPEG_FIND(name) find (f.name, #name);
    VT_FFMPEG_FUNCTIONS (VT_FFMPEG_FIND)
#undef VT_FFMPEG_FIND
    if (! missing.isEmpty())
        f.error = "FFmpeg's " + codecName + " lacks " + missing.joinIntoString (", ");
    return f;
}
} // namespace

const Ffmpeg& ffmpeg()
{
    static const Ffmpeg libraries = open();
    return libraries;
}

} // namespace vt::codec
