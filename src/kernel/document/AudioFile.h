// One open document: a fragment list of millisecond ranges over shared source controllers.
#pragma once

#include <list>
#include <string>
#include <vector>

#include "base/AudioFragment.h"
#include "base/FileInfoStruct.h"
#include "base/GraphSample.h"
#include "base/KernelGuard.h"
#include "base/SplitFragment.h"

class GraphController;
class IFormatController;
class IProgress;
class UndoManager;

/// Made and destroyed only by AudioFileManager. Owns its UndoManager; does not own its
/// GraphController (the manager does) nor the controllers (the controller manager does).
/// The document and its undo history together hold one use of every distinct controller
/// they refer to, and give it back when it leaves both (see FileCtrlrManager).
/// Positions of this class are ms of document time; fragment starts are ms of source time.
/// One thread at a time (the window's long work runs on its worker while the main thread waits).
class AudioFile
{
public:
    AudioFile(int id, const std::wstring& path, const std::wstring& name);
    /// Deletes the undo history, then removes every fragment, closing the controllers.
    ~AudioFile();
    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;

    void Init(GraphController* graphCtrlr) { m_pGraphCtrlr = graphCtrlr; }
    GraphController* GetGraphCtrlr() const
    {
        KernelGuard::Check("AudioFile::GetGraphCtrlr");
        return m_pGraphCtrlr;
    }
    FileInfoStruct* GetFileInfo()
    {
        KernelGuard::Check("AudioFile::GetFileInfo");
        return &m_FileInfo;
    }
    int GetID() const { return m_nID; }
    bool IsModified() const { return m_bModified; }
    void SetModified(bool modified) { m_bModified = modified; }
    UndoManager* GetUndoManager() const { return m_pUndoManager; }
    int GetFragmentsCount() const { return static_cast<int>(m_Fragments.size()); }
    /// A copy of the fragment list.
    std::vector<AudioFragment> GetAudioFragments() const { return m_Fragments; }

    void SetFilePath(const std::wstring& path) { m_FileInfo.FilePath = path; }
    void SetFileName(const std::wstring& name) { m_FileInfo.FileName = name; }
    void SetRealFilePath(const std::wstring& path) { m_FileInfo.RealFilePath = path; }

    /// Inserts the source range [start, start + length) at `position`; a position below 0
    /// or at or past the end appends. With `undo` a "Paste" step is recorded first. A
    /// controller handed in from CreateFileCtrlr gives its use to the document.
    void InsertFragment(int position, IFormatController* ctrlr, int start, int length, bool undo);
    void InsertFragment(int position, const AudioFragment& fragment, bool undo);
    void AddFragment(IFormatController* ctrlr, int start, int length, bool undo);
    /// Removes [start, start + length) of document time. With `undo` a "Remove" step is
    /// recorded first; without, controllers nothing refers to any more are closed.
    void RemoveFragment(int start, int length, bool undo);
    /// Removes the fragment at `index` without undo; out of range does nothing.
    void RemoveFragment(int index);
    /// Empties the list; with `close`, first closes the controllers the list used (those
    /// the undo history still refers to stay open for it). Records no undo and leaves the
    /// modified flag.
    void RemoveAllFragments(bool close);

    /// The distinct controllers of the list, in order of first use.
    std::list<IFormatController*> GetUsedCtrlrs() const;
    /// True when the list or a command of the undo history refers to the controller.
    bool UsesCtrlr(const IFormatController* ctrlr) const;
    /// The source ranges of [start, start + length); the document is not changed.
    std::vector<AudioFragment> GetFragmentsOfSelection(int start, int length) const;
    /// Draw data of [from, to), `columns` samples spread over the fragments it crosses.
    bool GetDrawData(int from, int to, std::list<GraphSample>& out, int columns,
                     double msPerColumn);
    /// The description a saved file of this document will have; false for mixed formats or
    /// a type that cannot be saved.
    bool GetResultFileInfo(FileInfoStruct& result);
    /// Copies the fourteen text tags (not GenreIndex).
    void SetTags(const FileInfoStruct& source);
    /// The part's non-empty title, performer, album and date as Title, Artist, Album, Year.
    void SetTagsFromFragment(const SplitFragment& part);
    /// Records a snapshot of the current list with `description`.
    void AddRemovePasteFragmentUndo(const std::wstring& description);
    bool AllFragmentsHasOneFormat() const;
    /// Bytes of the source that the fragment covers; 0 when unknown.
    int CalculateFragmentSize(const AudioFragment& fragment) const;
    /// Writes nothing and returns false.
    bool SaveFilePart(int start, int length, const std::wstring& path, IProgress* progress);

private:
    int Length() const { return static_cast<int>(m_FileInfo.Length); }
    void RecalcFileInfo();
    /// Closes each of `candidates` that neither the list nor the history refers to.
    void CloseCtrlrsNoLongerUsed(const std::list<IFormatController*>& candidates);

    GraphController* m_pGraphCtrlr;
    int m_nID;
    FileInfoStruct m_FileInfo;
    std::vector<AudioFragment> m_Fragments;
    bool m_bModified;
    UndoManager* m_pUndoManager;
};
