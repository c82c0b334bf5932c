// The kernel's single application object: its managers and processors, and the
// document-level operations (open, close, write a part, save, join, copy and paste).
#pragma once

#include <list>
#include <string>
#include <vector>

#include "base/AudioFragment.h"
#include "base/FileInfoStruct.h"
#include "base/KVFileType.h"
#include "base/SplitFragment.h"
#include "kernel/app/ClipBoard.h"
#include "kernel/app/FileCtrlrManager.h"
#include "kernel/app/Preferences.h"
#include "kernel/document/AudioFileManager.h"
#include "kernel/gain/GainModifier.h"
#include "kernel/save/AudioSaver.h"
#include "kernel/silence/SilenceCreator.h"
#include "kernel/silence/SilenceProcessor.h"

class AudioFile;
class IProgress;

/// Built once by static initialisation and reached through wxGetApp(); owns its members
/// for the whole run (constructed in declaration order, destroyed in reverse). Getters
/// return the members' addresses. Documents made by OpenFile belong to the caller until
/// CloseFile. Positions are ms of document time. One thread at a time (the window's long work
/// calls it on its worker while the main thread waits).
class SplitApp
{
public:
    SplitApp();
    virtual ~SplitApp();
    SplitApp(const SplitApp&) = delete;
    SplitApp& operator=(const SplitApp&) = delete;

    /// Makes this run's temporary folder (and so removes those of runs that are gone); true.
    virtual bool OnInit();
    virtual Preferences* GetPreferences() { return &m_Preferences; }
    AudioFileManager* GetAudioFileManager() { return &m_AudioFileManager; }
    FileCtrlrManager* GetFileCtrlrManager() { return &m_FileCtrlrManager; }
    AudioSaver* GetAudioSaver() { return &m_AudioSaver; }
    GainModifier* GetGainModifier() { return &m_GainModifier; }
    SilenceProcessor* GetSilenceProcessor() { return &m_SilenceProcessor; }
    SilenceCreator* GetSilenceCreator() { return &m_SilenceCreator; }

    /// Copies all eight settings (nothing is stored).
    void SetPreferences(const Preferences& preferences);
    /// By extension: ".mp3" MP3, ".wav"/".wave" WAV, ".cue" CUE, else FileTypeOther.
    static KVFileType DetectFileTypeByExt(const std::wstring& path);

    /// A document holding the whole file at `path` (the document already open on the path
    /// gets the file once more at its start); a new empty document for an empty path; null
    /// when the file cannot be opened.
    AudioFile* OpenFile(const std::wstring& path, IProgress* progress);
    /// Closes the document and its controllers; null is ignored.
    void CloseFile(AudioFile* file);
    /// True when a source of the document changed on disk since it was read: nothing of the
    /// document can be written then (the parts would be cut from stale offsets).
    bool HasChangedSource(AudioFile* file) const;
    /// Writes the part [part.Start, part.Start + part.Length) of `source` to `path` (empty:
    /// a new "KVSP%%%%%%%%.tmp" in the temporary folder) with the source's tags and the part's
    /// texts. Refused, with nothing touched, when `path` is (or names the same file as) an
    /// open document or a source in use, when a source changed on disk since it was read,
    /// or when the part holds no audio (not one whole MP3
    /// frame, for an MP3 source). A failed write
    /// leaves no output file.
    bool CreateAudioFileFromFragment(AudioFile* source, const SplitFragment& part,
                                     const std::wstring& path, IProgress* progress);
    /// Saves the whole document over its own FilePath through a temporary file, reopened.
    bool SaveFile(AudioFile* file, IProgress* progress);
    /// Writes the documents one after another into `path`; refused as
    /// CreateAudioFileFromFragment is, and when no fragment is to be written.
    bool JoinAudioFiles(const std::list<AudioFile*>& files, const std::wstring& path,
                        IProgress* progress);
    /// Puts [start, start + length) of the document on the clipboard.
    bool CopyFragment(AudioFile* file, int start, int length);
    /// Inserts a copy of the clip at `position` (one "Paste" undo step); `end` receives
    /// position + clip length. Empty on success, else the failure text.
    std::wstring PasteFragment(AudioFile* file, int position, int& end);
    /// Inserts the whole source of `fragment` at `position` (one "Paste" undo step); the
    /// document then shares the source's controller. Empty on success, else the failure text.
    std::wstring InsertFragment(AudioFile* file, int position, const AudioFragment& fragment);
    /// Does nothing; false.
    bool CutFragment(AudioFile* file, int start, int length);
    /// True when the clipboard holds a clip.
    bool CanPaste() const { return m_ClipBoard.CanPop(); }
    /// Empties the clipboard and deletes its clip file (the application's exit, and tests).
    void ClearClipBoard() { m_ClipBoard.Clear(); }

private:
    /// True when writing `path` could destroy audio in use: it is (or names the same file
    /// as) an open document, a source of `fragments`, or any open source.
    bool IsPathInUse(const std::wstring& path, const std::vector<AudioFragment>& fragments) const;
    /// The failure text when a source of type/MPEG format `clip` cannot go into `file`.
    static std::wstring CheckFormats(const FileInfoStruct& clip, const FileInfoStruct& file);

    Preferences m_Preferences;
    AudioFileManager m_AudioFileManager;
    FileCtrlrManager m_FileCtrlrManager;
    AudioSaver m_AudioSaver;
    GainModifier m_GainModifier;
    SilenceProcessor m_SilenceProcessor;
    SilenceCreator m_SilenceCreator;
    ClipBoard m_ClipBoard;
};

/// The one application object.
SplitApp* wxGetApp();

/// What the window says when a document cannot be written because its file was changed on
/// disk since it was opened.
constexpr const wchar_t* kSourceChangedText =
    L"The file was changed on disk by another program after it was opened. Open it again to work on it.";
