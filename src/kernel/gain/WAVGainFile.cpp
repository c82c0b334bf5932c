// WAV gain: the file operations around the sample walk (working copy, controller, headroom).
#include "kernel/gain/WAVGain.h"

#include <fstream>

#include "base/FilePaths.h"
#include "base/FileReplacement.h"
#include "base/TempFiles.h"
#include "base/WorkingCopy.h"
#include "kernel/app/SplitApp.h"
#include "kernel/document/CtrlrUse.h"
#include "kernel/gain/GainMessages.h"
#include "kernel/gain/Headroom.h"
#include "kernel/wav/WavParser.h"

bool WAVGain::CalculateFileGain(const std::wstring& path, int& gainDb)
{
    // Starts outside 0..255 so that a controller that is no WavParser fails the range check below.
    std::pair<int, int> mm(-1, -1);
    {
        // The inner scope ends the controller use before the headroom is computed.
        CtrlrUse use(wxGetApp()->GetFileCtrlrManager(), path, nullptr);
        if (!use)
            return false;
        if (WavParser* wav = use.As<WavParser>())
            mm = wav->GetMinMax();
    }
    if (mm.first < 0 || mm.first > 255 || mm.second < 0 || mm.second > 255)
        return false;
    gainDb = WholeHeadroomDb(HeadroomDb(mm.first, mm.second));
    return true;
}

bool WAVGain::Headroom(const std::wstring& path, int& gainDb)
{
    return CalculateFileGain(path, gainDb);
}

// Returns success without touching the file.
std::wstring WAVGain::ApplyTheGain(const std::wstring& /*path*/, Multiplicator* /*multiplicator*/,
                                   IProgress* /*progress*/)
{
    return std::wstring();
}

std::wstring WAVGain::ApplyGain(const std::wstring& path, int startDb, int endDb, IProgress* progress)
{
    if (!PathExists(path))
        return gainmsg::kInvalidParameters;
    // The edit goes to a temporary copy of the whole file; the original stays untouched until
    // ReplaceWithCopy, so every early return leaves it as it was.
    WorkingCopy copy = WorkingCopy::Create(kWorkingCopyTemplate);
    if (copy.Empty())
        return gainmsg::kCreateTempFailed;
    if (!copy.CopyFrom(path))
        return gainmsg::kReplaceFailed;

    std::wstring result;
    {
        std::ifstream source(ToPath(path).string(), std::ios::binary);
        if (!source)
            return gainmsg::kOpenSourceFailed;
        // Opened for reading and writing so the copied bytes are kept, not truncated; the sample
        // walk writes over them in place.
        std::fstream target(ToPath(copy.Path()).string(), std::ios::binary | std::ios::in | std::ios::out);
        if (!target)
            return gainmsg::kOpenTargetFailed;
        CtrlrUse use(wxGetApp()->GetFileCtrlrManager(), path, progress);
        WavParser* wav = use.As<WavParser>();
        if (!wav)
            return gainmsg::kApplyFailed;
        FileInfoStruct info = *wav->GetFileInfo();
        result = ApplyGain(source, info, target, startDb, endDb, progress);
        // Closing flushes the copy; a close that fails turns a success into kWriteFailed.
        target.close();
        if (result.empty() && !target)
            result = gainmsg::kWriteFailed;
        source.close();
    }
    // The streams and the controller use end with the scope, before the copy replaces path.
    if (!result.empty())
        return result;
    return FileReplacement::ReplaceWithCopy(copy.Path(), path) ? std::wstring() : gainmsg::kReplaceFailed;
}
