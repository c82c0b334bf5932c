// The application object: opening and closing documents, writing parts, joining, and copy,
// paste and insert through the clipboard.
#include "kernel/app/SplitApp.h"

#include <cwchar>
#include <cwctype>
#include <fstream>

#include "base/FilePaths.h"
#include "base/FileReplacement.h"
#include "base/IFormatController.h"
#include "base/KernelGuard.h"
#include "base/SaveSettings.h"
#include "base/TempFiles.h"
#include "base/WorkingCopy.h"
#include "kernel/document/AudioFile.h"
#include "kernel/document/CtrlrUse.h"

namespace
{
const wchar_t kPasteFailed[] = L"Unable to paste data from the clipboard.";
const wchar_t kInsertInvalid[] = L"Unable to insert fragmnent to the file. Invalid parameters.";
const wchar_t kMp3ToWav[] = L"Unable to paste MP3 data to WAV file.";
const wchar_t kWavToMp3[] = L"Unable to paste WAV data to MP3 file.";
const wchar_t kMpegMismatch[] = L"Unable to paste MPEG %ls Layer %d data to MPEG %ls Layer %d file.";

// Built during static initialisation, before main; destroyed at exit.
SplitApp* const s_pKVApp = wxGetApp();

/// The settings of a part or a join: straight into the document's path, with tags, not
/// reopened, the sources left open.
SaveSettings StraightSave()
{
    SaveSettings settings;
    settings.UseTempFile = false;
    settings.WriteTags = true;
    settings.ReOpen = false;
    settings.CloseCtrlrs = false;
    return settings;
}
}  // namespace

SplitApp* wxGetApp()
{
    KernelGuard::Check("wxGetApp");
    static SplitApp KVApp;
    return &KVApp;
}

SplitApp::SplitApp() {}

SplitApp::~SplitApp() {}

bool SplitApp::OnInit()
{
    // Makes this run's temporary folder, which clears those of runs that are gone.
    TempFolder();
    return true;
}

bool SplitApp::HasChangedSource(AudioFile* file) const
{
    return file != nullptr && !m_FileCtrlrManager.AreCurrent(file->GetAudioFragments());
}

void SplitApp::SetPreferences(const Preferences& preferences)
{
    m_Preferences = preferences;
}

KVFileType SplitApp::DetectFileTypeByExt(const std::wstring& path)
{
    std::wstring ext = FileCtrlrManager::GetExtension(path);
    for (wchar_t& c : ext)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    if (ext == L".cue")
        return FileTypeCUE;
    return FileCtrlrManager::DetectFileTypeByExt(path);
}

AudioFile* SplitApp::OpenFile(const std::wstring& path, IProgress* progress)
{
    const bool wasOpen = m_AudioFileManager.GetAudioFileByPath(path) != nullptr;
    AudioFile* file = m_AudioFileManager.CreateAudioFile(path);
    if (path.empty())
        return file;
    CtrlrUse ctrlr(&m_FileCtrlrManager, path, progress);
    if (!ctrlr)
    {
        // The caller reports the failure; a document made for it would only linger.
        if (!wasOpen)
            m_AudioFileManager.CloseAudioFile(file);
        return nullptr;
    }
    const bool held = file->UsesCtrlr(ctrlr.Get());
    file->InsertFragment(0, ctrlr.Get(), 0, static_cast<int>(ctrlr.Get()->GetFileInfo()->Length),
                         false);
    // The document holds one use per controller: the guard gives back the one it does not need.
    if (!held && file->UsesCtrlr(ctrlr.Get()))
        ctrlr.Release();
    std::wstring name = FromPath(ToPath(path).filename());
    if (!name.empty())
        file->SetFileName(name);
    return file;
}

void SplitApp::CloseFile(AudioFile* file)
{
    if (file)
        m_AudioFileManager.CloseAudioFile(file);
}

