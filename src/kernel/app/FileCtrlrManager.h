// Owner of every open format controller: file type detection, one controller per exact
// path, use counting so that a shared controller outlives all but its last user, and the
// check that a controller still describes the file on disk.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "base/AudioFragment.h"
#include "base/FileIdentity.h"
#include "base/KVFileType.h"

class IFormatController;
class IProgress;

/// One instance, a member of SplitApp. Main thread only; no locks.
///
/// Ownership: the manager owns every controller it registered. Each successful
/// CreateFileCtrlr (and CreateEmptyFileCtrlr) hands the caller one use of the controller;
/// AddCtrlrUse takes one more. CloseFileCtrlr gives one use back, and the controller is
/// deleted only when its last use is given back; then, if it describes a temporary file
/// (IsTemp), that file is deleted too. A document (with its undo history) holds one use of
/// every distinct controller it refers to.
///
/// Changed files: a controller's file is identified when it is opened (device, inode, size,
/// modification time). A registered controller whose file has changed since is "stale": it
/// is never handed out again (the next request for the path opens the file anew, and the
/// stale controller stays only for the uses it has), and nothing may be written from its
/// frame table or offsets (IsCurrent, AreCurrent), since they describe a file that is gone.
class FileCtrlrManager
{
public:
    /// Makes an unopened controller for a file type, or null when there is none for it.
    typedef std::function<IFormatController*(KVFileType)> CtrlrFactory;

    FileCtrlrManager();
    /// Releases the list only: controllers still registered are neither closed nor deleted.
    ~FileCtrlrManager();
    FileCtrlrManager(const FileCtrlrManager&) = delete;
    FileCtrlrManager& operator=(const FileCtrlrManager&) = delete;

    /// The registered controller for `path` (one more use of it), else a new controller of
    /// the detected type, opened with predecoding and registered. A registered controller
    /// whose file has changed is not handed out: the file is opened anew. A registered
    /// controller that CreateScanCtrlr opened is completed first (opened again with
    /// predecoding), so that what this returns always holds its predecoded data. Null for an
    /// empty path, a type without controller, or a failed open (a new controller is then
    /// deleted; a registered one whose completion failed reads what it had read again for
    /// the uses it has, or, when it cannot, is stale from then on).
    IFormatController* CreateFileCtrlr(const std::wstring& path, IProgress* progress);
    /// Like CreateFileCtrlr, for callers that read the description and the MP3 frame table
    /// only (lengths, gain walks): a new controller is opened without predecoded data (MP3:
    /// no predecode; AAC: no decoding where the sample table tells the length; WAV as
    /// always). A registered controller, complete or not, is handed out as it is.
    IFormatController* CreateScanCtrlr(const std::wstring& path, IProgress* progress);
    /// True when the registered controller was opened with its predecoded data (or made
    /// empty); false for one that CreateScanCtrlr opened, or an unregistered pointer.
    bool IsComplete(IFormatController* ctrlr) const;
    /// False when the registered controller is stale: its file changed on disk (or went)
    /// since it was opened, or it could not read it again. True otherwise, also for null, an
    /// unregistered pointer and a controller without a file (CreateEmptyFileCtrlr).
    bool IsCurrent(IFormatController* ctrlr) const;
    /// True when every fragment's controller IsCurrent.
    bool AreCurrent(const std::vector<AudioFragment>& fragments) const;
    /// Gives back one use of a registered controller; at the last use unregisters and deletes
    /// it, and deletes its file when it is temporary (a failure to delete is ignored). Null or
    /// an unregistered pointer is ignored.
    void CloseFileCtrlr(IFormatController* ctrlr);
    /// Takes one more use of a registered controller; false (nothing taken) when it is not
    /// registered.
    bool AddCtrlrUse(IFormatController* ctrlr);
    /// Uses held of a registered controller; 0 when it is not registered.
    int GetUseCount(IFormatController* ctrlr) const;
    /// The first registered controller whose FilePath equals `path` exactly (case matters),
    /// stale ones left out.
    IFormatController* GetCtrlrByPath(const std::wstring& path) const;
    /// The first registered controller whose FilePath is `path` or names the same file
    /// (links and other spellings included), stale ones too; null when none.
    IFormatController* FindCtrlrOfFile(const std::wstring& path) const;
    /// A new, unopened controller for WAV or MP3, registered with one use; null otherwise.
    IFormatController* CreateEmptyFileCtrlr(KVFileType type);
    /// Number of registered controllers.
    size_t GetCtrlrsCount() const { return m_Ctrlrs.size(); }

    /// Type by content (first 15 bytes), then by extension: FileTypeWAV, FileTypeMP3,
    /// FileTypeAAC or FileTypeOther. The extensions m4a, m4b, m4r and aac force AAC, and so
    /// does "ftyp" at bytes 4 to 7 (an MP4 file) whatever the extension. What is no regular
    /// file (a FIFO, a device) is FileTypeOther, found without blocking and without reading.
    static KVFileType DetectFileType(const std::wstring& path);
    /// Type by extension only: ".mp3" MP3, ".wav"/".wave" WAV, else FileTypeOther.
    static KVFileType DetectFileTypeByExt(const std::wstring& path);
    /// The extension of the last path component from its last dot on ("" without one).
    static std::wstring GetExtension(const std::wstring& path);

    /// Replaces the construction of controllers (tests put in fakes); an empty factory puts
    /// back the built-in one.
    void SetCtrlrFactory(CtrlrFactory factory);

private:
    struct Entry
    {
        IFormatController* Ctrlr;
        int Uses;
        bool Complete;          ///< opened with predecoded data
        FileIdentity Identity;  ///< of the file as it was opened; not Known without a file
        mutable bool Stale;     ///< no longer handed out nor written from (set by checks)
    };
    /// False when the entry is stale, or its file no longer has the identity it was opened
    /// with (the entry is then marked stale).
    bool Current(const Entry& entry) const;

    IFormatController* Create(const std::wstring& path, IProgress* progress, bool complete);
    /// The built-in construction: one controller class per file type.
    static IFormatController* MakeCtrlr(KVFileType type);
    std::list<Entry>::iterator Find(IFormatController* ctrlr);
    std::list<Entry>::const_iterator Find(IFormatController* ctrlr) const;

    std::list<Entry> m_Ctrlrs;  ///< in order of registration; the controllers are owned
    CtrlrFactory m_Factory;
};
