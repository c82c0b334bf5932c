// Timed runs of AAC opening (whole-file extraction into predecoded data) and of writing a
// range by stream copy. Usage:
//   bench_aacopen open FILE [RUNS]
//   bench_aacopen write FILE OUT START_MS LENGTH_MS [RUNS]
//   bench_aacopen compare FILE
// Prints the best wall-clock time of the runs in seconds, then what was measured; "compare"
// prints how the predecoded data of several decoders differs from one decoder's, and whether
// the silences found in both are the same.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "base/StringConversions.h"
#include "base/SilenceSettings.h"
#include "kernel/platform/AACController.h"
#include "kernel/platform/AudioExtractor.h"
#include "kernel/platform/MovieAudioExtraction.h"
#include "kernel/silence/SilenceProcessor.h"

namespace
{
// Returns the steady clock's reading in seconds since its epoch; only differences of two readings
// are meaningful, as in the open and write loops.
double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/// FNV-1a over the predecoded data's levels, to compare two builds' data.
uint64_t Digest(const GraphSampleVector& samples)
{
    // FNV-1a starts from its 64-bit offset basis; each byte is XORed in and the hash then
    // multiplied by the 64-bit FNV prime, so the order of samples and of the five fields matters.
    uint64_t h = UINT64_C(14695981039346656037);
    for (const GraphSample& s : samples)
        for (uint8_t b : {s.Min, s.Max, s.Reserved1, s.Reserved2, s.Reserved3})
            h = (h ^ b) * UINT64_C(1099511628211);
    return h;
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: bench_aacopen open FILE [RUNS] | write FILE OUT START_MS LENGTH_MS [RUNS] | compare FILE\n");
    return 2;
}

// Opens the file twice: once with a single decoder in run-units extraction, once with the
// extractor's defaults, whose decoder count is printed from `split`.
int Compare(const std::wstring& file)
{
    AudioExtractor one, split;
    if (!one.EtractAudioFromFile(file, 1, MovieAudioExtraction::kRunUnits) || !split.EtractAudioFromFile(file))
    {
        std::fprintf(stderr, "open failed\n");
        return 1;
    }
    // Both references stay valid only while `one` and `split` live, which is the whole function.
    const GraphSampleVector& a = *one.GetSamples();
    const GraphSampleVector& b = *split.GetSamples();
    size_t differing = 0;
    int worst = 0;
    // Only the common prefix is compared; a length mismatch shows in the two sizes printed, not in
    // `differing`.
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    {
        differing += a[i] == b[i] ? 0 : 1;
        // `worst` is the largest absolute gap of Min or Max over all compared samples, e.g. Min
        // 120 against 117 gives 3.
        worst = std::max({worst, std::abs(a[i].Min - b[i].Min), std::abs(a[i].Max - b[i].Max)});
    }
    std::printf("decoders %d: samples %zu / %zu, differing %zu, largest difference %d levels\n",
                split.GetDecodeThreads(), b.size(), a.size(), differing, worst);
    // Each of the three settings runs silence detection on both sample sets with the same sample
    // length, and the interval lists must match exactly to print "the same".
    for (const SilenceSettings& settings :
         {SilenceSettings{-60, 500, 200}, SilenceSettings{-40, 500, 200}, SilenceSettings{-30, 300, 100}})
    {
        SilenceProcessor p, q;
        SilenceProcessor::IntervalList x, y;
        p.GetSilenceIntervals(a.data(), a.data() + a.size(), AACController::kSampleLength, settings, x);
        q.GetSilenceIntervals(b.data(), b.data() + b.size(), AACController::kSampleLength, settings, y);
        std::printf("silences at %.0f dB: %zu, %s\n", settings.SilenceLevel, x.size(), x == y ? "the same" : "DIFFERENT");
    }
    return 0;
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
        // With RUNS of 0 or less the loop body never runs, so the line prints 1e30 with zero
        // length, samples and digest.
        const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
        double best = 1e30;
        unsigned length = 0;
        size_t samples = 0;
        uint64_t digest = 0;
        for (int i = 0; i < runs; ++i)
        {
            AACController c;
            const double t0 = Now();
            if (!c.OpenFile(file, true, nullptr))
            {
                std::fprintf(stderr, "open failed\n");
                return 1;
            }
            // The time is taken right after OpenFile, so reading the file info and hashing the
            // samples are outside the measurement.
            best = std::min(best, Now() - t0);
            length = c.GetFileInfo()->Length;
            samples = c.GetSamples()->size();
            // Each run overwrites these values, so the printed digest is the last run's.
            digest = Digest(*c.GetSamples());
        }
        std::printf("%.3f open Length=%u ms samples=%zu digest=%016llx\n", best, length, samples,
                    static_cast<unsigned long long>(digest));
        return 0;
    }
    if (mode == "compare")
        return Compare(file);
    // "write" with fewer than six arguments falls through to the usage message.
    if (mode == "write" && argc >= 6)
    {
        const int start = std::atoi(argv[4]);
        const int length = std::atoi(argv[5]);
        const int runs = argc > 6 ? std::atoi(argv[6]) : 5;
        // The source is opened once, outside the timed loop, so only SaveFilePart is measured.
        AACController c;
        if (!c.OpenFile(file, true, nullptr))
        {
            std::fprintf(stderr, "open failed\n");
            return 1;
        }
        FileInfoStruct target;
        target.FilePath = UTF82WSTR(argv[3]);
        // SaveFilePart needs a stream argument; whatever it writes there is never read.
        std::ostringstream unused;
        double best = 1e30;
        for (int i = 0; i < runs; ++i)
        {
            const double t0 = Now();
            // Every run writes to the same OUT path.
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
