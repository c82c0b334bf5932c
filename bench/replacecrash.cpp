// One change of a user's file through the kernel, for bench/replace-crash.sh, which kills it
// at random points and then runs it again: a gain change of a file, a crop written over the
// document's own file (as the window's crop does), or a split written over existing parts.
// Usage: bench_replacecrash gain FILE
//        bench_replacecrash crop FILE
//        bench_replacecrash split FILE FOLDER PARTS
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "base/FileReplacement.h"
#include "base/InterruptedCopy.h"
#include "base/Multiplicator.h"
#include "base/SplitFragment.h"
#include "base/StringConversions.h"
#include "kernel/app/SplitApp.h"
#include "kernel/document/AudioFile.h"
#include "kernel/gain/MP3Gain.h"

namespace
{
int Gain(const std::wstring& file)
{
    Multiplicator envelope;
    envelope.SetFileDuration(100000000);
    envelope.SetGainForFragment(0, 100000000, -6.0, -6.0);
    return MP3Gain().ApplyTheGain(file, &envelope, nullptr).empty() ? 0 : 1;
}

int Crop(const std::wstring& file)
{
    SplitApp* app = wxGetApp();
    // As the window's open does: a change of the file that a crash cut short is finished
    // before the file is read.
    FileReplacement::FinishInterrupted(file);
    AudioFile* doc = app->OpenFile(file, nullptr);
    if (doc == nullptr)
        return 1;
    SplitFragment part;
    part.Start = 1000;
    part.Length = static_cast<int>(doc->GetFileInfo()->Length) - 2000;
    // As the window's crop does: the new version is written beside the file under the
    // change's lock, from the document as it was opened (refused when the file changed since).
    FileReplacement replacement(file, L".mp3");
    const bool ok = replacement.Writable() &&
                    app->CreateAudioFileFromFragment(doc, part, replacement.StagingPath(), nullptr) &&
                    app->GetGainModifier()->ApplyFade(replacement.StagingPath(), 3000, 3000) &&
                    replacement.Commit(true);
    app->CloseFile(doc);
    return ok ? 0 : 1;
}

int Split(const std::wstring& file, const std::string& folder, int parts)
{
    SplitApp* app = wxGetApp();
    FileReplacement::FinishInterrupted(file);
    AudioFile* doc = app->OpenFile(file, nullptr);
    if (doc == nullptr || parts <= 0)
        return 1;
    const int length = static_cast<int>(doc->GetFileInfo()->Length) / parts;
    bool ok = true;
    for (int i = 0; ok && i < parts; ++i)
    {
        SplitFragment part;
        part.Start = i * length;
        part.Length = length;
        FileReplacement replacement(UTF82WSTR(folder + "/part-" + std::to_string(i + 1) + ".mp3"), L".mp3");
        ok = replacement.Writable() &&
             app->CreateAudioFileFromFragment(doc, part, replacement.StagingPath(), nullptr) &&
             app->GetGainModifier()->ApplyFade(replacement.StagingPath(), i > 0 ? 2000 : 0,
                                               i + 1 < parts ? 2000 : 0) &&
             replacement.Commit(true);
    }
    app->CloseFile(doc);
    return ok ? 0 : 1;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s gain|crop|split FILE [FOLDER PARTS]\n", argv[0]);
        return 2;
    }
    // QUORVEL_SLOW_COPY=1: each block of a copy in place waits 1 ms (a slow disk), so that a
    // kill after the copy's journal appears lands inside the copy.
    const char* slow = std::getenv("QUORVEL_SLOW_COPY");
    if (slow != nullptr && std::string(slow) == "1")
        InterruptedCopy::SetBlockHook([](int64_t) { ::usleep(1000); });
    // As the program does at its start.
    FileReplacement::FinishInterruptedAtStart();
    wxGetApp()->OnInit();
    const std::string mode = argv[1];
    const std::wstring file = UTF82WSTR(argv[2]);
    if (mode == "gain")
        return Gain(file);
    if (mode == "crop")
        return Crop(file);
    if (mode == "split" && argc > 4)
        return Split(file, argv[3], std::atoi(argv[4]));
    std::fprintf(stderr, "unknown mode %s\n", argv[1]);
    return 2;
}
