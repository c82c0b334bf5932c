// Times the MP3 global_gain rewrite pass (a constant +3 dB, two steps) over a whole file, the
// kernel's whole +3 dB change of a closed file (open, walk, replace), and the whole fade of a
// written part (5 s in, 5 s out).
// Usage: bench_mp3gain pass FILE SCRATCH_DIR [RUNS] | file FILE SCRATCH_DIR [RUNS] |
//        fade FILE [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>

#include "base/FilePaths.h"
#include "base/Multiplicator.h"
#include "base/StringConversions.h"
#include "kernel/app/SplitApp.h"
#include "kernel/gain/GainModifier.h"
#include "kernel/gain/MP3Gain.h"
#include "kernel/mp3/Mp3Controller.h"

namespace
{
// Seconds from `a` to `b` as a double.
double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// Sorts a copy and takes the element at size/2, so for an even count it is the upper middle value,
// e.g. four times sorted take index 2.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The controller opens FILE once; each run then rereads FILE and rewrites the same output file,
// timing only the gain pass with its stream setup.
int Pass(const std::wstring& file, const std::wstring& scratch, int runs)
{
    Mp3Controller ctrlr;
    if (!ctrlr.OpenFile(file, false, nullptr))
    {
        std::fprintf(stderr, "cannot open %s\n", WSTR2UTF8(file).c_str());
        return 1;
    }
    Multiplicator m;
    // One fragment from 0 spanning 1 << 30 ms covers the whole file with a constant +3 dB, start
    // and end gain equal.
    m.SetGainForFragment(0, 1 << 30, 3.0, 3.0);
    MP3Gain gain;
    std::vector<double> times;
    for (int r = 0; r < runs; ++r)
    {
        const std::wstring out = scratch + L"/pass-out.mp3";
        auto t0 = std::chrono::steady_clock::now();
        boost::filesystem::ifstream in(ToPath(file), std::ios::binary);
        boost::filesystem::ofstream target(ToPath(out), std::ios::binary | std::ios::trunc);
        // An empty result means success; otherwise it holds the error text printed below.
        std::wstring result = gain.ApplyGain(in, &ctrlr, target, &m, nullptr);
        // The output is closed before the end time so flushing is included in the measurement.
        target.close();
        auto t1 = std::chrono::steady_clock::now();
        if (!result.empty())
        {
            std::fprintf(stderr, "pass failed: %s\n", WSTR2UTF8(result).c_str());
            return 1;
        }
        times.push_back(Seconds(t0, t1));
    }
    std::printf("quorvel pass: %.3f s (median of %d; frames %d)\n", Median(times), runs,
                ctrlr.GetInformer()->GetFramesCount());
    return 0;
}

int FileGain(const std::wstring& file, const std::wstring& scratch, int runs)
{
    const std::wstring copy = scratch + L"/file-gain.mp3";
    std::vector<double> times;
    // The controller's predecode counter is read before and after, so the difference printed is
    // the number of predecodes these runs caused.
    const int predecodes = Mp3Controller::PredecodeRuns();
    for (int r = 0; r < runs; ++r)
    {
        // Each run starts from a fresh copy of FILE, and the copy itself is outside the timed
        // span.
        boost::filesystem::copy_file(ToPath(file), ToPath(copy),
                                     boost::filesystem::copy_options::overwrite_existing);
        auto t0 = std::chrono::steady_clock::now();
        // An empty result from Normalize means success.
        const std::wstring result = MP3Gain().Normalize(copy, 3, false, nullptr);
        auto t1 = std::chrono::steady_clock::now();
        if (!result.empty())
        {
            std::fprintf(stderr, "gain failed: %s\n", WSTR2UTF8(result).c_str());
            return 1;
        }
        times.push_back(Seconds(t0, t1));
    }
    boost::filesystem::remove(ToPath(copy));
    std::printf("quorvel file +3 dB: %.3f s (median of %d; predecodes %d)\n", Median(times), runs,
                Mp3Controller::PredecodeRuns() - predecodes);
    return 0;
}

int Fade(const std::wstring& file, int runs)
{
    std::vector<double> times;
    for (int r = 0; r < runs; ++r)
    {
        auto t0 = std::chrono::steady_clock::now();
        // Each run applies the 5000 ms fade-in and 5000 ms fade-out through the application's gain
        // modifier, timed as a whole.
        const bool ok = wxGetApp()->GetGainModifier()->ApplyFade(file, 5000, 5000);
        auto t1 = std::chrono::steady_clock::now();
        if (!ok)
        {
            std::fprintf(stderr, "fade failed\n");
            return 1;
        }
        times.push_back(Seconds(t0, t1));
    }
    std::printf("quorvel whole ApplyFade: %.3f s (median of %d)\n", Median(times), runs);
    return 0;
}
}  // namespace

int main(int argc, char** argv)
{
    // "pass" and "file" need FILE and SCRATCH, "fade" only FILE; RUNS defaults to 3, and any other
    // command prints the usage and returns 2.
    if (argc >= 4 && std::string(argv[1]) == "pass")
        return Pass(UTF82WSTR(argv[2]), UTF82WSTR(argv[3]), argc > 4 ? std::atoi(argv[4]) : 3);
    if (argc >= 4 && std::string(argv[1]) == "file")
        return FileGain(UTF82WSTR(argv[2]), UTF82WSTR(argv[3]), argc > 4 ? std::atoi(argv[4]) : 3);
    if (argc >= 3 && std::string(argv[1]) == "fade")
        return Fade(UTF82WSTR(argv[2]), argc > 3 ? std::atoi(argv[3]) : 3);
    std::fprintf(stderr, "usage: %s pass FILE SCRATCH [RUNS] | file FILE SCRATCH [RUNS] | fade FILE [RUNS]\n", argv[0]);
    return 2;
}
