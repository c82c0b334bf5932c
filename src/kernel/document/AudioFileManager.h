// Owner of every open document and its view state: creation, naming, lookup and closing.
#pragma once

#include <string>
#include <utility>
#include <vector>

class AudioFile;
class GraphController;

/// One instance, a member of SplitApp. Owns each document and its GraphController, made and
/// destroyed together. Paths are compared exactly (file systems here are case-sensitive);
/// names without regard to case. Main thread only.
class AudioFileManager
{
public:
    AudioFileManager();
    /// Releases the list only: documents still registered are not closed.
    ~AudioFileManager();
    AudioFileManager(const AudioFileManager&) = delete;
    AudioFileManager& operator=(const AudioFileManager&) = delete;

    /// The document open on `path`, else a new one named "Untitled n" (the smallest free n
    /// from 1), numbered from 1 and never reused, with its view state. An empty path always
    /// makes a new document.
    AudioFile* CreateAudioFile(const std::wstring& path);
    /// Clears the document's undo and redo histories and removes its fragments, closing the
    /// controllers; then deletes it and its view state if it is registered. Null is ignored.
    void CloseAudioFile(AudioFile* file);

    /// The first document whose FilePath, or non-empty RealFilePath, equals `path`; null
    /// for an empty path.
    AudioFile* GetAudioFileByPath(const std::wstring& path) const;
    /// A document open on `path` exactly, or whose FilePath or RealFilePath names the same
    /// file (links and other spellings included); null when none.
    AudioFile* FindAudioFileOfFile(const std::wstring& path) const;
    /// The first document whose FileName equals `name` without regard to case.
    AudioFile* GetAudioFileByName(const std::wstring& name) const;
    AudioFile* GetAudioFileByID(int id) const;
    /// Null when the index is not below the count.
    AudioFile* GetAudioFileByIndex(unsigned index) const;
    /// -1 when the document is not registered.
    int GetAudioFileIndex(const AudioFile* file) const;
    int GetFilesCount() const { return static_cast<int>(m_Files.size()); }

private:
    int m_nNextID;
    std::vector<std::pair<AudioFile*, GraphController*> > m_Files;  ///< creation order; owned
};
