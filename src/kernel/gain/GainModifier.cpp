// The gain modifier: fades of written files and gain effects on a document's selection.
#include "kernel/gain/GainModifier.h"

#include <cmath>
#include <memory>

#include "base/FileInfoStruct.h"
#include "base/FilePaths.h"
#include "base/FileReplacement.h"
#include "base/IFormatController.h"
#include "base/KVFileType.h"
#include "base/Multiplicator.h"
#include "base/SaveSettings.h"
#include "base/TempFiles.h"
#include "base/WorkingCopy.h"
#include "kernel/app/FileCtrlrManager.h"
#include "kernel/app/SplitApp.h"
#include "kernel/document/AudioFile.h"
#include "kernel/document/CtrlrUse.h"
#include "kernel/document/GraphController.h"
#include "kernel/document/UndoManager.h"
#include "kernel/gain/AACGain.h"
#include "kernel/gain/GainMessages.h"
#include "kernel/gain/IGain.h"
#include "kernel/gain/MP3Gain.h"
#include "kernel/gain/WAVGain.h"
#include "kernel/save/AudioSaver.h"

namespace
{
FileCtrlrManager* Controllers() { return wxGetApp()->GetFileCtrlrManager(); }
}  // namespace

IGain* GainModifier::CreateGainForType(int fileType)
{
    switch (fileType)
    {
    case FileTypeMP3:
        return new MP3Gain;
    case FileTypeAAC:
        return new AACGain;
    case FileTypeWAV:
        return new WAVGain;
    default:
        return nullptr;
    }
}

IGain* GainModifier::CreateGain(AudioFile* file)
{
    if (file == nullptr)
        return nullptr;
    return CreateGainForType(file->GetFileInfo()->FileType);
}

bool GainModifier::CreateNormalizedFragment(const std::wstring& path, AudioFragment& out,
                                            IProgress* progress)
{
    return OpenFragment(path, out, progress, false);
}

bool GainModifier::OpenFragment(const std::wstring& path, AudioFragment& out, IProgress* progress,
                                bool scanOnly)
{
    if (!PathExists(path))
        return false;
    IFormatController* ctrlr = scanOnly ? Controllers()->CreateScanCtrlr(path, progress)
                                        : Controllers()->CreateFileCtrlr(path, progress);
    if (ctrlr == nullptr)
        return false;
    out.Ctrlr = ctrlr;
    out.Start = 0;
    out.Length = static_cast<int>(ctrlr->GetFileInfo()->Length);
    return true;
}

bool GainModifier::ApplyFade(const std::wstring& path, int fadeInMs, int fadeOutMs)
{
    if (fadeInMs <= 0 && fadeOutMs <= 0)
        return true;
    if (!PathExists(path))
        return false;
    AudioFragment fragment{nullptr, 0, 0};
    if (!OpenFragment(path, fragment, nullptr, true) || fragment.Ctrlr == nullptr)
        return false;
    // This use measures and types the file; it is held while the processor runs, so that
    // the processor walks the same controller instead of opening the file again.
    CtrlrUse use(Controllers(), fragment.Ctrlr);
    const int L = fragment.Length;
    if (L <= 0)
        return false;
    std::unique_ptr<IGain> gain(CreateGainForType(fragment.Ctrlr->GetFileInfo()->FileType));
    if (!gain)
        return false;
    // The part is the caller's working file, flushed by the caller when it takes its place.
    gain->SetWorkingFiles(true);
    Multiplicator envelope;
    envelope.SetFileDuration(L);
    if (fadeInMs > 0)
        envelope.SetGainForFragment(0, fadeInMs, kFadeFloorDb, 0.0);
    if (fadeOutMs > 0)
        envelope.SetGainForFragment(L - fadeOutMs, fadeOutMs, 0.0, kFadeFloorDb);
    return gain->ApplyTheGain(path, &envelope, nullptr).empty();
}

std::wstring GainModifier::SaveFragment(AudioFile* file, int startMs, int lengthMs, IProgress* progress)
{
    WorkingCopy copy = WorkingCopy::Create(kWorkingCopyTemplate);
    if (copy.Empty() || file == nullptr)
        return std::wstring();
    const SaveSettings settings = SelectionSaveSettings(startMs, lengthMs, copy.Path());
    if (!wxGetApp()->GetAudioSaver()->Save(file, settings, progress))
        return std::wstring();
    return copy.Release();
}

