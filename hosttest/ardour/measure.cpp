// measure A.wav HZ [B.wav]: the audible aliasing of A's first channel over one second from
// 0.5 s, and A's sample peak; with B, the shift (within three samples either way) at which A
// differs least from B, and their difference without a shift, relative to B.
#include "tests/AudibleAliasing.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <vector>
// Samples are interleaved, frame by frame. Zero channels means that no format chunk was read,
// which is how main recognises an unusable file.
struct Wav
{
    int rate = 0, channels = 0;
    std::vector<float> data;
};
// Loads the whole file and walks its chunks up to the data chunk, so the format chunk has to come
// first. A file that cannot be opened gives no bytes, and the loop never runs.
Wav readWav (const char* path)
{
    std::ifstream f (path, std::ios::binary);
    std::vector<char> b ((std::istreambuf_iterator<char> (f)), {});
    Wav w;
    // Skips "RIFF", the file size and "WAVE", four bytes each.
    size_t p = 12;
    int bits = 0, fmt = 0;
    while (p + 8 <= b.size())
    {
        std::string id (b.data() + p, 4);
        uint32_t size;
        std::memcpy (&size, b.data() + p + 4, 4);
        if (id == "fmt ")
        {
            uint16_t f16, ch;
            uint32_t r;
            uint16_t bps;
            std::memcpy (&f16, b.data() + p + 8, 2);
            std::memcpy (&ch, b.data() + p + 10, 2);
            std::memcpy (&r, b.data() + p + 12, 4);
            // The fields follow the 8-byte chunk header; the bit depth is 14 bytes into the format
            // chunk, hence 22.
            std::memcpy (&bps, b.data() + p + 22, 2);
            fmt = f16;
            w.channels = ch;
            w.rate = (int) r;
            bits = bps;
        }
        if (id == "data")
        {
            size_t n = size / 4;
            w.data.resize (n);
            if (bits == 32 && (fmt == 3 || fmt == 0xFFFE))
                std::memcpy (w.data.data(), b.data() + p + 8, n * 4);
            break;
        }
        // Chunks are padded to an even length: one of 5 bytes takes 8 + 5 + 1 = 14.
        p += 8 + size + (size & 1);
    }
    return w;
}
// Exits with 2 when arguments are missing and with 1 when a file cannot be used.
int main (int argc, char** argv)
{
    if (argc < 3)
        return 2;
    auto a = readWav (argv[1]);
    int hz = std::atoi (argv[2]);
    // The channel test guards the division. At 48000 Hz this asks for 72000 frames: the measured
    // second starts at frame 24000.
    if (a.channels == 0 || a.data.size() / (size_t) a.channels < (size_t) a.rate * 3 / 2)
    {
        printf ("%s: no audio, or less than 1.5 s\n", argv[1]);
        return 1;
    }
    const size_t frames = a.data.size() / (size_t) a.channels;
    std::vector<float> left (frames);
    float peak = 0;
    for (size_t i = 0; i < frames; ++i)
    {
        left[i] = a.data[i * a.channels];
        for (int c = 0; c < a.channels; ++c)
            peak = std::max (peak, std::fabs (a.data[i * a.channels + c]));
    }
    printf ("%s: %d Hz, %zu frames, sample peak %.3f dBFS, aliasing %.1f dB\n", argv[1], a.rate, frames,
            20 * std::log10 (peak), reference::audibleAliasingDb (left.data() + a.rate / 2, a.rate, hz));
    if (argc > 3)
    {
        auto b = readWav (argv[3]);
        if (b.channels == 0)
            return 1;
        const size_t fb = b.data.size() / (size_t) b.channels;
        int bestLag = 0;
        double best = 1e300, at0 = 0;
        for (int lag = -3; lag <= 3; ++lag)
        {
            double diff = 0, ref = 0;
            // Leaving out 1000 frames at both ends keeps i + lag inside A for every lag.
            for (size_t i = 1000; i + 1000 < std::min (frames, fb); ++i)
            {
                double d = a.data[(i + lag) * a.channels] - b.data[i * b.channels];
                diff += d * d;
                ref += (double) b.data[i * b.channels] * b.data[i * b.channels];
            }
            // Energy of the difference over that of B, so a millionth reads as -60 dB; the small
            // term gives identical signals -300 dB instead of minus infinity.
            const double db = 10 * std::log10 (diff / ref + 1e-30);
            if (db < best)
            {
                best = db;
                bestLag = lag;
            }
            if (lag == 0)
                at0 = db;
        }
        const double diff = at0;
        printf ("  against %s: closest at lag %d, difference at lag 0 %.1f dB\n", argv[3], bestLag, diff);
    }
}
