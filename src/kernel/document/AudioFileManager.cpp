// Document manager: numbering, "Untitled n" names, lookup and closing of documents.
#include "kernel/document/AudioFileManager.h"

#include <cwchar>

#include "base/FilePaths.h"
#include "kernel/document/AudioFile.h"
#include "kernel/document/GraphController.h"
#include "kernel/document/UndoManager.h"

namespace
{
// swprintf truncates at the 32-character buffer instead of overflowing. Even the longest int gives
// "Untitled -2147483648", 20 characters plus the terminator, so every name fits.
std::wstring UntitledName(int n)
{
    wchar_t buffer[32];
    std::swprintf(buffer, sizeof(buffer) / sizeof(buffer[0]), L"Untitled %d", n);
    return buffer;
}
}  // namespace

AudioFileManager::AudioFileManager() : m_nNextID(1) {}

AudioFileManager::~AudioFileManager() {}

AudioFile* AudioFileManager::CreateAudioFile(const std::wstring& path)
{
    // An open path returns the existing document, so no second document or view state is made for
    // it. An empty path never matches, because GetAudioFileByPath returns null for it.
    if (AudioFile* open = GetAudioFileByPath(path))
        return open;
    // Probes names from 1 without regard to case until one is free. With "Untitled 1" and
    // "Untitled 3" open, n stops at 2.
    int n = 1;
    while (GetAudioFileByName(UntitledName(n)))
        ++n;
    // The ID is advanced here and nowhere else, so IDs are not reused after a close. The view
    // state is built on the document and passed to Init before the pair is registered.
    AudioFile* file = new AudioFile(m_nNextID++, path, UntitledName(n));
    GraphController* graph = new GraphController(file);
    file->Init(graph);
    m_Files.push_back(std::make_pair(file, graph));
    return file;
}

void AudioFileManager::CloseAudioFile(AudioFile* file)
{
    if (!file)
        return;
    // Histories and fragments are cleared before the registration lookup, so an unregistered file
    // is emptied but not deleted.
    if (UndoManager* undo = file->GetUndoManager())
    {
        undo->ClearUndoStack();
        undo->ClearRedoStack();
    }
    file->RemoveAllFragments(true);
    for (auto it = m_Files.begin(); it != m_Files.end(); ++it)
    {
        if (it->first == file)
        {
            GraphController* graph = it->second;
            // The pair leaves the list before either object is deleted, and the view state goes
            // before the document it points to.
            m_Files.erase(it);
            delete graph;
            delete file;
            return;
        }
    }
}

AudioFile* AudioFileManager::GetAudioFileByPath(const std::wstring& path) const
{
    if (path.empty())
        return nullptr;
    for (const auto& entry : m_Files)
    {
        const FileInfoStruct* info = entry.first->GetFileInfo();
        // The path is non-empty here, so an empty RealFilePath could never match anyway. The first
        // document in creation order wins.
        if (info->FilePath == path || (!info->RealFilePath.empty() && info->RealFilePath == path))
            return entry.first;
    }
    return nullptr;
}

AudioFile* AudioFileManager::FindAudioFileOfFile(const std::wstring& path) const
{
    if (AudioFile* exact = GetAudioFileByPath(path))
        return exact;
    // The exact lookup already returns null for an empty path; this test keeps SameFile from being
    // called with one.
    if (path.empty())
        return nullptr;
    for (const auto& entry : m_Files)
    {
        const FileInfoStruct* info = entry.first->GetFileInfo();
        // SameFile runs only after no exact match was found. The first document in creation order
        // matching either field is returned.
        if (SameFile(info->FilePath, path) || SameFile(info->RealFilePath, path))
            return entry.first;
    }
    return nullptr;
}

AudioFile* AudioFileManager::GetAudioFileByName(const std::wstring& name) const
{
    for (const auto& entry : m_Files)
    {
        if (EqualsNoCase(entry.first->GetFileInfo()->FileName, name))
            return entry.first;
    }
    return nullptr;
}

AudioFile* AudioFileManager::GetAudioFileByID(int id) const
{
    for (const auto& entry : m_Files)
    {
        if (entry.first->GetID() == id)
            return entry.first;
    }
    return nullptr;
}

AudioFile* AudioFileManager::GetAudioFileByIndex(unsigned index) const
{
    // Indices follow creation order; closing a document shifts every later index down by one.
    return index < m_Files.size() ? m_Files[index].first : nullptr;
}

int AudioFileManager::GetAudioFileIndex(const AudioFile* file) const
{
    for (size_t i = 0; i < m_Files.size(); ++i)
    {
        if (m_Files[i].first == file)
            return static_cast<int>(i);
    }
    // A null or already closed document also gives -1.
    return -1;
}
