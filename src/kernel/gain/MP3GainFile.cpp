// Lossless gain change of MP3 files: the file wrapper and its working copy.
#include "kernel/gain/MP3Gain.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>

#include "base/FilePaths.h"
#include "base/FileReplacement.h"
#include "base/Multiplicator.h"
#include "base/TempFiles.h"
#include "kernel/app/FileCtrlrManager.h"
#include "kernel/app/SplitApp.h"
#include "kernel/document/CtrlrUse.h"
#include "kernel/gain/GainMessages.h"
#include "kernel/gain/MP3GainFrames.h"
#include "kernel/mp3/Mp3Controller.h"

namespace fs = boost::filesystem;

namespace
{
// Bytes of a flushed working copy handed to the disk at a time while it is written.
const int64_t kWritebackChunk = 8 << 20;
}  // namespace

/// What the wrapper runs between opening and closing: the envelope or the ramp.
struct MP3Gain::Walk
{
    Multiplicator* Envelope;
    int StartDb;
    int EndDb;
};

std::wstring MP3Gain::Run(const std::wstring& path, const Walk& walk, IProgress* progress)
{
    // Beside the file, so that the complete copy can take its place by a rename; a file the
    // user may not write is refused before any work.
    FileReplacement working(path);
    if (!working.Writable())
        return working.Refused() ? gainmsg::kReplaceFailed : gainmsg::kCreateTempFailed;

    fs::ifstream source(ToPath(path), std::ios::in | std::ios::binary);
    if (!source.is_open())
        return gainmsg::kOpenSourceFailed;
    // The new copy is empty: opened without truncation, which on ext4 would start writing it
    // back at its close.
    fs::ofstream target(ToPath(working.WritePath()), std::ios::in | std::ios::out | std::ios::binary);
    if (!target.is_open())
        return gainmsg::kOpenTargetFailed;

    std::wstring result;
    {
        // The manager hands out the controller already open for the path, or opens one for
        // its frame table only (the walk reads no decoded sample); either way this walk
        // holds one use of it and gives it back.
        FileCtrlrManager* manager = wxGetApp()->GetFileCtrlrManager();
        CtrlrUse use(manager, manager->CreateScanCtrlr(path, progress));
        Mp3Controller* mp3 = use.As<Mp3Controller>();
        // A walk over no frame would report a change it never made.
        if (mp3 == nullptr || !manager->IsCurrent(mp3) || FrameTable(mp3).empty())
            return gainmsg::kApplyFailed;
        // A copy that is to be flushed goes to disk while it is written, so that the flush
        // before the rename waits for little more than the last blocks.
        const int writeback = m_bWorkingFiles ? -1 : ::open(ToPath(working.WritePath()).c_str(), O_WRONLY | O_CLOEXEC);
        int64_t started = 0;
        auto written = [&](int64_t bytes) {
            target.flush();
            StartWriteback(writeback, &started, bytes, kWritebackChunk);
        };
        result = walk.Envelope != nullptr
                     ? ApplyGain(source, mp3, target, walk.Envelope, progress, written)
                     : ApplyGain(source, mp3, target, walk.StartDb, walk.EndDb, progress, written);
        if (writeback >= 0)
            ::close(writeback);
        target.close();
        if (result.empty() && target.fail())
            result = gainmsg::kWriteFailed;
        source.close();
    }

    if (result.empty())
    {
        // The copy must hold every byte of the file before it may take its place.
        const int64_t a = FileSizeOf(path);
        const int64_t b = FileSizeOf(working.WritePath());
        if (a < 0 || a != b || !working.Commit(!m_bWorkingFiles))
            result = gainmsg::kReplaceFailed;
    }
    return result;
}

std::wstring MP3Gain::ApplyTheGain(const std::wstring& path, Multiplicator* multiplicator,
                                   IProgress* progress)
{
    if (multiplicator == nullptr || !PathExists(path))
        return gainmsg::kInvalidParameters;
    return Run(path, Walk{multiplicator, 0, 0}, progress);
}

std::wstring MP3Gain::ApplyGain(const std::wstring& path, int startDb, int endDb, IProgress* progress)
{
    if (!PathExists(path))
        return gainmsg::kInvalidParameters;
    if (startDb == 0 && endDb == 0)
        return std::wstring();
    return Run(path, Walk{nullptr, startDb, endDb}, progress);
}

bool MP3Gain::Headroom(const std::wstring& path, int& gainDb)
{
    return CalculateFileGain(path, gainDb);
}
