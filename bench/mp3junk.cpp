// Times the MP3 controller's open (the format probe, the frame scan and the tags, without
// predecode) of each file given: junk that it refuses, junk before audio, real audio.
// Usage: bench_mp3junk RUNS FILE...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/StringConversions.h"
#include "kernel/mp3/CMP3Info.h"
#include "kernel/mp3/Mp3Controller.h"

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s RUNS FILE...\n", argv[0]);
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    for (int f = 2; f < argc; ++f)
    {
        const std::wstring path = UTF82WSTR(argv[f]);
        std::vector<double> times;
        bool opened = false;
        int frames = 0;
        for (int i = 0; i < runs; ++i)
        {
            Mp3Controller ctrl;
            const auto t0 = std::chrono::steady_clock::now();
            opened = ctrl.OpenFile(path, false, nullptr);
            times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            frames = opened ? ctrl.GetInformer()->m_nFrames : 0;
        }
        std::sort(times.begin(), times.end());
        std::printf("%s %s frames %d best_s %.4f\n", argv[f], opened ? "opened" : "refused", frames,
                    times.front());
    }
    return 0;
}