bool SplitApp::IsPathInUse(const std::wstring& path,
                           const std::vector<AudioFragment>& fragments) const
{
    if (m_AudioFileManager.FindAudioFileOfFile(path))
        return true;
    for (const AudioFragment& f : fragments)
    {
        const FileInfoStruct* info = f.Ctrlr ? f.Ctrlr->GetFileInfo() : nullptr;
        if (info && SameFile(info->FilePath, path))
            return true;
    }
    return m_FileCtrlrManager.FindCtrlrOfFile(path) != nullptr;
}

bool SplitApp::CreateAudioFileFromFragment(AudioFile* source, const SplitFragment& part,
                                           const std::wstring& path, IProgress* progress)
{
    if (!source)
        return false;
    const std::vector<AudioFragment> fragments =
        source->GetFragmentsOfSelection(part.Start, part.Length);
    if (!path.empty() && IsPathInUse(path, fragments))
        return false;
    if (!m_FileCtrlrManager.AreCurrent(fragments))
        return false;
    bool hasAudio = false;
    for (const AudioFragment& f : fragments)
        hasAudio = hasAudio || (f.Ctrlr && f.Length > 0);
    // A part too short to hold one whole MP3 frame holds no audio either.
    if (!hasAudio || !AudioSaver::HoldsAFrame(fragments))
        return false;

    // The output file is removed unless the part is written into it.
    WorkingCopy output;
    if (path.empty())
        output = WorkingCopy::Create(L"KVSP%%%%%%%%.tmp");
    else if (std::ofstream(ToPath(FileReplacement::WritePathOf(path)).string(),
                           std::ios::out | std::ios::binary | std::ios::trunc)
                 .is_open())
        output = WorkingCopy(path);  // a file that cannot be opened is left alone
    if (output.Empty())
        return false;

    AudioFile* written = m_AudioFileManager.CreateAudioFile(output.Path());
    for (const AudioFragment& f : fragments)
        written->AddFragment(f.Ctrlr, f.Start, f.Length, false);
    written->SetTags(*source->GetFileInfo());
    written->SetTagsFromFragment(part);
    const bool saved = m_AudioSaver.Save(written, StraightSave(), progress);
    // The sources belong to the source document: leave their controllers open.
    written->RemoveAllFragments(false);
    m_AudioFileManager.CloseAudioFile(written);
    if (saved)
        output.Release();
    return saved;
}

bool SplitApp::SaveFile(AudioFile* file, IProgress* progress)
{
    if (!file)
        return false;
    return m_AudioSaver.Save(file, SaveSettings(), progress);
}

bool SplitApp::JoinAudioFiles(const std::list<AudioFile*>& files, const std::wstring& path,
                              IProgress* progress)
{
    if (files.empty() || path.empty())
        return false;
    std::vector<AudioFragment> joined;
    for (AudioFile* file : files)
    {
        if (!file)
            continue;
        for (const AudioFragment& f : file->GetAudioFragments())
        {
            if (f.Ctrlr && f.Start >= 0 && f.Length > 0)
                joined.push_back(f);
        }
    }
    if (IsPathInUse(path, joined) || joined.empty() || !AudioSaver::HoldsAFrame(joined) ||
        !m_FileCtrlrManager.AreCurrent(joined))
        return false;

    // A failed join leaves no file at `path`.
    WorkingCopy output(path);
    AudioFile* result = m_AudioFileManager.CreateAudioFile(path);
    for (const AudioFragment& f : joined)
        result->AddFragment(f.Ctrlr, f.Start, f.Length, false);
    result->SetFilePath(path);
    const bool saved = m_AudioSaver.Save(result, StraightSave(), progress);
    result->RemoveAllFragments(false);
    m_AudioFileManager.CloseAudioFile(result);
    if (saved)
        output.Release();
    return saved;
}

