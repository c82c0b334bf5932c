// WAV gain: the file operations around the sample walk (working copy, controller, headroom).
#include "kernel/gain/WAVGain.h"

#include <fstream>

#include <boost/filesystem/operations.hpp>

#include "base/FilePaths.h"
#include "base/TempFiles.h"
#include "kernel/app/FileCtrlrManager.h"
#include "kernel/app/SplitApp.h"
#include "kernel/gain/GainMessages.h"
#include "kernel/gain/Headroom.h"
#include "kernel/wav/WavParser.h"

bool WAVGain::CalculateFileGain(const std::wstring& path, int& gainDb)
{
    FileCtrlrManager* manager = wxGetApp()->GetFileCtrlrManager();
    IFormatController* ctrlr = manager->CreateFileCtrlr(path, nullptr);
    if (!ctrlr)
        return false;
    WavParser* wav = dynamic_cast<WavParser*>(ctrlr);
    std::pair<int, int> mm = wav ? wav->GetMinMax() : std::make_pair(-1, -1);
    manager->CloseFileCtrlr(ctrlr);
    if (mm.first < 0 || mm.first > 255 || mm.second < 0 || mm.second > 255)
        return false;
    gainDb = WholeHeadroomDb(HeadroomDb(mm.first, mm.second));
    return true;
}

std::wstring WAVGain::Normalize(const std::wstring& path, int gainDb, bool autoGain, IProgress* progress)
{
    if (autoGain && !CalculateFileGain(path, gainDb))
        return gainmsg::kInvalidGainValue;
    if (gainDb == 0)
        return std::wstring();
    return ApplyGain(path, gainDb, gainDb, progress);
}

std::wstring WAVGain::FadeIn(const std::wstring& path, IProgress* progress)
{
    return ApplyGain(path, 0, -40, progress);
}

std::wstring WAVGain::FadeOut(const std::wstring& path, IProgress* progress)
{
    return ApplyGain(path, -40, 0, progress);
}

std::wstring WAVGain::ApplyTheGain(const std::wstring& /*path*/, Multiplicator* /*multiplicator*/,
                                   IProgress* /*progress*/)
{
    return std::wstring();
}

std::wstring WAVGain::ApplyGain(const std::wstring& path, int startDb, int endDb, IProgress* progress)
{
    if (!PathExists(path))
        return gainmsg::kInvalidParameters;
    boost::system::error_code ec;
    std::wstring copy = CreateTempFile(kWorkingCopyTemplate);
    if (copy.empty())
        return gainmsg::kCreateTempFailed;
    boost::filesystem::copy_file(ToPath(path), ToPath(copy),
                                 boost::filesystem::copy_option::overwrite_if_exists, ec);
    if (ec)
    {
        RemoveFileQuietly(copy);
        return gainmsg::kReplaceFailed;
    }

    std::wstring result;
    {
        std::ifstream source(ToPath(path).string(), std::ios::binary);
        if (!source)
        {
            RemoveFileQuietly(copy);
            return gainmsg::kOpenSourceFailed;
        }
        std::fstream target(ToPath(copy).string(), std::ios::binary | std::ios::in | std::ios::out);
        if (!target)
        {
            RemoveFileQuietly(copy);
            return gainmsg::kOpenTargetFailed;
        }
        FileCtrlrManager* manager = wxGetApp()->GetFileCtrlrManager();
        IFormatController* ctrlr = manager->CreateFileCtrlr(path, progress);
        WavParser* wav = dynamic_cast<WavParser*>(ctrlr);
        if (!wav)
        {
            manager->CloseFileCtrlr(ctrlr);
            RemoveFileQuietly(copy);
            return gainmsg::kApplyFailed;
        }
        FileInfoStruct info = *wav->GetFileInfo();
        result = ApplyGain(source, info, target, startDb, endDb, progress);
        target.close();
        if (result.empty() && !target)
            result = gainmsg::kWriteFailed;
        source.close();
        manager->CloseFileCtrlr(ctrlr);
    }
    if (!result.empty())
    {
        RemoveFileQuietly(copy);
        return result;
    }
    bool replaced = ReplaceFileWithCopy(copy, path);
    RemoveFileQuietly(copy);
    return replaced ? std::wstring() : gainmsg::kReplaceFailed;
}
