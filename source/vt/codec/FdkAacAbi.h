#pragma once

// The part of the Fraunhofer FDK AAC encoder's C interface (libfdk-aac.so.2, version 2.0) that
// the codec check calls, declared here from the library's published ABI so that building the
// tool needs neither the library nor its headers: the library is non-free and optional, and
// is opened at run time. Values and layouts are those of the library's aacenc_lib.h and
// FDK_audio.h; the functions are looked up by these names.

#include <cstdint>

namespace vt::codec::fdk
{

using Handle = struct Encoder*; // HANDLE_AACENCODER
using Pcm = int16_t; // INT_PCM: Debian's build takes 16-bit samples

enum Error : int // AACENC_ERROR
{
    ok = 0x0000,
    encodeEof = 0x0080,
};

enum Param : unsigned // AACENC_PARAM
{
    audioObjectType = 0x0100, // 2: AAC-LC
    bitrate = 0x0101, // bits per second
    bitrateMode = 0x0102, // 0: constant bitrate
    sampleRate = 0x0103,
    channelMode = 0x0106, // 1: mono, 2: stereo
    afterburner = 0x0200,
    transport = 0x0300, // 0: raw access units
};

enum BufferId : int // AACENC_BufferIdentifier
{
    inAudioData = 0,
    outBitstreamData = 3,
};

struct InfoStruct // AACENC_InfoStruct
{
    unsigned maxOutBufBytes;
    unsigned maxAncBytes;
    unsigned inBufFillLevel;
    unsigned inputChannels;
    unsigned frameLength;
    unsigned nDelay; // the codec's delay in samples per channel
    unsigned nDelayCore; // the same without a decoder's SBR delay
    unsigned char confBuf[64]; // the AudioSpecificConfig, for raw access units
    unsigned confSize;
};

struct BufDesc // AACENC_BufDesc
{
    int numBufs;
    void** bufs;
    int* bufferIdentifiers;
    int* bufSizes;
    int* bufElSizes;
};

struct InArgs // AACENC_InArgs
{
    int numInSamples; // -1: flush
    int numAncBytes;
};

struct OutArgs // AACENC_OutArgs
{
    int numOutBytes;
    int numInSamples;
    int numAncBytes;
    int bitResState;
};

constexpr int kModuleCount = 39; // FDK_MODULE_LAST: the size of aacEncGetLibInfo's table
constexpr int kEncoderModule = 4; // FDK_AACENC

struct LibInfo // LIB_INFO
{
    const char* title;
    const char* buildDate;
    const char* buildTime;
    int moduleId;
    int version;
    unsigned flags;
    char versionStr[32];
};

extern "C"
{
    using OpenFunction = Error (Handle*, unsigned modules, unsigned maxChannels);
    using CloseFunction = Error (Handle*);
    using EncodeFunction = Error (Handle, const BufDesc* in, const BufDesc* out, const InArgs*, OutArgs*);
    using InfoFunction = Error (Handle, InfoStruct*);
    using SetParamFunction = Error (Handle, Param, unsigned value);
    using GetLibInfoFunction = Error (LibInfo*);
}

} // namespace vt::codec::fdk
