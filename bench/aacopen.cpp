// Timed runs of AAC opening (whole-file extraction into predecoded data) and of writing a
// range by stream copy. Usage:
//   bench_aacopen open FILE [RUNS]
//   bench_aacopen write FILE OUT START_MS LENGTH_MS [RUNS]
// Prints the best wall-clock time of the runs in seconds, then what was measured.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "base/StringConversions.h"
#include "kernel/platform/AACController.h"

namespace
{
double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int Usage()
{
    std::fprintf(stderr, "usage: bench_aacopen open FILE [RUNS] | write FILE OUT START_MS LENGTH_MS [RUNS]\n");
    return 2;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return Usage();
    const std::string mode = argv[1];
    const std::wstring file = UTF82WSTR(argv[2]);
    if (mode == "open")
    {
        const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
        double best = 1e30;
        unsigned length = 0;
        size_t samples = 0;
        for (int i = 0; i < runs; ++i)
        {
            AACController c;
            const double t0 = Now();
            if (!c.OpenFile(file, true, nullptr))
            {
                std::fprintf(stderr, "open failed\n");
                return 1;
            }
            best = std::min(best, Now() - t0);
            length = c.GetFileInfo()->Length;
            samples = c.GetSamples()->size();
        }
        std::printf("%.3f open Length=%u ms samples=%zu\n", best, length, samples);
        return 0;
    }
    if (mode == "write" && argc >= 6)
    {
        const int start = std::atoi(argv[4]);
        const int length = std::atoi(argv[5]);
        const int runs = argc > 6 ? std::atoi(argv[6]) : 5;
        AACController c;
        if (!c.OpenFile(file, true, nullptr))
        {
            std::fprintf(stderr, "open failed\n");
            return 1;
        }
        FileInfoStruct target;
        target.FilePath = UTF82WSTR(argv[3]);
        std::ostringstream unused;
        double best = 1e30;
        for (int i = 0; i < runs; ++i)
        {
            const double t0 = Now();
            if (!c.SaveFilePart(start, length, unused, target, nullptr))
            {
                std::fprintf(stderr, "write failed\n");
                return 1;
            }
            best = std::min(best, Now() - t0);
        }
        std::printf("%.3f write %d ms from %d ms\n", best, length, start);
        return 0;
    }
    return Usage();
}
