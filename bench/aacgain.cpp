// Benchmark: the AAC gain change of a long file (analysis of the access units it changes,
// the patched working copy, the replacement of the file), timed over a few runs: 10 s fades
// at both ends, or with "constant" -3 dB over the whole file (every unit walked).
// Usage: bench_aacgain FILE.m4a [RUNS] [fades|constant]   (works on a copy next to FILE)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <boost/filesystem.hpp>

#include "aacgain/aacgain.h"
#include "base/Multiplicator.h"

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s FILE.m4a [RUNS]\n", argv[0]);
        return 2;
    }
    const std::string source = argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const bool constant = argc > 3 && std::string(argv[3]) == "constant";
    const std::string copy = source + ".bench.m4a";
    double best = 1e30;
    for (int r = 0; r < runs; ++r)
    {
        boost::system::error_code ec;
        boost::filesystem::copy_file(source, copy, boost::filesystem::copy_option::overwrite_if_exists, ec);
        if (ec)
        {
            std::fprintf(stderr, "cannot copy %s\n", source.c_str());
            return 1;
        }
        auto t0 = std::chrono::steady_clock::now();
        void* h = nullptr;
        if (aac_open(copy.c_str(), 0, &h) != 0 || !h)
        {
            std::fprintf(stderr, "cannot open %s\n", copy.c_str());
            return 1;
        }
        // A 10 s fade-in and a 10 s fade-out, or a constant gain; the length is what the file holds.
        Multiplicator env;
        const int length = 3600 * 1000;
        env.SetFileDuration(length);
        if (constant)
            env.SetGainForFragment(0, length, -3.0, -3.0);
        else
        {
            env.SetGainForFragment(0, 10000, -40.0, 0.0);
            env.SetGainForFragment(length - 10000, 10000, 0.0, -40.0);
        }
        int rc = aac_modify_gain(h, &env);
        int closed = aac_close(h);
        auto t1 = std::chrono::steady_clock::now();
        if (rc != 0 || closed != 0)
        {
            std::fprintf(stderr, "gain change failed: %d %d\n", rc, closed);
            return 1;
        }
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    boost::filesystem::remove(copy);
    std::printf("%.3f\n", best);
    return 0;
}