bool SplitApp::CopyFragment(AudioFile* file, int start, int length)
{
    if (!file)
        return false;
    const int documentLength = static_cast<int>(file->GetFileInfo()->Length);
    if (start < 0 || start > documentLength || length < 0)
        return false;
    if (length == 0 || start == documentLength)
        return true;
    WorkingCopy clip = WorkingCopy::Create(L"KVC%%%%%%%%.tmp");
    if (clip.Empty())
        return false;
    const SaveSettings settings = SelectionSaveSettings(start, length, clip.Path());
    if (!m_AudioSaver.Save(file, settings, nullptr))
        return false;
    m_ClipBoard.Push(clip.Release());
    return true;
}

std::wstring SplitApp::CheckFormats(const FileInfoStruct& clip, const FileInfoStruct& file)
{
    if (clip.FileType != file.FileType)
        return clip.FileType == FileTypeMP3 ? kMp3ToWav : kWavToMp3;
    if (clip.FileType == FileTypeMP3 &&
        (clip.MPEGVersionNum != file.MPEGVersionNum || clip.MPEGLayer != file.MPEGLayer))
    {
        std::vector<wchar_t> text(sizeof(kMpegMismatch) / sizeof(wchar_t) + clip.MPEGVersion.size() +
                                  file.MPEGVersion.size() + 32);
        std::swprintf(text.data(), text.size(), kMpegMismatch, clip.MPEGVersion.c_str(),
                      clip.MPEGLayer, file.MPEGVersion.c_str(), file.MPEGLayer);
        return text.data();
    }
    return std::wstring();
}

std::wstring SplitApp::PasteFragment(AudioFile* file, int position, int& end)
{
    if (!file || !m_ClipBoard.CanPop())
        return kPasteFailed;
    // On a failure the controller is closed first, then the copy removed (also where the
    // controller ignores the temporary flag).
    WorkingCopy copy(m_ClipBoard.Pop());
    if (copy.Empty())
        return kPasteFailed;
    CtrlrUse clip(&m_FileCtrlrManager, copy.Path(), nullptr);
    if (!clip)
        return kPasteFailed;
    // From here on the copy is deleted when its controller is closed.
    clip.Get()->SetTemp(true);
    const FileInfoStruct info = *clip.Get()->GetFileInfo();
    std::wstring failure = CheckFormats(info, *file->GetFileInfo());
    if (!failure.empty())
        return failure;
    file->InsertFragment(position, clip.Get(), 0, static_cast<int>(info.Length), true);
    if (!file->UsesCtrlr(clip.Get()))
        return kPasteFailed;
    // The document holds the controller's use, and the controller its file.
    clip.Release();
    copy.Release();
    end = position + static_cast<int>(info.Length);
    return std::wstring();
}

std::wstring SplitApp::InsertFragment(AudioFile* file, int position, const AudioFragment& fragment)
{
    if (position < 0 || !file || !fragment.Ctrlr || fragment.Start < 0 || fragment.Length <= 0)
        return kInsertInvalid;
    std::wstring failure = CheckFormats(*fragment.Ctrlr->GetFileInfo(), *file->GetFileInfo());
    if (!failure.empty())
        return failure;
    // The document takes its own use of the shared controller, so that closing the other
    // document does not close it under this one.
    const bool held = file->UsesCtrlr(fragment.Ctrlr);
    if (!held && !m_FileCtrlrManager.AddCtrlrUse(fragment.Ctrlr))
        return kInsertInvalid;
    // The use just taken is given back unless the document keeps it.
    CtrlrUse use(&m_FileCtrlrManager, held ? nullptr : fragment.Ctrlr);
    file->InsertFragment(position, fragment.Ctrlr, 0,
                         static_cast<int>(fragment.Ctrlr->GetFileInfo()->Length), true);
    if (file->UsesCtrlr(fragment.Ctrlr))
        use.Release();
    return std::wstring();
}

bool SplitApp::CutFragment(AudioFile*, int, int)
{
    return false;
}
