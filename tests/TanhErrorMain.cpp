// Prints the largest error of the project's tanh, and of the C library's tanhf beside it,
// over every float from 0 to 9.5 (past where tanh rounds to 1), against the double tanh.
#include "UlpError.h"
#include "vt/dsp/Tanh.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
// One worker's running maxima, each with the input that gave it. Workers write only their own, so
// no lock is needed.
struct Worst
{
    double own = 0.0, library = 0.0;
    float ownAt = 0.0f, libraryAt = 0.0f;
};

// Counts through bit patterns: for non-negative floats these rise with the value, so stepping the
// integer by one reaches the next float, denormals included.
void scan (uint32_t first, uint32_t end, uint32_t step, Worst& worst)
{
    for (uint32_t b = first; b < end; b += step)
    {
        float x;
        std::memcpy (&x, &b, sizeof x);
        const double exact = std::tanh ((double) x);
        if (const double e = ulpsFrom (vt::tanhOf (x), exact); e > worst.own)
            worst.own = e, worst.ownAt = x;
        if (const double e = ulpsFrom (::tanhf (x), exact); e > worst.library)
            worst.library = e, worst.libraryAt = x;
    }
}
} // namespace

int main()
{
    const float last = 9.5f;
    uint32_t end;
    // 9.5f has the bits 0x41180000, so the scan's exclusive end is 1092091904.
    std::memcpy (&end, &last, sizeof end);

    const unsigned threads = std::max (1u, std::thread::hardware_concurrency());
    std::vector<Worst> worst (threads);
    std::vector<std::thread> workers;
    // Interleaved shares: with 8 threads, worker 3 takes patterns 3, 11, 19 and so on, so none
    // overlap. std::ref is needed because std::thread copies its arguments.
    for (unsigned n = 0; n < threads; ++n)
        workers.emplace_back (scan, n, end, threads, std::ref (worst[n]));
    // The results may be read only after every join.
    for (auto& w : workers)
        w.join();

    Worst all;
    for (const auto& w : worst)
    {
        if (w.own > all.own)
            all.own = w.own, all.ownAt = w.ownAt;
        if (w.library > all.library)
            all.library = w.library, all.libraryAt = w.libraryAt;
    }
    std::printf ("every float of [0, 9.5]: %u values (the negatives mirror them)\n", end);
    std::printf ("vt::tanhOf  largest error %.3f ulp at %.9g\n", all.own, (double) all.ownAt);
    std::printf ("libm tanhf  largest error %.3f ulp at %.9g\n", all.library, (double) all.libraryAt);
    // Only the project's own error decides the exit code.
    return all.own <= 2.0 ? 0 : 1;
}
