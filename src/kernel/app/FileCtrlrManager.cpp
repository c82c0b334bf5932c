// Controller manager: type detection, opening, sharing by path and use-counted closing.
#include "kernel/app/FileCtrlrManager.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwctype>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/FileDescriptor.h"
#include "base/FileInfoStruct.h"
#include "base/FileIdentity.h"
#include "base/FilePaths.h"
#include "base/IFormatController.h"
#include "base/TempFiles.h"
#include "kernel/mp3/Mp3Controller.h"
#include "kernel/platform/AACController.h"
#include "kernel/wav/WavParser.h"

namespace
{
// The longest test reads bytes 8 to 14 ("WAVEfmt" at offset 8), so 15 bytes are needed; a shorter
// file is FileTypeOther even before its extension is looked at.
const size_t kProbeSize = 15;

// Lowers each character on its own, so extension tests ignore case: ".MP3" becomes ".mp3".
std::wstring Lower(std::wstring s)
{
    for (wchar_t& c : s)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return s;
}
}  // namespace

FileCtrlrManager::FileCtrlrManager() {}

FileCtrlrManager::~FileCtrlrManager() {}

IFormatController* FileCtrlrManager::MakeCtrlr(KVFileType type)
{
    // One case per format controller.
    switch (type)
    {
    case FileTypeWAV:
        return new WavParser;
    case FileTypeMP3:
        return new Mp3Controller;
    case FileTypeAAC:
        return new AACController;
    default:
        return nullptr;
    }
}

void FileCtrlrManager::SetCtrlrFactory(CtrlrFactory factory)
{
    m_Factory = factory;
}

// A linear search by pointer; end() for a pointer that was never registered or is already
// unregistered.
std::list<FileCtrlrManager::Entry>::iterator FileCtrlrManager::Find(IFormatController* ctrlr)
{
    return std::find_if(m_Ctrlrs.begin(), m_Ctrlrs.end(),
                        [ctrlr](const Entry& e) { return e.Ctrlr == ctrlr; });
}

std::list<FileCtrlrManager::Entry>::const_iterator FileCtrlrManager::Find(
    IFormatController* ctrlr) const
{
    return std::find_if(m_Ctrlrs.begin(), m_Ctrlrs.end(),
                        [ctrlr](const Entry& e) { return e.Ctrlr == ctrlr; });
}

IFormatController* FileCtrlrManager::CreateFileCtrlr(const std::wstring& path, IProgress* progress)
{
    return Create(path, progress, true);
}

IFormatController* FileCtrlrManager::CreateScanCtrlr(const std::wstring& path, IProgress* progress)
{
    return Create(path, progress, false);
}

IFormatController* FileCtrlrManager::Create(const std::wstring& path, IProgress* progress, bool complete)
{
    if (path.empty())
        return nullptr;
    // GetCtrlrByPath leaves out stale entries; Current then also compares the file's identity now
    // with the one it was opened with.
    IFormatController* existing = GetCtrlrByPath(path);
    // A controller of a file that changed since is left to the uses it has; the file is
    // opened anew below.
    if (existing && Current(*Find(existing)))
    {
        auto it = Find(existing);
        // A controller that CreateScanCtrlr opened is opened again with predecoding, and its
        // identity is taken again before that read.
        if (complete && !it->Complete)
        {
            const FileIdentity identity = FileIdentity::Of(path);
            if (!existing->OpenFile(path, true, progress))
            {
                // What was read for the uses it has is read again; a controller that cannot
                // read its file any more is never handed out nor written from again.
                if (!existing->OpenFile(path, false, nullptr))
                    it->Stale = true;
                return nullptr;
            }
            it->Complete = true;
            it->Identity = identity;
        }
        // A shared controller gains one use per caller; each must be given back through
        // CloseFileCtrlr.
        ++it->Uses;
        return existing;
    }
    KVFileType type = DetectFileType(path);
    if (type != FileTypeWAV && type != FileTypeMP3 && type != FileTypeAAC)
        return nullptr;
    // A factory set with SetCtrlrFactory takes precedence; it may also return null for a type.
    IFormatController* ctrlr = m_Factory ? m_Factory(type) : MakeCtrlr(type);
    if (!ctrlr)
        return nullptr;
    // A WAV controller has no decoded data apart from its samples: it always opens whole.
    if (type == FileTypeWAV)
        complete = true;
    // Taken before the file is read: a change while it is read shows at the next check.
    const FileIdentity identity = FileIdentity::Of(path);
    // A controller whose open failed was never registered, so it is deleted here and nobody holds
    // a use of it.
    if (!ctrlr->OpenFile(path, complete, progress))
    {
        delete ctrlr;
        return nullptr;
    }
    // Registered with one use, which belongs to the caller; the entry is not stale.
    m_Ctrlrs.push_back(Entry{ctrlr, 1, complete, identity, false});
    return ctrlr;
}

