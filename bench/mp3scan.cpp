// Times the frame scan of an MP3 file (the buffered scan that opening a source runs) and a
// whole MP3 controller open without predecode; with TABLE_OUT, writes the frame table of the
// scan there (one offset a line), so that tables can be compared across builds.
// Usage: bench_mp3scan FILE [RUNS [TABLE_OUT]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "base/StringConversions.h"
#include "kernel/mp3/CMP3Info.h"
#include "kernel/mp3/Mp3Controller.h"

namespace
{
double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s FILE [RUNS]\n", argv[0]);
        return 2;
    }
    const std::wstring path = UTF82WSTR(argv[1]);
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    std::vector<double> scan, open;
    int frames = 0;
    CMP3Info info;  // one scanner for all runs, as a controller keeps its own
    for (int i = 0; i < runs; ++i)
    {
        const auto t0 = std::chrono::steady_clock::now();
        if (!info.Open(path, 0, true, nullptr))
        {
            std::fprintf(stderr, "scan failed\n");
            return 1;
        }
        scan.push_back(Seconds(std::chrono::steady_clock::now() - t0));
        frames = info.GetFramesCount();

        Mp3Controller ctrl;
        const auto t1 = std::chrono::steady_clock::now();
        if (!ctrl.OpenFile(path, false, nullptr))
        {
            std::fprintf(stderr, "open failed\n");
            return 1;
        }
        open.push_back(Seconds(std::chrono::steady_clock::now() - t1));
    }
    if (argc > 3)
    {
        std::ofstream out(argv[3]);
        for (int n = 0; n < frames; ++n)
            out << info.GetFramePointer(n) << '\n';
        out << "frames " << info.m_nFrames << " rate " << info.m_nBitRate << " vbr " << info.m_bVBR
            << " whole " << info.IsLastFrameWhole() << '\n';
    }
    std::sort(scan.begin(), scan.end());
    std::sort(open.begin(), open.end());
    std::printf("frames %d\n", frames);
    std::printf("scan_best_s %.4f\nscan_median_s %.4f\n", scan.front(), scan[scan.size() / 2]);
    std::printf("open_best_s %.4f\nopen_median_s %.4f\n", open.front(), open[open.size() / 2]);
    return 0;
}
