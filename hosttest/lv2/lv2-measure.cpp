// lv2-measure: runs one LV2 plug-in over a WAV file in blocks of 512 frames and reports the cost
// of the processing loop alone (wall clock, CPU, real-time factor), to compare plug-ins in one host.
//
//   lv2-measure [--bundle DIR]... [-c SYMBOL VALUE]... [--state-string PREDICATE VALUE]...
//               [--preroll BLOCKS] [--compensate-latency] [--print-state] URI IN.wav OUT.wav
//
// -c sets a control input port by its symbol; a plug-in without such a port (JUCE's LV2 plug-ins
// have only patch parameters) gets a patch:Set for the writable parameter whose URI ends in
// ":SYMBOL", "#SYMBOL" or "/SYMBOL", sent in the first preroll block. --state-string hands the
// plug-in's state:interface restore one atom:String property before activation. The preroll
// (8 blocks of silence by default, not timed, output dropped) lets parameter smoothing settle;
// it is the same as silence before the file. --compensate-latency drops the reported latency
// from the front and flushes it with silence at the end, so the output lines up with the input.
//
// Build (from the repository's root):
//   g++ -std=c++17 -O2 -Wall -o /tmp/lv2-measure hosttest/lv2/lv2-measure.cpp `pkg-config --cflags --libs lilv-0`

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
// Largest block handed to the plug-in, in frames. The block-length options, the silence and
// scratch buffers and the step of the timed loop all use this value, so changing it here keeps
// them in agreement.
constexpr uint32_t kBlock = 512;

// Prints to stderr and ends the process with status 1; usage() ends with 2. Being noreturn, it can
// close an if/else chain such as the sample conversion in readWav, where the last branch gives v
// no value.
[[noreturn]] void fail (const std::string& message)
{
    std::fprintf (stderr, "lv2-measure: %s\n", message.c_str());
    std::exit (1);
}

//==============================================================================
struct Wav
{
    // Samples are stored frame by frame, so channel c of frame n is at samples[n * channels + c].
    // frames() gives 0 for a Wav with no channels yet, which keeps it from dividing by zero.
    uint32_t rate = 0, channels = 0;
    std::vector<float> samples; // interleaved
    size_t frames() const { return channels == 0 ? 0 : samples.size() / channels; }
};

uint32_t le32 (const unsigned char* p)
{
    // The top byte is cast before the shift because a byte of 0x80 or more shifted left by 24
    // would not fit in a signed int; the other three fit. Bytes 44 AC 00 00 give 0xAC44, or 44100.
    return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t) p[3] << 24);
}
uint16_t le16 (const unsigned char* p)
{
    return (uint16_t) (p[0] | (p[1] << 8));
}

// PCM 16/24/32 and float 32/64, plain or extensible; everything else is refused rather than guessed.
Wav readWav (const std::string& path)
{
    // Reads the whole file into memory, walks its chunks to find the format and the samples, then
    // converts each sample to float with full scale near 1.0. Failures end the program through
    // fail(), so the caller gets a usable Wav or does not continue.
    std::ifstream in (path, std::ios::binary);
    if (! in)
        fail ("cannot open " + path);
    std::vector<unsigned char> b ((std::istreambuf_iterator<char> (in)), {});
    if (b.size() < 12 || std::memcmp (b.data(), "RIFF", 4) != 0 || std::memcmp (b.data() + 8, "WAVE", 4) != 0)
        fail (path + " is not a RIFF/WAVE file");
    Wav w;
    uint16_t format = 0, bits = 0, blockAlign = 0;
    const unsigned char* data = nullptr;
    size_t dataSize = 0;
    // Each turn needs the 8 bytes of a chunk header: a four-character tag and a little-endian
    // size. Chunks with other tags are stepped over, and if a tag occurs twice the later chunk
    // wins.
    for (size_t p = 12; p + 8 <= b.size();)
    {
        const uint32_t size = le32 (b.data() + p + 4);
        // The size in the header is cut to the bytes that are really left in the file, so the
        // reads below stay inside b even when the header claims more.
        const size_t body = p + 8, avail = std::min<size_t> (size, b.size() - body);
        if (std::memcmp (b.data() + p, "fmt ", 4) == 0 && avail >= 16)
        {
            format = le16 (b.data() + body);
            w.channels = le16 (b.data() + body + 2);
            w.rate = le32 (b.data() + body + 4);
            blockAlign = le16 (b.data() + body + 12);
            bits = le16 (b.data() + body + 14);
            if (format == 0xFFFE && avail >= 26)
                format = le16 (b.data() + body + 24); // the sub-format GUID starts with the plain tag
        }
        else if (std::memcmp (b.data() + p, "data", 4) == 0)
        {
            data = b.data() + body;
            dataSize = avail; // a streamed file may claim more than it holds
        }
        // Chunks start on even offsets, so an odd size is followed by one padding byte: a body of
        // 5 bytes at offset 20 puts the next chunk at 26. The uncut size is used here, so an
        // overlong chunk moves p past the end and stops the loop.
        p = body + size + (size & 1);
    }
    if (data == nullptr || w.channels == 0 || w.rate == 0 || bits == 0)
        fail (path + ": no fmt or data chunk");
    // Bytes per stored sample. The check below refuses samples kept in wider containers: 24 bits
    // in stereo must have a block alignment of 3 * 2 = 6, and a file that says 8 is turned away.
    const uint32_t bytes = bits / 8;
    if (blockAlign != bytes * w.channels)
        fail (path + ": unexpected block alignment");
    // The divisions round down to whole samples and then to whole frames, so a cut-off last frame
    // is dropped. With 1003 bytes of 16-bit stereo there are 501 samples, thus 250 frames and a
    // count of 500.
    const size_t count = dataSize / bytes / w.channels * w.channels;
    w.samples.resize (count);
    for (size_t i = 0; i < count; ++i)
    {
        const unsigned char* s = data + i * bytes;
        float v;
        if (format == 3 && bits == 32)
            std::memcpy (&v, s, 4);
        else if (format == 3 && bits == 64)
        {
            double d;
            std::memcpy (&d, s, 8);
            v = (float) d;
        }
        else if (format == 1 && bits == 16)
            v = (float) (int16_t) le16 (s) / 32768.0f;
        else if (format == 1 && bits == 24)
            v = (float) ((int32_t) ((uint32_t) s[0] << 8 | (uint32_t) s[1] << 16 | (uint32_t) s[2] << 24) >> 8)
                / 8388608.0f;
        else if (format == 1 && bits == 32)
            v = (float) ((double) (int32_t) le32 (s) / 2147483648.0);
        else
            fail (path + ": unsupported sample format " + std::to_string (format) + "/" + std::to_string (bits));
        w.samples[i] = v;
    }
    return w;
}

