// Times Mp3Controller::OpenFile with predecode (frame scan, tags and the four-thread
// predecode) and measures the peak memory of the first open above the process's resident
// size before it; with DATA_OUT, writes the predecoded data of the last open there (five
// bytes per sample). A FILE ending in ".wav" is opened by the WAV controller instead, so that
// the predecoded data of WAV files can be compared as well. Usage: bench_mp3open FILE [RUNS
// [DATA_OUT]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/StringConversions.h"
#include "kernel/mp3/CMP3Info.h"
#include "kernel/mp3/Mp3Controller.h"
#include "kernel/wav/WavParser.h"

namespace
{
// A field of /proc/self/status in kB ("VmRSS", "VmHWM"), -1 when missing.
long StatusKb(const std::string& field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

bool IsWav(const std::string& path)
{
    return path.size() >= 4 && path.compare(path.size() - 4, 4, ".wav") == 0;
}

// Resets the peak resident size to the present one (Linux 4.0 and later).
bool ResetPeak()
{
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.close();
    return static_cast<bool>(out);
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

    std::vector<double> times;
    long baselineKb = -1;
    long peakKb = -1;
    size_t samples = 0;
    int frames = 0;
    GraphSampleVector data;
    for (int i = 0; i < runs; ++i)
    {
        if (i == 0)
        {
            baselineKb = StatusKb("VmRSS");
            if (!ResetPeak())
                baselineKb = -1;
        }
        const auto t0 = std::chrono::steady_clock::now();
        if (IsWav(argv[1]))
        {
            WavParser controller;
            if (!controller.OpenFile(path, true, nullptr))
            {
                std::fprintf(stderr, "open failed\n");
                return 1;
            }
            times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            if (i == 0)
                peakKb = StatusKb("VmHWM");
            samples = controller.GetSampleData()->size();
            data = *controller.GetSampleData();
            continue;
        }
        {
            Mp3Controller controller;
            if (!controller.OpenFile(path, true, nullptr))
            {
                std::fprintf(stderr, "open failed\n");
                return 1;
            }
            times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            if (i == 0)
                peakKb = StatusKb("VmHWM");
            samples = controller.GetSampleData()->size();
            data = *controller.GetSampleData();
            frames = controller.GetInformer()->GetFramesCount();
        }
    }
    if (argc > 3)
    {
        std::ofstream out(argv[3], std::ios::binary);
        for (const GraphSample& g : data)
        {
            const unsigned char b[5] = {g.Min, g.Max, g.Reserved1, g.Reserved2, g.Reserved3};
            out.write(reinterpret_cast<const char*>(b), 5);
        }
    }
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    std::printf("frames %d\nsamples %zu\n", frames, samples);
    std::printf("open_best_s %.4f\nopen_median_s %.4f\n", sorted.front(), sorted[sorted.size() / 2]);
    if (baselineKb >= 0 && peakKb >= 0)
        std::printf("peak_above_baseline_mb %.1f\n", (peakKb - baselineKb) / 1024.0);
    return 0;
}
