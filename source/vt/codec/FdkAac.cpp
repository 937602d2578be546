/*
 * Opens the AAC encoder library at run time and looks up its functions by name. A failed load or a
 * missing function leaves an error text, which is what makes available() false. The shared
 * instance is made on first use and kept, so its outcome, failure included, holds until the
 * program ends.
 */
#include "vt/codec/FdkAac.h"

#include <cstring>
#include <dlfcn.h>

namespace vt::codec
{

FdkAac openFdkAac (const char* libraryName)
{
    FdkAac f;
    void* const library = dlopen (libraryName, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
    {
        f.error = juce::String ("cannot load ") + libraryName
                  + ", the Fraunhofer AAC encoder that AAC is encoded with "
                    "(Debian: apt install libfdk-aac2, from the non-free section)";
        return f;
    }
    // All missing names are gathered first, so that one message lists them together.
    juce::StringArray missing;
    auto find = [&] (auto*& function, const char* name)
    {
        function = reinterpret_cast<std::remove_reference_t<decltype (function)>> (dlsym (library, name));
        if (function == nullptr)
            missing.add (name);
    };
    find (f.open, "aacEncOpen");
    find (f.close, "aacEncClose");
    find (f.encode, "aacEncEncode");
    find (f.info, "aacEncInfo");
    find (f.setParam, "aacEncoder_SetParam");
    find (f.getLibInfo, "aacEncGetLibInfo");
    if (! missing.isEmpty())
        f.error = juce::String (libraryName) + " lacks " + missing.joinIntoString (", ");
    return f;
}

juce::String FdkAac::version() const
{
    if (! available())
        return {};
    fdk::LibInfo modules[fdk::kModuleCount] {};
    if (getLibInfo (modules) != fdk::ok)
        return {};
    // The table holds an entry per module, so the encoder's is found by its id. strnlen keeps the
    // read within the 32-byte array.
    for (const auto& m : modules)
        if (m.moduleId == fdk::kEncoderModule)
            return "FDK AAC "
                   + juce::String::fromUTF8 (m.versionStr, (int) strnlen (m.versionStr, sizeof (m.versionStr))).trim();
    return {};
}

const FdkAac& fdkAac()
{
#if JUCE_MAC
    static const FdkAac library = openFdkAac ("libfdk-aac.2.dylib");
#else
    static const FdkAac library = openFdkAac ("libfdk-aac.so.2");
#endif
    return library;
}

} // namespace vt::codec
