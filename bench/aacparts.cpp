// Writes a long AAC source as one-minute parts with tags through the application object, as
// a split without fades does, and prints the time of the open and of the writing; with
// "steps" it also times, over the same parts, each step a part's write takes on its own:
// opening the source as a movie, the movie's write by stream copy, the tags.
// Usage: bench_aacparts SOURCE OUTDIR [PARTS] [steps]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "base/FileInfoStruct.h"
#include "base/FileReplacement.h"
#include "base/SplitFragment.h"
#include "base/StringConversions.h"
#include "base/TempFiles.h"
#include "kernel/app/SplitApp.h"
#include "kernel/document/AudioFile.h"
#include "kernel/platform/AACController.h"
#include "kernel/platform/AACMovie.h"
#include "kernel/platform/MP4Tags.h"

namespace
{
typedef std::chrono::steady_clock Clock;

double MsSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

std::wstring PartPath(const std::string& dir, const char* stem, int i)
{
    char name[64];
    std::snprintf(name, sizeof(name), "/%s-%02d.m4a", stem, i + 1);
    return UTF82WSTR(dir + name);
}

/// Each step of a part's write timed alone over all parts; the files go to OUTDIR/step-*.
bool TimeSteps(AudioFile* doc, const std::string& outDir, int parts)
{
    AACController* ctrl = dynamic_cast<AACController*>(doc->GetAudioFragments().front().Ctrlr);
    if (!ctrl)
        return false;
    const std::wstring source = ctrl->GetFileInfo()->FilePath;
    Clock::time_point t0 = Clock::now();
    for (int i = 0; i < parts; ++i)
    {
        AACMovie movie;
        if (!movie.Open(source))
            return false;
    }
    const double openMs = MsSince(t0);

    std::ostringstream unused;
    t0 = Clock::now();
    for (int i = 0; i < parts; ++i)
    {
        FileInfoStruct target;
        target.FilePath = PartPath(outDir, "step", i);
        if (!ctrl->SaveFilePart(i * 60000, 60000, unused, target, nullptr))
            return false;
    }
    const double writeMs = MsSince(t0);

    t0 = Clock::now();
    for (int i = 0; i < parts; ++i)
    {
        FileInfoStruct tags = *ctrl->GetFileInfo();
        tags.Title = L"Part " + std::to_wstring(i + 1);
        tags.Artist = L"Bench";
        if (!MP4Tags::Write(PartPath(outDir, "step", i), tags))
            return false;
    }
    const double tagsMs = MsSince(t0);
    t0 = Clock::now();
    for (int i = 0; i < parts; ++i)
        if (!FileReplacement::ReplaceWithCopy(PartPath(outDir, "step", i), PartPath(outDir, "copy", i)))
            return false;
    const double copyMs = MsSince(t0);
    std::printf("step_open_source_ms %.1f\nstep_save_file_part_ms %.1f\nstep_tags_ms %.1f\nstep_copy_ms %.1f\n", openMs,
                writeMs, tagsMs, copyMs);
    return true;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s SOURCE OUTDIR [PARTS] [steps]\n", argv[0]);
        return 2;
    }
    const std::wstring source = UTF82WSTR(argv[1]);
    const std::string outDir = argv[2];
    const int parts = argc > 3 ? std::atoi(argv[3]) : 60;
    const bool steps = argc > 4 && std::strcmp(argv[4], "steps") == 0;

    SplitApp* app = wxGetApp();
    Clock::time_point t0 = Clock::now();
    AudioFile* doc = app->OpenFile(source, nullptr);
    if (!doc || doc->GetFragmentsCount() == 0)
    {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    const double openMs = MsSince(t0);
    t0 = Clock::now();
    for (int i = 0; i < parts; ++i)
    {
        SplitFragment part;
        part.Start = i * 60000;
        part.Length = 60000;
        part.Title = L"Part " + std::to_wstring(i + 1);
        part.Performer = L"Bench";
        if (!app->CreateAudioFileFromFragment(doc, part, PartPath(outDir, "part", i), nullptr))
        {
            std::fprintf(stderr, "part %d failed\n", i + 1);
            return 1;
        }
    }
    const double writeMs = MsSince(t0);
    std::printf("open_ms %.1f\nwrite_ms %.1f\n", openMs, writeMs);
    if (steps && !TimeSteps(doc, outDir, parts))
    {
        std::fprintf(stderr, "a step failed\n");
        return 1;
    }
    app->CloseFile(doc);
    return 0;
}