// Writes 32-bit float samples in the order RIFF header, fmt, fact, data. The sizes are worked out
// beforehand, so nothing is patched afterwards.
void writeWav (const std::string& path, const Wav& w)
{
    std::ofstream out (path, std::ios::binary);
    if (! out)
        fail ("cannot write " + path);
    auto u32 = [&] (uint32_t v) { out.write (reinterpret_cast<const char*> (&v), 4); };
    auto u16 = [&] (uint16_t v) { out.write (reinterpret_cast<const char*> (&v), 2); };
    const uint32_t dataBytes = (uint32_t) (w.samples.size() * 4);
    out.write ("RIFF", 4);
    // The RIFF size counts everything after this field: 4 for the WAVE tag, 26 for the fmt chunk
    // (8 of header and 18 of body), 12 for fact (8 and 4), 8 for the data header, then the
    // samples. The data size is a multiple of 4, so no padding byte is needed.
    u32 (4 + 26 + 12 + 8 + dataBytes);
    out.write ("WAVE", 4);
    out.write ("fmt ", 4);
    u32 (18); // anything but PCM has the extension's size, here none
    u16 (3); // IEEE float
    u16 ((uint16_t) w.channels);
    u32 (w.rate);
    // Bytes per second: rate times channels times 4 bytes a sample, so 48000 Hz in stereo gives
    // 384000.
    u32 (w.rate * w.channels * 4);
    u16 ((uint16_t) (w.channels * 4));
    u16 (32);
    u16 (0);
    out.write ("fact", 4); // asked for by the format for anything but PCM
    u32 (4);
    u32 ((uint32_t) w.frames());
    out.write ("data", 4);
    u32 (dataBytes);
    out.write (reinterpret_cast<const char*> (w.samples.data()), (std::streamsize) dataBytes);
    if (! out)
        fail ("writing " + path + " failed");
}

//==============================================================================
struct UridMap
{
    // The two containers mirror each other: ids maps a URI to its number, and uris holds the URI
    // of number n at index n - 1. Entries are added together and not removed, so a number keeps
    // its meaning for the whole run.
    std::unordered_map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;

    LV2_URID map (const char* uri)
    {
        // Numbers start at 1 because LV2 reserves 0 for no URID. For a URI seen before, emplace
        // changes nothing and the iterator leads to the number given the first time; uris grows
        // only when the entry is new.
        auto [it, added] = ids.emplace (uri, (LV2_URID) (uris.size() + 1));
        if (added)
            uris.emplace_back (uri);
        return it->second;
    }
    const char* unmap (LV2_URID id) const { return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr; }

    // The C callbacks that LV2 expects; the handle is the UridMap whose address main puts into the
    // map and unmap features.
    static LV2_URID mapFn (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); }
    static const char* unmapFn (LV2_URID_Unmap_Handle h, LV2_URID id) { return static_cast<UridMap*> (h)->unmap (id); }
};