bool FileCtrlrManager::IsComplete(IFormatController* ctrlr) const
{
    auto it = Find(ctrlr);
    return it != m_Ctrlrs.end() && it->Complete;
}

// The checks run in order: a stale flag is final, an entry without a known identity (an empty
// controller) counts as current, and any other entry must still match its file on disk.
bool FileCtrlrManager::Current(const Entry& entry) const
{
    if (entry.Stale)
        return false;
    if (!entry.Identity.Known)
        return true;
    const FileInfoStruct* info = entry.Ctrlr->GetFileInfo();
    // A controller without file info cannot be matched, so it falls through and becomes stale.
    if (info && FileIdentity::Of(info->FilePath).SameAs(entry.Identity))
        return true;
    // Once changed, always stale: a file changed back is not the one the frame table was
    // read from either.
    entry.Stale = true;
    return false;
}

bool FileCtrlrManager::IsCurrent(IFormatController* ctrlr) const
{
    auto it = Find(ctrlr);
    // An unregistered pointer counts as current, so fragments of unknown controllers never block a
    // write.
    return it == m_Ctrlrs.end() || Current(*it);
}

bool FileCtrlrManager::AreCurrent(const std::vector<AudioFragment>& fragments) const
{
    for (const AudioFragment& f : fragments)
        if (!IsCurrent(f.Ctrlr))
            return false;
    return true;
}

void FileCtrlrManager::CloseFileCtrlr(IFormatController* ctrlr)
{
    if (!ctrlr)
        return;
    auto it = Find(ctrlr);
    if (it == m_Ctrlrs.end())
        return;
    // Only the last use erases and deletes; an earlier close just lowers the count.
    if (--it->Uses > 0)
        return;
    m_Ctrlrs.erase(it);
    // The temporary path is copied out before the controller is deleted, and the file is removed
    // only after the controller is gone.
    std::wstring tempPath;
    if (const FileInfoStruct* info = ctrlr->GetFileInfo())
    {
        if (info->IsTemp)
            tempPath = info->FilePath;
    }
    delete ctrlr;
    if (!tempPath.empty())
        RemoveFileQuietly(tempPath);
}

bool FileCtrlrManager::AddCtrlrUse(IFormatController* ctrlr)
{
    auto it = Find(ctrlr);
    // A null pointer is refused even if some entry happened to match it.
    if (!ctrlr || it == m_Ctrlrs.end())
        return false;
    ++it->Uses;
    return true;
}

int FileCtrlrManager::GetUseCount(IFormatController* ctrlr) const
{
    auto it = Find(ctrlr);
    return it == m_Ctrlrs.end() ? 0 : it->Uses;
}

IFormatController* FileCtrlrManager::GetCtrlrByPath(const std::wstring& path) const
{
    for (const Entry& e : m_Ctrlrs)
    {
        const FileInfoStruct* info = e.Ctrlr->GetFileInfo();
        // Stale entries are skipped, so a changed file gets a fresh controller instead of the
        // stale one.
        if (!e.Stale && info && info->FilePath == path)
            return e.Ctrlr;
    }
    return nullptr;
}

