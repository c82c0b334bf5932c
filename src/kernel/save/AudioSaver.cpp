// The save pipeline: output stream, what precedes the audio, the fragments' audio, the WAV
// header, tags, the temporary file's replacement of the target, and the reopening.
#include "kernel/save/AudioSaver.h"

#include <algorithm>

#include "base/FilePaths.h"
#include "base/FileReplacement.h"
#include "base/IFormatController.h"
#include "base/TempFiles.h"
#include "kernel/app/FileCtrlrManager.h"
#include "kernel/app/SplitApp.h"
#include "kernel/document/AudioFile.h"
#include "kernel/document/AudioFileManager.h"
#include "kernel/document/UndoManager.h"
#include "kernel/mp3/Mp3Controller.h"
#include "kernel/save/XingFrame.h"

namespace
{
const wchar_t kCreateFailed[] =
    L"Unable to create file. Perhaps not enough free space or you do not have sufficient permissions.";
const wchar_t kHeaderReserveFailed[] =
    L"Error writing data to the file. Perhaps not enough free space or you do not have sufficient permissions.";
const wchar_t kResultInfoFailed[] = L"Unable to get result file info.";
const wchar_t kSaveFailed[] =
    L"Error occurred during file saving. Perhaps not enough free space or you do not have sufficient permissions.";
const wchar_t kHeaderFailed[] = L"Error occurred during header creation.";
const wchar_t kRewriteFailed[] = L"Unable to rewrite file: %s.";
const wchar_t kReopenFailed[] = L"Error occurred during opening saved data.";

const int kWavHeaderSize = 44;
// Players find no stream in a lone MP3 frame (ffprobe, mpg123 and ffmpeg decode none): they
// take a stream for one when a second header follows the first.
const int kDecodableFrames = 2;

/// True when the path names the file that one of the fragments reads.
bool IsSourceOf(const std::wstring& path, const std::vector<AudioFragment>& fragments)
{
    for (const AudioFragment& f : fragments)
    {
        if (!f.Ctrlr || !f.Ctrlr->GetFileInfo())
            continue;
        const std::wstring& source = f.Ctrlr->GetFileInfo()->FilePath;
        if (SameFile(source, path))
            return true;
    }
    return false;
}

void PutLE16(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void PutLE32(unsigned char* p, uint32_t v)
{
    PutLE16(p, v);
    PutLE16(p + 2, v >> 16);
}
}  // namespace

AudioSaver::AudioSaver() {}

AudioSaver::~AudioSaver()
{
    if (m_Stream.is_open())
        m_Stream.close();
}

bool AudioSaver::Save(AudioFile* file, const SaveSettings& settings, IProgress* progress)
{
    if (!file)
        return false;
    if (settings.Start >= 0 && settings.Length > 0)
        return SaveSelection(file, settings, progress);
    return Save(file, settings.UseTempFile, settings.WriteTags, settings.ReOpen,
                settings.CloseCtrlrs, progress);
}

bool AudioSaver::SaveSelection(AudioFile* file, const SaveSettings& settings, IProgress* progress)
{
    std::vector<AudioFragment> selected =
        file->GetFragmentsOfSelection(settings.Start, settings.Length);
    std::wstring path = settings.FilePath.empty() ? file->GetFileInfo()->FilePath : settings.FilePath;
    AudioFileManager* documents = wxGetApp()->GetAudioFileManager();
    if (path.empty() || documents->GetAudioFileByPath(path))
        return false;
    AudioFile* part = documents->CreateAudioFile(path);
    if (!part)
        return false;
    for (const AudioFragment& f : selected)
        part->AddFragment(f.Ctrlr, f.Start, f.Length, false);
    // The selection shares the document's controllers: it is never reopened.
    bool result = Save(part, settings.UseTempFile, settings.WriteTags, false, false, progress);
    part->RemoveAllFragments(false);
    documents->CloseAudioFile(part);
    return result;
}

bool AudioSaver::Save(AudioFile* file, bool useTempFile, bool writeTags, bool reOpen,
                      bool closeCtrlrs, IProgress* progress)
{
    if (!file)
        return false;
    if (m_Stream.is_open())
        m_Stream.close();

    // An emptied document never replaces a file (with nothing, or with tags alone).
    const std::vector<AudioFragment> fragments = file->GetAudioFragments();
    if (fragments.empty() || file->GetFileInfo()->Length == 0)
        return false;
    // Nor does a part or join too short to hold one whole MP3 frame.
    if (file->GetFileInfo()->FileType == FileTypeMP3 && !HoldsAFrame(fragments))
        return false;
    // Nor is anything written from the frame table or offsets of a source that changed on
    // disk since it was read: they would cut the new file at the old places.
    if (!wxGetApp()->GetFileCtrlrManager()->AreCurrent(fragments))
        return false;

    // AAC: written, tagged and put in place by SaveAAC.
    if (file->GetFileInfo()->FileType == FileTypeAAC)
        return SaveAAC(file, progress);

    const std::wstring target = file->GetFileInfo()->FilePath;
    if (useTempFile)
    {
        if (target.empty())
            return false;
        m_sOutputPath = CreateTempFile(L"KV%%%%%%%%.tmp");
    }
    else
    {
        // Opening a source truncated would destroy it before its frames are copied.
        if (IsSourceOf(target, fragments))
            return false;
        m_sOutputPath = target;
    }
    if (m_sOutputPath.empty())
        return Fail(kCreateFailed);
    m_Stream.clear();
    // An empty file is not truncated again: after a truncation ext4 starts writing the file
    // back at its close, and a part that is processed and replaced next would wait for that.
    std::ios::openmode mode = std::ios::in | std::ios::out | std::ios::binary;
    if (FileSizeOf(m_sOutputPath) != 0)
        mode |= std::ios::trunc;
    // A live staging file (a part made beside its target) is filled through its descriptor.
    m_Stream.open(ToPath(FileReplacement::WritePathOf(m_sOutputPath)), mode);
    if (!m_Stream.is_open())
        return Fail(kCreateFailed);

    // The ID3v2 tag goes in front now, so that writing the tags afterwards finds one of the
    // same size and rewrites it in place instead of copying the whole file behind a new one.
    if (writeTags && file->GetFileInfo()->FileType == FileTypeMP3 && !WriteLeadingID3v2(*file))
        return Fail(kHeaderReserveFailed);
    if (!ReservHeaderSize(file) || !m_Stream.good())
        return Fail(kHeaderReserveFailed);

    FileInfoStruct resultInfo;
    if (!file->GetResultFileInfo(resultInfo))
        return Fail(kResultInfoFailed);

    for (const AudioFragment& f : fragments)
    {
        if (!f.Ctrlr || !f.Ctrlr->SaveFilePart(f.Start, f.Length, m_Stream, resultInfo, progress) ||
            !m_Stream.good())
            return Fail(kSaveFailed);
    }

    if (!CreateHeader(file, resultInfo) || !m_Stream.good())
        return Fail(kHeaderFailed);

    m_Stream.close();
    if (m_Stream.fail())
        return Fail(kSaveFailed);

    // A part whose tags could not be written (a full disk) is a failed part.
    if (writeTags && !SaveTags(file))
        return Fail(kSaveFailed);

    if (useTempFile)
    {
        if (!PathExists(m_sOutputPath) || !FileReplacement::ReplaceWithCopy(m_sOutputPath, target))
        {
            std::wstring text = kRewriteFailed;
            text.replace(text.find(L"%s"), 2, target);
            return Fail(text);
        }
        RemoveFileQuietly(m_sOutputPath);
        m_sOutputPath.clear();
    }

    if (reOpen && !ReOpenFile(file, closeCtrlrs, progress))
        return false;

    file->SetModified(false);
    return true;
}

bool AudioSaver::Fail(const std::wstring& text)
{
    ClearWithMessage(text);
    return false;
}

bool AudioSaver::ReservHeaderSize(AudioFile* file)
{
    if (!file || !m_Stream.is_open())
        return false;
    switch (file->GetFileInfo()->FileType)
    {
    case FileTypeWAV:
    {
        const char zeros[kWavHeaderSize] = {0};
        m_Stream.write(zeros, kWavHeaderSize);
        return m_Stream.good();
    }
    case FileTypeMP3:
        if (HasVBRFile(file) || RatesDiffer(file->GetAudioFragments()))
            return CreateXing(m_Stream, file->GetAudioFragments());
        return true;
    default:
        return true;
    }
}

bool AudioSaver::CreateHeader(AudioFile* file, const FileInfoStruct& info)
{
    if (!file || !m_Stream.is_open())
        return false;
    if (file->GetFileInfo()->FileType != FileTypeWAV)
        return true;
    m_Stream.seekg(0, std::ios::end);
    std::streamoff length = m_Stream.tellg();
    if (length < kWavHeaderSize || static_cast<uint64_t>(length) >= kMaxFileSize * 2)
        return false;
    const uint32_t l = static_cast<uint32_t>(length);
    unsigned char h[kWavHeaderSize];
    std::copy_n("RIFF", 4, h);
    PutLE32(h + 4, l - 8);
    std::copy_n("WAVEfmt ", 8, h + 8);
    PutLE32(h + 16, 16);
    PutLE16(h + 20, 1);  // integer PCM
    PutLE16(h + 22, info.ChannelCount);
    PutLE32(h + 24, static_cast<uint32_t>(info.SampleRate));
    PutLE32(h + 28, static_cast<uint32_t>(info.ChannelCount * info.SampleRate * info.BitsPerSample / 8));
    PutLE16(h + 32, static_cast<uint32_t>(info.ChannelCount * info.BitsPerSample / 8));
    PutLE16(h + 34, info.BitsPerSample);
    std::copy_n("data", 4, h + 36);
    PutLE32(h + 40, l - kWavHeaderSize);
    m_Stream.seekg(0);
    m_Stream.seekp(0);
    m_Stream.write(reinterpret_cast<const char*>(h), kWavHeaderSize);
    return m_Stream.good();
}

bool AudioSaver::HasVBRFile(AudioFile* file)
{
    if (!file)
        return false;
    for (const AudioFragment& f : file->GetAudioFragments())
        if (f.Ctrlr && f.Ctrlr->GetFileInfo() && f.Ctrlr->GetFileInfo()->IsVBR)
            return true;
    return false;
}

bool AudioSaver::ReOpenFile(AudioFile* file, bool closeCtrlrs, IProgress* progress)
{
    if (!file)
        return false;
    if (UndoManager* undo = file->GetUndoManager())
    {
        undo->ClearUndoStack();
        undo->ClearRedoStack();
    }
    file->RemoveAllFragments(closeCtrlrs);
    IFormatController* ctrlr =
        wxGetApp()->GetFileCtrlrManager()->CreateFileCtrlr(file->GetFileInfo()->FilePath, progress);
    if (!ctrlr)
        return Fail(kReopenFailed);
    file->InsertFragment(0, ctrlr, 0, static_cast<int>(ctrlr->GetFileInfo()->Length), false);
    return true;
}

void AudioSaver::ClearWithMessage(const std::wstring& /*text*/)
{
    if (m_Stream.is_open())
        m_Stream.close();
    m_Stream.clear();
    if (PathExists(m_sOutputPath))
    {
        RemoveFileQuietly(m_sOutputPath);
        m_sOutputPath.clear();
    }
}

bool AudioSaver::HoldsAFrame(const std::vector<AudioFragment>& fragments)
{
    int frames = 0;
    for (const AudioFragment& f : fragments)
    {
        Mp3Controller* mp3 = dynamic_cast<Mp3Controller*>(f.Ctrlr);
        if (!mp3)
            return true;
        frames += mp3->CountPartFrames(f.Start, f.Length);
        if (frames >= kDecodableFrames)
            return true;
    }
    return false;
}

int AudioSaver::FindNearestFragment(int from, const std::vector<AudioFragment>& fragments, int limit)
{
    int nearest = limit;
    for (const AudioFragment& f : fragments)
        if (f.Start >= from && f.Start < nearest)
            nearest = f.Start;
    return nearest;
}

int BigEndianToLittle(char* buffer, int length)
{
    if (!buffer)
        return length;
    for (int i = 0; i + 1 < length; i += 2)
        std::swap(buffer[i], buffer[i + 1]);
    return length;
}
