#pragma once

#include <cstring>
#include <vector>

// The benchmarks' arguments with random interleaving on unless the command line says otherwise:
// the cases of a run take turns in random order, so that a machine's slow minutes fall on every
// case alike instead of on whichever ran then, and ratios within a run can be compared.
inline std::vector<char*> withRandomInterleaving (int argc, char** argv)
{
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args (argv, argv + argc);
    bool given = false;
    for (int i = 1; i < argc; ++i)
        given = given || std::strncmp (argv[i], "--benchmark_enable_random_interleaving", 38) == 0;
    if (! given)
        args.insert (args.begin() + 1, interleave);
    args.push_back (nullptr);
    return args;
}