// The va_list form of the log feature, which also does the work for the variadic form. The handle
// is the UridMap, so the message type can be shown as its URI, or as a question mark when the
// number is unknown.
int logPrintf (LV2_Log_Handle h, LV2_URID type, const char* fmt, va_list ap)
{
    const char* kind = static_cast<UridMap*> (h)->unmap (type);
    std::fprintf (stderr, "plug-in log (%s): ", kind != nullptr ? kind : "?");
    return std::vfprintf (stderr, fmt, ap);
}

int logPrintfVariadic (LV2_Log_Handle h, LV2_URID type, const char* fmt, ...)
{
    va_list ap;
    va_start (ap, fmt);
    const int n = logPrintf (h, type, fmt, ap);
    va_end (ap);
    return n;
}

struct StateProperty
{
    LV2_URID key;
    std::string value;
};

struct StateProperties
{
    // The context of a restore call: main fills it from the --state-string options, and
    // retrieveProperty gets its address as the handle.
    std::vector<StateProperty> properties;
    LV2_URID stringType;
};

// The callback through which the plug-in's restore asks for its properties. The pointer it returns
// belongs to the StateProperties, which must therefore outlive the restore call; a key that was
// not given on the command line yields null and leaves the outputs untouched.
const void* retrieveProperty (LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
{
    const auto* state = static_cast<const StateProperties*> (h);
    for (const auto& p : state->properties)
        if (p.key == key)
        {
            *size = p.value.size() + 1; // an atom:String's size counts its terminating zero
            *type = state->stringType;
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            return p.value.c_str();
        }
    return nullptr;
}

struct StorePrinter
{
    UridMap* map;
    LV2_URID stringType;
};

// The callback for the plug-in's save, which prints each property to stdout instead of storing it.
// Strings are printed in full, other types by their size in bytes. Returning success lets the
// plug-in go on to its next property.
LV2_State_Status printProperty (LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t type,
                                uint32_t)
{
    const auto* p = static_cast<const StorePrinter*> (h);
    const char* keyUri = p->map->unmap (key);
    const char* typeUri = p->map->unmap (type);
    // strnlen stops at size, so a string stored without its terminating zero is not read past its
    // end.
    if (type == p->stringType)
        std::printf ("state %s %s %.*s\n", keyUri, typeUri, (int) strnlen (static_cast<const char*> (value), size),
                     static_cast<const char*> (value));
    else
        std::printf ("state %s %s (%zu bytes)\n", keyUri, typeUri, size);
    return LV2_STATE_SUCCESS;
}

// An atom port's buffer: 64-bit aligned, as the atom headers need.
struct AtomBuffer
{
    std::vector<uint64_t> storage;
    uint32_t capacity = 0;

    void allocate (uint32_t bytes)
    {
        // Gives at least 8192 bytes. The storage is rounded up to whole 64-bit words: 8193 bytes
        // take 1025 words. Ports are connected to the address of storage, so this must not be
        // called again once the instance has been connected.
        capacity = std::max<uint32_t> (bytes, 8192);
        storage.assign ((capacity + 7) / 8, 0);
    }
    LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*> (storage.data()); }
};

struct ParameterSet
{
    // One patch:Set message to send. The type is the URID of the parameter's declared range and
    // decides in resetAtoms which kind of atom carries the value.
    LV2_URID property;
    LV2_URID type;
    double value;
};

