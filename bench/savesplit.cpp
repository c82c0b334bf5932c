// Writes a long MP3 source as one-minute parts with tags through the application object, as
// a split does, and prints the time of the open and of the writing.
// Usage: bench_savesplit SOURCE OUTDIR [PARTS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/SplitFragment.h"
#include "base/StringConversions.h"
#include "kernel/app/SplitApp.h"
#include "kernel/document/AudioFile.h"

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s SOURCE OUTDIR [PARTS]\n", argv[0]);
        return 2;
    }
    const std::wstring source = UTF82WSTR(argv[1]);
    const std::string outDir = argv[2];
    const int parts = argc > 3 ? std::atoi(argv[3]) : 60;
    typedef std::chrono::steady_clock Clock;

    SplitApp* app = wxGetApp();
    Clock::time_point t0 = Clock::now();
    AudioFile* doc = app->OpenFile(source, nullptr);
    if (!doc || doc->GetFragmentsCount() == 0)
    {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    Clock::time_point t1 = Clock::now();
    for (int i = 0; i < parts; ++i)
    {
        SplitFragment part;
        part.Start = i * 60000;
        part.Length = 60000;
        part.Title = L"Part " + std::to_wstring(i + 1);
        part.Performer = L"Bench";
        char name[64];
        std::snprintf(name, sizeof(name), "/part-%02d.mp3", i + 1);
        if (!app->CreateAudioFileFromFragment(doc, part, UTF82WSTR(outDir + name), nullptr))
        {
            std::fprintf(stderr, "part %d failed\n", i + 1);
            return 1;
        }
    }
    Clock::time_point t2 = Clock::now();
    app->CloseFile(doc);
    std::printf("open_ms %.1f\nwrite_ms %.1f\n",
                std::chrono::duration<double, std::milli>(t1 - t0).count(),
                std::chrono::duration<double, std::milli>(t2 - t1).count());
    return 0;
}