std::wstring GainModifier::ApplyEffect(Effect effect, AudioFile* file, int startMs, int lengthMs,
                                       int gainDb, bool autoGain, IProgress* progress)
{
    if (startMs < 0 || file == nullptr || lengthMs <= 0)
    {
        switch (effect)
        {
        case EffectFadeIn:
            return L"Invalid fragment for fade in.";
        case EffectFadeOut:
            return L"Invalid fragment for fade out.";
        default:
            return L"Invalid fragment for normalize.";
        }
    }
    // The AAC processor changes nothing with these effects, and a document whose fragments
    // come from two AAC files could no longer be written: an AAC document is left as it is,
    // without a copy.
    if (file->GetFileInfo()->FileType == FileTypeAAC)
        return gainmsg::kUnsupportedFormat;
    WorkingCopy copy(SaveFragment(file, startMs, lengthMs, progress));
    if (copy.Empty() || !PathExists(copy.Path()))
        return gainmsg::kSaveFragmentFailed;
    std::unique_ptr<IGain> gain(CreateGain(file));
    if (!gain)
        return gainmsg::kUnsupportedFormat;
    // The copy stays a temporary source of the document.
    gain->SetWorkingFiles(true);
    std::wstring result;
    switch (effect)
    {
    case EffectFadeIn:
        result = gain->FadeIn(copy.Path(), progress);
        break;
    case EffectFadeOut:
        result = gain->FadeOut(copy.Path(), progress);
        break;
    default:
        result = gain->Normalize(copy.Path(), gainDb, autoGain, progress);
        break;
    }
    if (!result.empty())
        return result;
    AudioFragment fragment{nullptr, 0, 0};
    if (!CreateNormalizedFragment(copy.Path(), fragment, progress))
        return effect == EffectNormalize ? gainmsg::kOpenNormalizedFailed
                                         : L"Error occurred during opening processed data.";
    copy.Release();
    // The processed copy is ours: it goes when its controller is closed.
    fragment.Ctrlr->SetTemp(true);
    UndoManager* undo = file->GetUndoManager();
    undo->StartGlueUndo();
    file->RemoveFragment(startMs, lengthMs, true);
    file->InsertFragment(startMs, fragment, true);
    undo->EndGlueUndo();
    return std::wstring();
}

std::wstring GainModifier::FadeIn(AudioFile* file, int startMs, int lengthMs, IProgress* progress)
{
    return ApplyEffect(EffectFadeIn, file, startMs, lengthMs, 0, false, progress);
}

std::wstring GainModifier::FadeOut(AudioFile* file, int startMs, int lengthMs, IProgress* progress)
{
    return ApplyEffect(EffectFadeOut, file, startMs, lengthMs, 0, false, progress);
}

std::wstring GainModifier::Normalize(AudioFile* file, int startMs, int lengthMs, int gainDb,
                                     bool autoGain, IProgress* progress)
{
    return ApplyEffect(EffectNormalize, file, startMs, lengthMs, gainDb, autoGain, progress);
}

std::wstring GainModifier::ApplyTheGain(AudioFile* file, const std::wstring& target, bool keepDocument,
                                        IProgress* progress)
{
    if (file == nullptr)
        return L"Invalid file.";
    // Beside the target (its symlink followed), so that the finished copy can take its place
    // by a rename; a target the user may not write is refused before any work.
    FileReplacement replacement(target);
    if (replacement.Refused())
        return L"Unable to save result.";
    const std::wstring source = file->GetFileInfo()->FilePath;
    if (!replacement.Writable() || !CopyFileContent(source, replacement.WritePath()))
        return gainmsg::kSaveFragmentFailed;
    std::unique_ptr<IGain> gain(CreateGain(file));
    if (!gain)
        return gainmsg::kUnsupportedFormat;
    gain->SetWorkingFiles(true);
    GraphController* graph = file->GetGraphCtrlr();
    Multiplicator* envelope = graph != nullptr ? graph->GetMultiplicator() : nullptr;
    if (envelope == nullptr)
        return L"Invalid file content.";
    std::wstring result = gain->ApplyTheGain(replacement.StagingPath(), envelope, progress);
    if (!result.empty())
        return result;
    // Into the document's own file, the document must read the new file: its controller
    // describes the old one.
    const bool ownFile = SameFile(target, source);
    // The envelope was laid over the document as it was read: under the lock, just before
    // the commit, its sources must still be the files it read (not a version another window
    // or program made since).
    if (!Controllers()->AreCurrent(file->GetAudioFragments()) || !replacement.Commit(true))
        return L"Unable to save result.";
    if (keepDocument && !ownFile)
        return std::wstring();

    AudioFragment fragment{nullptr, 0, 0};
    if (!CreateNormalizedFragment(target, fragment, progress))
        return gainmsg::kOpenNormalizedFailed;
    // One undo step that keeps the old controllers open for the history.
    UndoManager* undo = file->GetUndoManager();
    undo->StartGlueUndo();
    file->AddRemovePasteFragmentUndo(L"Remove");
    file->RemoveAllFragments(false);
    file->InsertFragment(0, fragment, true);
    undo->EndGlueUndo();
    envelope->Clear();
    file->SetModified(false);
    return std::wstring();
}

bool GainModifier::CalculateGain(AudioFile* file, int startMs, int lengthMs, double& gainDb)
{
    if (startMs < 0 || file == nullptr || lengthMs <= 0)
        return false;
    std::unique_ptr<IGain> gain(CreateGain(file));
    if (!gain)
        return false;
    bool measured = false;
    switch (file->GetFileInfo()->FileType)
    {
    case FileTypeMP3:
        measured = MP3Gain::CalculateGain(file, startMs, lengthMs, gainDb);
        break;
    case FileTypeAAC:
        measured = AACGain::CalculateGain(file, startMs, lengthMs, gainDb);
        break;
    case FileTypeWAV:
    {
        // Not measured: the selection is written and removed again.
        WorkingCopy copy(SaveFragment(file, startMs, lengthMs, nullptr));
        break;
    }
    default:
        break;
    }
    gain.reset();
    gainDb = 1.5 * std::floor(gainDb / 1.5 + 0.5);
    return measured;
}