double seconds (clockid_t clock)
{
    // Reads the given clock as seconds. main uses it with the CPU-time clocks, where just the
    // difference between two readings matters.
    timespec t {};
    clock_gettime (clock, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

std::string localName (const std::string& uri)
{
    // Takes what follows the last of the three separators, so urn:demo:drive gives drive and
    // a/b#mix gives mix. Text without a separator is returned whole.
    const auto at = uri.find_last_of (":#/");
    return at == std::string::npos ? uri : uri.substr (at + 1);
}

void usage()
{
    std::fprintf (stderr,
                  "usage: lv2-measure [--bundle DIR]... [-c SYMBOL VALUE]... [--state-string PREDICATE VALUE]...\n"
                  "                   [--preroll BLOCKS] [--compensate-latency] [--print-state] URI IN.wav OUT.wav\n");
    std::exit (2);
}
} // namespace

int main (int argc, char** argv)
{
    std::vector<std::string> bundles, positional;
    std::vector<std::pair<std::string, double>> controls;
    std::vector<std::pair<std::string, std::string>> stateStrings;
    int prerollBlocks = 8;
    bool compensate = false, printState = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        // Takes the argument after the current option and moves i along, so the loop does not see
        // it again as an option. It does not look at the text, so a negative number after -c is
        // accepted as a value.
        auto next = [&]() -> std::string
        {
            if (i + 1 >= argc)
                usage();
            return argv[++i];
        };
        if (a == "--bundle")
            bundles.push_back (next());
        else if (a == "-c")
        {
            // The symbol and the number are fetched in separate statements because each call to
            // next() advances i; as arguments of one call their order would not be fixed.
            auto symbol = next();
            char* end = nullptr;
            const auto text = next();
            const double v = std::strtod (text.c_str(), &end);
            // Refuses text with no number in it (end did not move) and text with something left
            // over, such as 0.5dB.
            if (end == text.c_str() || *end != '\0')
                fail ("not a number for " + symbol + ": " + text);
            controls.emplace_back (symbol, v);
        }
        else if (a == "--state-string")
        {
            auto predicate = next();
            stateStrings.emplace_back (predicate, next());
        }
        else if (a == "--preroll")
            prerollBlocks = std::max (0, std::atoi (next().c_str()));
        else if (a == "--compensate-latency")
            compensate = true;
        else if (a == "--print-state")
            printState = true;
        else if (a == "-h" || a == "--help" || (a.size() > 1 && a[0] == '-'))
            usage();
        else
            positional.push_back (a);
    }
    if (positional.size() != 3)
        usage();
    const std::string& pluginUri = positional[0];

    Wav input = readWav (positional[1]);

    // The world owns the plug-in descriptions found below, so it has to stay alive until the last
    // use of plugin and is freed at the very end. Installed bundles are loaded first, then those
    // named by --bundle.
    LilvWorld* world = lilv_world_new();
    lilv_world_load_all (world);
    for (const auto& dir : bundles)
    {
        std::string path = dir;
        if (path.empty() || path.back() != '/')
            path += '/'; // lilv wants the bundle as a directory URI, ending in a slash
        LilvNode* bundle = lilv_new_file_uri (world, nullptr, path.c_str());
        lilv_world_load_bundle (world, bundle);
        lilv_node_free (bundle);
    }
    LilvNode* uriNode = lilv_new_uri (world, pluginUri.c_str());
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uriNode);
    if (plugin == nullptr)
        fail ("no plug-in " + pluginUri + " in the LV2 path or the given bundles");

    UridMap urids;
    // The features hold plain pointers to urids, and the plug-in may call them while it runs. All
    // of them are locals of main, declared before the instance is made and alive until after it is
    // freed.
    LV2_URID_Map mapFeature { &urids, UridMap::mapFn };
    LV2_URID_Unmap unmapFeature { &urids, UridMap::unmapFn };
    LV2_Log_Log logFeature { &urids, logPrintfVariadic, logPrintf };

    const LV2_URID atomInt = urids.map (LV2_ATOM__Int), atomFloat = urids.map (LV2_ATOM__Float),
                   atomString = urids.map (LV2_ATOM__String), atomChunk = urids.map (LV2_ATOM__Chunk);
    // The smallest block is 1 because the file's last block holds whatever remains. The options
    // below point at these variables instead of copying them, so they must live as long as the
    // instance.
    const int32_t maxBlock = (int32_t) kBlock, minBlock = 1, sequenceSize = 65536;
    const float rate = (float) input.rate;
    const LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), atomInt, &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), atomInt, &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), atomInt, &minBlock },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), atomInt, &sequenceSize },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_PARAMETERS__sampleRate), sizeof (float), atomFloat, &rate },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    const LV2_Feature mapF { LV2_URID__map, &mapFeature }, unmapF { LV2_URID__unmap, &unmapFeature },
        optionsF { LV2_OPTIONS__options, (void*) options }, boundedF { LV2_BUF_SIZE__boundedBlockLength, nullptr },
        logF { LV2_LOG__log, &logFeature };
    // Ends in null, as LV2 requires. The same list goes to instantiate, restore and save, and the
    // check below compares the plug-in's required features with it.
    const LV2_Feature* features[] = { &mapF, &unmapF, &optionsF, &boundedF, &logF, nullptr };

    // Refuse up front what the plug-in needs and this host lacks, instead of a null instance later.
    {
        LilvNodes* required = lilv_plugin_get_required_features (plugin);
        LILV_FOREACH (nodes, it, required)
        {
            const std::string uri = lilv_node_as_uri (lilv_nodes_get (required, it));
            // hardRTCapable is accepted without being in the list, since it describes real-time
            // behaviour and carries no data from the host.
            bool have = uri == LV2_CORE__hardRTCapable;
            for (const LV2_Feature* const* f = features; *f != nullptr; ++f)
                have = have || uri == (*f)->URI;
            if (! have)
                fail ("the plug-in requires a feature this host lacks: " + uri);
        }
        lilv_nodes_free (required);
    }

    // Ports
    LilvNode* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
    LilvNode* controlClass = lilv_new_uri (world, LV2_CORE__ControlPort);
    LilvNode* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
    LilvNode* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);
    LilvNode* outputClass = lilv_new_uri (world, LV2_CORE__OutputPort);
    LilvNode* minimumSize = lilv_new_uri (world, LV2_RESIZE_PORT__minimumSize);
    LilvNode* controlDesignation = lilv_new_uri (world, LV2_CORE__control);
    LilvNode* latencyDesignation = lilv_new_uri (world, LV2_CORE__latency);
    LilvNode* reportsLatency = lilv_new_uri (world, LV2_CORE__reportsLatency);
    LilvNode* designationPredicate = lilv_new_uri (world, LV2_CORE__designation);
    LilvNode* connectionOptional = lilv_new_uri (world, LV2_CORE__connectionOptional);

    const uint32_t portCount = lilv_plugin_get_num_ports (plugin);
    std::vector<float> controlValues (portCount, 0.0f), minimums (portCount), maximums (portCount),
        defaults (portCount);
    // Lilv fills in NaN where a port states no minimum, maximum or default, and the code that uses
    // these values relies on that.
    lilv_plugin_get_port_ranges_float (plugin, minimums.data(), maximums.data(), defaults.data());
    std::vector<uint32_t> audioIns, audioOuts, atomIns, atomOuts;
    std::map<uint32_t, AtomBuffer> atomBuffers;
    // -1 stands for no such port; later code tests for it before using either as an index.
    int latencyPort = -1, eventInPort = -1;
    std::map<std::string, uint32_t> controlInBySymbol;
    for (uint32_t i = 0; i < portCount; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
        const bool isInput = lilv_port_is_a (plugin, port, inputClass);
        const bool isOutput = lilv_port_is_a (plugin, port, outputClass);
        const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
        if (lilv_port_is_a (plugin, port, audioClass))
            (isInput ? audioIns : audioOuts).push_back (i);
        else if (lilv_port_is_a (plugin, port, controlClass))
        {
            // A control port starts at its default, else its minimum, else 0. A port with no
            // default and a minimum of -24 starts at -24. Outputs get a value too, which the
            // plug-in can then overwrite.
            controlValues[i] = std::isnan (defaults[i]) ? (std::isnan (minimums[i]) ? 0.0f : minimums[i]) : defaults[i];
            if (isInput)
                controlInBySymbol[symbol] = i;
            LilvNodes* designation = lilv_port_get_value (plugin, port, designationPredicate);
            const bool latencyDesignated = designation != nullptr
                                           && lilv_nodes_contains (designation, latencyDesignation);
            // A latency output can be marked in two ways, by designation or by the reportsLatency
            // port property, and either is accepted. The last match wins.
            if (isOutput && (latencyDesignated || lilv_port_has_property (plugin, port, reportsLatency)))
                latencyPort = (int) i;
            lilv_nodes_free (designation);
        }
        else if (lilv_port_is_a (plugin, port, atomClass))
        {
            uint32_t bytes = 0;
            if (LilvNodes* sizes = lilv_port_get_value (plugin, port, minimumSize))
            {
                LILV_FOREACH (nodes, it, sizes)
                bytes = std::max<uint32_t> (bytes, (uint32_t) lilv_node_as_int (lilv_nodes_get (sizes, it)));
                lilv_nodes_free (sizes);
            }
            // The buffer has at least the sequence size announced in the options, and more if the
            // port's own minimum size is larger.
            atomBuffers[i].allocate (std::max<uint32_t> (bytes, (uint32_t) sequenceSize));
            (isInput ? atomIns : atomOuts).push_back (i);
            // Parameters go to the input designated lv2:control, else to the first atom input.
            LilvNodes* designation = lilv_port_get_value (plugin, port, designationPredicate);
            // The first atom input is taken since eventInPort is still negative; a later one
            // replaces it only if it is designated. With a plain input at port 3 and a designated
            // one at port 5, the result is 5.
            if (isInput
                && (eventInPort < 0
                    || (designation != nullptr && lilv_nodes_contains (designation, controlDesignation))))
                eventInPort = (int) i;
            lilv_nodes_free (designation);
        }
        else if (! lilv_port_has_property (plugin, port, connectionOptional))
            fail ("port " + symbol + " is of a kind this host does not connect");
    }
    if (audioIns.empty() || audioOuts.empty())
        fail ("the plug-in has no audio input or output");
    // A mono file is accepted for any number of inputs, because its one channel is copied to all
    // of them further down.
    if (input.channels != audioIns.size() && input.channels != 1)
        fail ("the file has " + std::to_string (input.channels) + " channels, the plug-in "
              + std::to_string (audioIns.size()) + " audio inputs");

    // -c: a control port of that symbol, else a writable parameter of that local name.
    std::vector<ParameterSet> parameterSets;
    {
        LilvNode* writable = lilv_new_uri (world, LV2_PATCH__writable);
        LilvNode* range = lilv_new_uri (world, "http://www.w3.org/2000/01/rdf-schema#range");
        LilvNode* minimumPredicate = lilv_new_uri (world, LV2_CORE__minimum);
        LilvNode* maximumPredicate = lilv_new_uri (world, LV2_CORE__maximum);
        LilvNodes* parameters = lilv_world_find_nodes (world, lilv_plugin_get_uri (plugin), writable, nullptr);
        for (const auto& [symbol, value] : controls)
        {
            // A control port takes precedence over a patch parameter of the same name. Its value
            // is written to the array that the port is connected to later, so no message is
            // needed.
            if (auto it = controlInBySymbol.find (symbol); it != controlInBySymbol.end())
            {
                const uint32_t i = it->second;
                // A comparison with NaN is false, so a port without stated limits gives no
                // warning. A value out of range is reported but still passed on.
                if (value < minimums[i] || value > maximums[i])
                    std::fprintf (stderr, "lv2-measure: warning: %s=%g is outside [%g, %g]\n", symbol.c_str(), value,
                                  minimums[i], maximums[i]);
                controlValues[i] = (float) value;
                continue;
            }
            // Matches the local name or the full URI. The search goes through the whole list, so
            // if several parameters share a local name the last one found is used; the full URI
            // tells them apart.
            const LilvNode* found = nullptr;
            LILV_FOREACH (nodes, it, parameters)
            {
                const LilvNode* p = lilv_nodes_get (parameters, it);
                if (lilv_node_is_uri (p)
                    && (localName (lilv_node_as_uri (p)) == symbol || symbol == lilv_node_as_uri (p)))
                    found = p;
            }
            if (found == nullptr)
                fail ("no control input port or writable parameter named " + symbol);
            // Float is the type unless the parameter states a range, whose URID then replaces it.
            // A type that resetAtoms does not know is also sent as a float.
            LV2_URID type = atomFloat;
            if (LilvNode* r = lilv_world_get (world, found, range, nullptr))
            {
                type = urids.map (lilv_node_as_uri (r));
                lilv_node_free (r);
            }
            // the plug-in would clamp it without a word
            LilvNode* low = lilv_world_get (world, found, minimumPredicate, nullptr);
            LilvNode* high = lilv_world_get (world, found, maximumPredicate, nullptr);
            if (low != nullptr && high != nullptr
                && (value < lilv_node_as_float (low) || value > lilv_node_as_float (high)))
                std::fprintf (stderr, "lv2-measure: warning: %s=%g is outside [%g, %g]\n", symbol.c_str(), value,
                              lilv_node_as_float (low), lilv_node_as_float (high));
            lilv_node_free (low);
            lilv_node_free (high);
            parameterSets.push_back ({ urids.map (lilv_node_as_uri (found)), type, value });
        }
        lilv_nodes_free (parameters);
        lilv_node_free (writable);
        lilv_node_free (range);
        lilv_node_free (minimumPredicate);
        lilv_node_free (maximumPredicate);
    }
    if (! parameterSets.empty() && eventInPort < 0)
        fail ("parameters to set but no atom input port to send them through");

    LilvInstance* instance = lilv_plugin_instantiate (plugin, input.rate, features);
    if (instance == nullptr)
        fail ("the plug-in refused to instantiate");

    // Connects control inputs and outputs alike to their slots in controlValues, so the latency
    // the plug-in writes can be read straight from the array. The vector must not be resized while
    // the instance lives, or the plug-in would hold stale addresses.
    for (uint32_t i = 0; i < portCount; ++i)
        if (lilv_port_is_a (plugin, lilv_plugin_get_port_by_index (plugin, i), controlClass))
            lilv_instance_connect_port (instance, i, &controlValues[i]);
    for (auto& [i, buffer] : atomBuffers)
        lilv_instance_connect_port (instance, i, buffer.storage.data());

    // The interface is looked up here for --print-state as well, so a plug-in without it is
    // refused before any processing, and the save after the run can rely on it being present.
    if (! stateStrings.empty() || printState)
    {
        const auto* stateInterface = static_cast<const LV2_State_Interface*> (
            lilv_instance_get_extension_data (instance, LV2_STATE__interface));
        if (stateInterface == nullptr)
            fail ("the plug-in has no state:interface");
        if (! stateStrings.empty())
        {
            StateProperties state { {}, atomString };
            for (const auto& [predicate, value] : stateStrings)
                state.properties.push_back ({ urids.map (predicate.c_str()), value });
            const auto status = stateInterface->restore (lilv_instance_get_handle (instance), retrieveProperty, &state,
                                                         LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features);
            if (status != LV2_STATE_SUCCESS)
                fail ("state restore failed with status " + std::to_string ((int) status));
        }
    }

    lilv_instance_activate (instance);

    LV2_Atom_Forge forge;
    // The forge maps the atom types it needs once, here. The URIDs below are also mapped in
    // advance, so the timed loop does no string lookups for them.
    lv2_atom_forge_init (&forge, &mapFeature);
    const LV2_URID patchSet = urids.map (LV2_PATCH__Set), patchProperty = urids.map (LV2_PATCH__property),
                   patchValue = urids.map (LV2_PATCH__value), atomDouble = urids.map (LV2_ATOM__Double),
                   atomLong = urids.map (LV2_ATOM__Long), atomBool = urids.map (LV2_ATOM__Bool);

    // Input sequences empty, output sequences offered at their whole capacity, before every run.
    auto resetAtoms = [&] (bool withParameters)
    {
        for (uint32_t i : atomIns)
        {
            auto& buffer = atomBuffers[i];
            // Starts the forge again at the beginning of the buffer, so the sequence from the
            // previous run is overwritten. A plug-in therefore sees the parameter messages in one
            // block and an empty sequence in the next.
            lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (buffer.storage.data()), buffer.capacity);
            LV2_Atom_Forge_Frame sequence;
            lv2_atom_forge_sequence_head (&forge, &sequence, 0);
            if (withParameters && (int) i == eventInPort)
                for (const auto& set : parameterSets)
                {
                    LV2_Atom_Forge_Frame object;
                    // All the messages carry frame time 0, so they take effect from the start of
                    // the block and in the order of the command line.
                    lv2_atom_forge_frame_time (&forge, 0);
                    lv2_atom_forge_object (&forge, &object, 0, patchSet);
                    lv2_atom_forge_key (&forge, patchProperty);
                    lv2_atom_forge_urid (&forge, set.property);
                    lv2_atom_forge_key (&forge, patchValue);
                    if (set.type == atomDouble)
                        lv2_atom_forge_double (&forge, set.value);
                    else if (set.type == atomInt)
                        lv2_atom_forge_int (&forge, (int32_t) std::lround (set.value));
                    else if (set.type == atomLong)
                        lv2_atom_forge_long (&forge, (int64_t) std::llround (set.value));
                    else if (set.type == atomBool)
                        lv2_atom_forge_bool (&forge, set.value != 0.0);
                    else
                        lv2_atom_forge_float (&forge, (float) set.value);
                    // Frames are closed in the reverse order of opening: the object first, then
                    // the sequence around it.
                    lv2_atom_forge_pop (&forge, &object);
                }
            lv2_atom_forge_pop (&forge, &sequence);
        }
        for (uint32_t i : atomOuts)
        {
            auto& buffer = atomBuffers[i];
            // The size in an atom header leaves out the 8 bytes of the header itself, so a buffer
            // of 65536 bytes is offered as 65528. The plug-in overwrites size and type with its
            // own sequence, which is why both are set again before the next run.
            buffer.sequence()->atom.size = buffer.capacity - (uint32_t) sizeof (LV2_Atom);
            buffer.sequence()->atom.type = atomChunk;
        }
    };

    const size_t frames = input.frames();
    const size_t ins = audioIns.size(), outs = audioOuts.size();
    // One separate buffer per channel, allocated before the clocks start. The extra block of space
    // lies beyond the frames that the timed loop passes to the plug-in.
    std::vector<std::vector<float>> inChannels (ins, std::vector<float> (frames + kBlock)),
        outChannels (outs, std::vector<float> (frames + kBlock));
    for (size_t c = 0; c < ins; ++c)
        for (size_t n = 0; n < frames; ++n)
            inChannels[c][n] = input.samples[n * input.channels + (input.channels == 1 ? 0 : c)];
    std::vector<float> silence (kBlock, 0.0f), scratch (kBlock, 0.0f);

    auto runBlock = [&] (const std::vector<float*>& in, const std::vector<float*>& out, uint32_t n, bool withParameters)
    {
        // The audio ports are connected again for every block because their addresses move through
        // the file, and because the preroll and the tail use other buffers. Connecting and
        // resetting the atoms must come before run.
        for (size_t c = 0; c < ins; ++c)
            lilv_instance_connect_port (instance, audioIns[c], in[c]);
        for (size_t c = 0; c < outs; ++c)
            lilv_instance_connect_port (instance, audioOuts[c], out[c]);
        resetAtoms (withParameters);
        lilv_instance_run (instance, n);
    };
    // All inputs share one silent buffer, while the outputs get separate ones so that their tails
    // can be kept apart.
    const std::vector<float*> silentIns (ins, silence.data());
    std::vector<std::vector<float>> scratchOuts (outs, std::vector<float> (kBlock));
    std::vector<float*> scratchOutPtrs;
    for (auto& s : scratchOuts)
        scratchOutPtrs.push_back (s.data());

    // The parameter messages go with the first preroll block, which leaves the remaining blocks
    // for smoothing to settle.
    for (int b = 0; b < prerollBlocks; ++b)
        runBlock (silentIns, scratchOutPtrs, kBlock, b == 0);
    // With --preroll 0 nothing has been sent yet, so the first block of the timed loop has to
    // carry the messages.
    const bool parametersSent = prerollBlocks > 0;
    const float latencyBefore = latencyPort >= 0 ? controlValues[(size_t) latencyPort] : 0.0f;

    // The timed loop: nothing but connecting, the atoms' reset and run.
    std::vector<float*> inPtrs (ins), outPtrs (outs);
    // The CPU clocks are read before the wall clock here and after it at the end, so the wall time
    // does not include reading them. The process clock counts the plug-in's own threads as well,
    // the thread clock just this one.
    const double cpu0 = seconds (CLOCK_PROCESS_CPUTIME_ID), thread0 = seconds (CLOCK_THREAD_CPUTIME_ID);
    const auto wall0 = std::chrono::steady_clock::now();
    for (size_t at = 0; at < frames; at += kBlock)
    {
        // The last block is shorter when the length is not a multiple of 512: a file of 1300
        // frames runs as 512, 512 and 276.
        const uint32_t n = (uint32_t) std::min<size_t> (kBlock, frames - at);
        for (size_t c = 0; c < ins; ++c)
            inPtrs[c] = inChannels[c].data() + at;
        for (size_t c = 0; c < outs; ++c)
            outPtrs[c] = outChannels[c].data() + at;
        runBlock (inPtrs, outPtrs, n, ! parametersSent && at == 0);
    }
    const auto wall1 = std::chrono::steady_clock::now();
    const double cpu1 = seconds (CLOCK_PROCESS_CPUTIME_ID), thread1 = seconds (CLOCK_THREAD_CPUTIME_ID);
    const float latencyAfter = latencyPort >= 0 ? controlValues[(size_t) latencyPort] : 0.0f;
    // The port reports the latency as a float, in frames. It is rounded to the nearest whole
    // frame, and a negative value counts as 0.
    const size_t latency = (size_t) std::max (0.0f, std::round (latencyAfter));

    // Flushed with silence, untimed: the output's tail for --compensate-latency.
    std::vector<std::vector<float>> tail (outs);
    // Whole blocks are run until they cover the latency: 700 frames take two blocks and give a
    // tail of 1024. The samples are copied out after each run because the next one writes to the
    // same scratch buffers.
    if (compensate)
        for (size_t done = 0; done < latency; done += kBlock)
        {
            runBlock (silentIns, scratchOutPtrs, kBlock, false);
            for (size_t c = 0; c < outs; ++c)
                tail[c].insert (tail[c].end(), scratchOuts[c].begin(), scratchOuts[c].end());
        }

    if (printState)
    {
        const auto* stateInterface = static_cast<const LV2_State_Interface*> (
            lilv_instance_get_extension_data (instance, LV2_STATE__interface));
        // Saves after the audio has run, while the instance is still alive, so what is printed is
        // the state after processing. The printer is the handle that printProperty receives.
        StorePrinter printer { &urids, atomString };
        stateInterface->save (lilv_instance_get_handle (instance), printProperty, &printer,
                              LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features);
    }

    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);

    Wav output;
    output.rate = input.rate;
    output.channels = (uint32_t) outs;
    // The output has as many frames as the input, with or without compensation.
    output.samples.resize (frames * outs);
    const size_t shift = compensate ? latency : 0;
    for (size_t c = 0; c < outs; ++c)
        for (size_t n = 0; n < frames; ++n)
        {
            // Skips the latency at the front and continues in the tail. With 1000 frames and a
            // latency of 64, output frame 0 comes from 64, frame 936 from tail frame 0 and frame
            // 999 from tail frame 63. Without compensation the shift is 0 and the empty tail is
            // not touched.
            const size_t from = n + shift;
            output.samples[n * outs + c] = from < frames ? outChannels[c][from] : tail[c][from - frames];
        }
    writeWav (positional[2], output);

    const double wall = std::chrono::duration<double> (wall1 - wall0).count(), cpu = cpu1 - cpu0,
                 thread = thread1 - thread0, audioSeconds = (double) frames / input.rate;
    // A changed latency matters because the alignment above uses the final value for the whole
    // file.
    if (latencyBefore != latencyAfter)
        std::fprintf (stderr, "lv2-measure: warning: the latency changed during the file, %g -> %g\n", latencyBefore,
                      latencyAfter);
    // One line of key=value pairs on stdout, while warnings go to stderr. The real-time factor
    // divides the length of the audio by the process CPU time: 60 seconds handled in 1.5 give
    // 40.00. It is 0 if the clock shows no time spent.
    std::printf ("plugin=%s frames=%zu rate=%u block=%u preroll=%d latency=%zu compensated=%d parameters=%zu "
                 "audio_s=%.6f wall_s=%.6f cpu_s=%.6f thread_cpu_s=%.6f rtf=%.2f\n",
                 pluginUri.c_str(), frames, input.rate, kBlock, prerollBlocks, latency, compensate ? 1 : 0,
                 parameterSets.size(), audioSeconds, wall, cpu, thread, cpu > 0 ? audioSeconds / cpu : 0.0);

    // The nodes were made from the world, so they are freed before it.
    lilv_node_free (audioClass);
    lilv_node_free (controlClass);
    lilv_node_free (atomClass);
    lilv_node_free (inputClass);
    lilv_node_free (outputClass);
    lilv_node_free (minimumSize);
    lilv_node_free (controlDesignation);
    lilv_node_free (latencyDesignation);
    lilv_node_free (reportsLatency);
    lilv_node_free (designationPredicate);
    lilv_node_free (connectionOptional);
    lilv_node_free (uriNode);
    lilv_world_free (world);
    return 0;
}