IFormatController* FileCtrlrManager::FindCtrlrOfFile(const std::wstring& path) const
{
    if (path.empty())
        return nullptr;
    if (IFormatController* exact = GetCtrlrByPath(path))
        return exact;
    // The second pass includes stale entries and matches other spellings of the same file through
    // SameFile.
    for (const Entry& e : m_Ctrlrs)
    {
        const FileInfoStruct* info = e.Ctrlr->GetFileInfo();
        if (info && SameFile(info->FilePath, path))
            return e.Ctrlr;
    }
    return nullptr;
}

IFormatController* FileCtrlrManager::CreateEmptyFileCtrlr(KVFileType type)
{
    // AAC is refused here; the entry's default identity is not Known, so IsCurrent reports it
    // current.
    if (type != FileTypeWAV && type != FileTypeMP3)
        return nullptr;
    IFormatController* ctrlr = m_Factory ? m_Factory(type) : MakeCtrlr(type);
    if (ctrlr)
        m_Ctrlrs.push_back(Entry{ctrlr, 1, true, FileIdentity(), false});
    return ctrlr;
}

KVFileType FileCtrlrManager::DetectFileType(const std::wstring& path)
{
    // Read only when it is a regular file: a FIFO would wait for a writer for good, and a
    // device could be read for ever.
    FileDescriptor in(FileDescriptor::OpenRegularFile(ToPath(path).string(), O_RDONLY));
    if (in.Get() < 0)
        return FileTypeOther;
    unsigned char b[kProbeSize];
    size_t got = 0;
    // Reads until 15 bytes have arrived: an interrupted read is retried, and end of file or an
    // error stops the loop early.
    while (got < kProbeSize)
    {
        const ssize_t r = ::read(in.Get(), b + got, kProbeSize - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += static_cast<size_t>(r);
    }
    if (got < kProbeSize)
        return FileTypeOther;

    KVFileType byContent = FileTypeOther;
    // A RIFF header without "WAVEfmt" at byte 8 is not WAV by content; a file "x.wav" of that kind
    // still becomes WAV by extension below.
    if (std::memcmp(b, "RIFF", 4) == 0)
        byContent = std::memcmp(b + 8, "WAVEfmt", 7) == 0 ? FileTypeWAV : FileTypeOther;
    else if (std::memcmp(b + 4, "ftyp", 4) == 0)
        byContent = FileTypeAAC;  // an MP4 file, whatever its name says
    else if ((b[0] == 0xFF && b[1] >= 0xE0) || std::memcmp(b, "ID3", 3) == 0)
        byContent = FileTypeMP3;

    std::wstring ext = Lower(GetExtension(path));
    // These extensions win over content: an "x.m4a" starting with "ID3" is AAC.
    if (ext == L".m4a" || ext == L".m4b" || ext == L".m4r" || ext == L".aac")
        return FileTypeAAC;
    if (byContent == FileTypeOther)
        return DetectFileTypeByExt(path);
    return byContent;
}

std::wstring FileCtrlrManager::GetExtension(const std::wstring& path)
{
    // Only '/' separates folders: "a.tar.gz" gives ".gz", "dir.v/file" gives "", and ".hidden"
    // gives ".hidden".
    std::wstring::size_type slash = path.rfind(L'/');
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    std::wstring::size_type dot = name.rfind(L'.');
    if (dot == std::wstring::npos)
        return std::wstring();
    return name.substr(dot);
}

KVFileType FileCtrlrManager::DetectFileTypeByExt(const std::wstring& path)
{
    std::wstring ext = Lower(GetExtension(path));
    if (ext == L".mp3")
        return FileTypeMP3;
    if (ext == L".wav" || ext == L".wave")
        return FileTypeWAV;
    return FileTypeOther;
}
