// Benchmark: silence detection on an open document (predecoded data present), repeated runs.
// Usage: bench_silence FILE [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/StringConversions.h"
#include "kernel/app/SplitApp.h"
#include "kernel/document/AudioFile.h"
#include "kernel/silence/SilenceProcessor.h"

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s FILE [RUNS]\n", argv[0]);
        return 2;
    }
    // A count of zero, a negative count or text that is not a number still gives one run, since
    // the loop below takes at least 1; atoi yields 0 for text that is not a number.
    int runs = argc > 2 ? std::atoi(argv[2]) : 20;
    typedef std::chrono::steady_clock Clock;

    Clock::time_point t0 = Clock::now();
    AudioFile* doc = wxGetApp()->OpenFile(UTF82WSTR(argv[1]), nullptr);
    double openMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    // A file that opens but yields no fragments is reported as unopenable too.
    if (!doc || doc->GetFragmentsCount() == 0)
    {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }

    SilenceSettings settings = {-48.0, 1000.0, 300.0};
    std::vector<double> times;
    size_t found = 0;
    for (int i = 0; i < std::max(1, runs); ++i)
    {
        // A fresh list each run, so found holds the count of the last run alone.
        SilenceProcessor::IntervalList intervals;
        Clock::time_point t = Clock::now();
        wxGetApp()->GetSilenceProcessor()->GetSilenceIntervals(doc, settings, intervals);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
        found = intervals.size();
    }
    // After sorting, front() is the best time and index size/2 the median; with 20 runs that is
    // index 10, the upper of the two middle values.
    std::sort(times.begin(), times.end());
    std::printf("open (scan + predecode): %.1f ms\n", openMs);
    std::printf("GetSilenceIntervals: median %.3f ms, best %.3f ms over %d runs, %zu silences\n",
                times[times.size() / 2], times.front(), static_cast<int>(times.size()), found);
    std::printf("median_ms=%.6f\n", times[times.size() / 2]);
    wxGetApp()->CloseFile(doc);
    return 0;
}
