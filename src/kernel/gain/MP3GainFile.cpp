// Lossless gain change of MP3 files: the file wrapper and its working copy.
#include "kernel/gain/MP3Gain.h"

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>

#include "base/FilePaths.h"
#include "base/Multiplicator.h"
#include "base/TempFiles.h"
#include "kernel/app/FileCtrlrManager.h"
#include "kernel/app/SplitApp.h"
#include "kernel/gain/GainMessages.h"
#include "kernel/gain/MP3GainFrames.h"
#include "kernel/mp3/Mp3Controller.h"

namespace fs = boost::filesystem;

/// What the wrapper runs between opening and closing: the envelope or the ramp.
struct MP3Gain::Walk
{
    Multiplicator* Envelope;
    int StartDb;
    int EndDb;
};

std::wstring MP3Gain::Run(const std::wstring& path, const Walk& walk, IProgress* progress)
{
    const std::wstring working = CreateTempFile(kWorkingCopyTemplate);
    if (working.empty())
        return gainmsg::kCreateTempFailed;

    fs::ifstream source(ToPath(path), std::ios::in | std::ios::binary);
    if (!source.is_open())
    {
        RemoveFileQuietly(working);
        return gainmsg::kOpenSourceFailed;
    }
    fs::ofstream target(ToPath(working), std::ios::out | std::ios::binary | std::ios::trunc);
    if (!target.is_open())
    {
        source.close();
        RemoveFileQuietly(working);
        return gainmsg::kOpenTargetFailed;
    }

    // The manager hands out the controller already open for the path, or opens one; either
    // way this call holds one use of it and gives it back.
    FileCtrlrManager* manager = wxGetApp()->GetFileCtrlrManager();
    IFormatController* ctrlr = manager->CreateFileCtrlr(path, progress);
    Mp3Controller* mp3 = dynamic_cast<Mp3Controller*>(ctrlr);
    if (mp3 == nullptr)
    {
        target.close();
        source.close();
        manager->CloseFileCtrlr(ctrlr);
        RemoveFileQuietly(working);
        return gainmsg::kApplyFailed;
    }

    std::wstring result = walk.Envelope != nullptr
                              ? ApplyGain(source, mp3, target, walk.Envelope, progress)
                              : ApplyGain(source, mp3, target, walk.StartDb, walk.EndDb, progress);
    target.close();
    if (result.empty() && target.fail())
        result = gainmsg::kWriteFailed;
    source.close();
    manager->CloseFileCtrlr(mp3);

    if (result.empty())
    {
        // The copy must hold every byte of the file before it may take its place.
        boost::system::error_code ec1, ec2;
        uintmax_t a = fs::file_size(ToPath(path), ec1);
        uintmax_t b = fs::file_size(ToPath(working), ec2);
        if (ec1 || ec2 || a != b || !ReplaceFileWithCopy(working, path))
            result = gainmsg::kReplaceFailed;
    }
    RemoveFileQuietly(working);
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

std::wstring MP3Gain::Normalize(const std::wstring& path, int gainDb, bool autoGain,
                                IProgress* progress)
{
    if (autoGain && !CalculateFileGain(path, gainDb))
        return gainmsg::kInvalidGainValue;
    if (gainDb == 0)
        return std::wstring();
    return ApplyGain(path, gainDb, gainDb, progress);
}

std::wstring MP3Gain::FadeIn(const std::wstring& path, IProgress* progress)
{
    return ApplyGain(path, 0, -40, progress);
}

std::wstring MP3Gain::FadeOut(const std::wstring& path, IProgress* progress)
{
    return ApplyGain(path, -40, 0, progress);
}
