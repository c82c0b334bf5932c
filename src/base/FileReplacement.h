// Puts a new version of a file in the file's place and keeps what the file is: the one road
// by which the program replaces a user's file (gain changes, crop and remove results, parts
// written over existing files, tag rewrites) or makes a new one at a path.
#pragma once

#include <memory>
#include <string>

#include "base/FileIdentity.h"
#include "base/FileLock.h"

/// Replacing a file as the desktop's own file layer does. A symlink at the target is followed
/// to the file it names (the link stays a link). The file is opened once, without blocking:
/// what is not a regular file there (a FIFO, a device, a folder) is refused, and so is a file
/// the user may not write. From the making of the object until Commit has ended, the change
/// holds the file's exclusive lock (FileLock): a second change of the same file (another
/// window, another start of the program) waits for it up to kLockWaitMs and is then refused;
/// just before the commit, under the lock, the file must still be as it was when the lock
/// was taken, else the change is refused (it was made from content that is no longer there).
/// The complete new version is written into StagingPath(), a new hidden file beside that
/// file (so on its file system), created exclusively without following a symlink, with the
/// file's permissions; the object keeps its descriptor and works on it alone, never opening
/// the name again: its mode, owner and flush are given through it, it is checked to be still
/// at its name before it takes the file's place, and the in-place copy reads it. Commit puts
/// it in the file's place:
/// - by a rename over the file, when the file has no other links and the new file can carry
///   its mode, owner and group (chown where permitted); extended attributes are copied where
///   permitted. A crash leaves the old file or the complete new one.
/// - otherwise (a hard link, another owner) by copying the flushed new content over the
///   original in place, so that every name of the file sees it and the file keeps its owner,
///   group, mode and extended attributes. That is not atomic: before the copy starts, a
///   flushed journal beside the staging file marks it as the complete new version
///   (InterruptedCopy), and both stay until the copy has ended. A crash in the middle leaves
///   the file part-written; the next replacement of the file (and FinishInterrupted) first
///   finishes that copy from the marked version, or, where it cannot, tells the user where
///   the complete version is and refuses.
/// A file the user may write in a folder the user may not gets its staging file in the
/// per-user state folder (StateFolder), which outlives a reboot, and takes the in-place road;
/// with no place for a staging file at all it is not Writable() (but not Refused()). Making a
/// replacement first removes the unmarked staging files of that file that dead runs left
/// beside it (names of the program's own pattern, owned by the user, that no live run holds
/// locked); nothing else is ever removed. Each run notes the folders where it makes staging
/// files beside users' files in the state folder (flushed), so that the next start removes
/// those a crash or a refusal left there (FinishInterruptedAtStart). Staging files are named after the user's file they serve.
/// A target that is itself the staging file of a live replacement of this process (a fade
/// applied to a new part), by that name and whatever now stands there, is replaced by a rename, and that replacement goes on with the
/// new version's descriptor, so that it puts the changed version in the file's place.
/// The staging file is removed when the object goes, unless it took the file's place.
/// Move-only.
class FileReplacement
{
public:
    /// Prepares the replacement of `target`; the staging name ends in `extension` (with its
    /// dot), for readers that type a file by its name.
    explicit FileReplacement(const std::wstring& target, const std::wstring& extension = L".tmp");
    ~FileReplacement();
    FileReplacement(FileReplacement&& other) noexcept;
    FileReplacement& operator=(FileReplacement&&) = delete;
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    /// True when the staging file was made and the target may be written (or is new).
    bool Writable() const { return !m_sStaging.empty() && m_bWritable; }
    /// True when the target is refused: it may not be written, is no regular file, or is a
    /// symlink that names nothing.
    bool Refused() const { return !m_bWritable; }
    /// Where the new version is written; empty when it could not be made.
    const std::wstring& StagingPath() const { return m_sStaging; }
    /// The path a writer opens to fill the staging file: it reaches the file this object
    /// holds open, whatever another user of the folder puts at StagingPath() meanwhile
    /// (StagingPath() itself where /proc is not there). Valid while the object keeps that
    /// file; for writers only (not a target of another replacement, not for messages).
    std::wstring WritePath() const;
    /// The file that is replaced: the target with its symlinks followed.
    const std::wstring& FilePath() const { return m_sFile; }

    /// How Commit put the new version in place.
    enum Road
    {
        NotDone,
        Renamed,  ///< renamed over the file (or to a new file's name)
        InPlace   ///< copied over the original's content
    };
    /// Puts the complete staging file in the file's place. One durability rule, the desktop
    /// file layer's: a replacement of a file that holds something is flushed (the new
    /// content before the rename, then the folder), so that a crash leaves the old version
    /// or the new one, never an empty or partial file where a whole one was; a new file, or
    /// one over an empty file, replaces nothing and is not flushed (a crash soon after may
    /// lose it, never anything the user had); the in-place road is always flushed (its
    /// journal rests on it). `flush` false skips flushing a replacement on the rename road: for a target
    /// that is itself a working file of the program, whose owner flushes it before it takes
    /// a user's file's place. False when
    /// the target is refused or a step fails; the file is then as it was, except after a
    /// failure in the middle of the in-place copy, which keeps the staging file (the
    /// complete new version) beside it. A new file takes its name only while the name is
    /// free (an atomic rename that never replaces): a file that another program made there
    /// after the replacement was made stays, and the commit is refused (FoundTaken()).
    /// Each folder flush it rests on counts: its failure fails the commit.
    bool Commit(bool flush = true);
    /// The road the last Commit took.
    Road LastRoad() const { return m_Road; }
    /// True when the last Commit of a new file found its name taken by a file that another
    /// program made there after this change began: that file was kept, the commit refused.
    bool FoundTaken() const { return m_bTaken; }

    /// Finishes the changes of `target` whose copy in place a crash (or a failure) cut short:
    /// copies each complete new version that a journal marks over the file (under the file's
    /// lock) and removes it. True when none is left; else the user was told where the
    /// complete version is. A change of the file now running is left to finish its own.
    static bool FinishInterrupted(const std::wstring& target);
    /// At the program's start: the same for every complete new version in the state folder
    /// (and the temporary folders of dead runs) and in each folder that a dead run noted,
    /// whatever file it is for; then removes the unmarked staging files that dead runs left
    /// in those folders. It never waits for a lock: a file that another run holds is left to
    /// that run (a change finishes the file's cut copies before its own) and to the file's
    /// next open or change (FinishInterrupted). A dead run's note stays until all it led to
    /// is cleared.
    static void FinishInterruptedAtStart();

    /// The one-call form: copies the complete file `source` into a staging file beside
    /// `target` and commits it (flushed). `source` is left in place.
    static bool ReplaceWithCopy(const std::wstring& source, const std::wstring& target);
    /// The same from the file open at `source`, read from its start (for a file the
    /// program made, which is never opened again by its name); `source` stays open.
    static bool ReplaceWithCopyOf(int source, const std::wstring& target);

    /// True when `path` is the staging file of a live replacement of this process: a writer
    /// may fill it directly (it takes a file's place only once complete), and must never put
    /// another file in its place.
    static bool IsLiveStaging(const std::wstring& path);
    /// WritePath() of the live replacement whose staging file is `path`; else `path`.
    static std::wstring WritePathOf(const std::wstring& path);

    /// For tests: called between the making of the staging file and the commit's first use
    /// of its name, with the staging file's path.
    typedef void (*StagingHook)(const std::string& staging);
    static void SetStagingHook(StagingHook hook);

private:
    bool MakeStaging(const std::string& folder, const std::wstring& templ, unsigned mode, bool exact);
    bool CommitInPlace(int staging, int file);
    bool CommitIntoOwnStaging();
    /// Closes the staging file (and so gives up its lock); removes it unless it is kept.
    void CloseStaging();
    /// After the staging file took the file's name: it is no longer ours, nor is the lock.
    void TookName(const std::string& staging);

    std::wstring m_sFile;
    std::wstring m_sStaging;
    int m_nStaging = -1;  ///< the staging file, locked as this run's
    bool m_bOwnTarget = false;  ///< the target is a live replacement's staging file
    std::unique_ptr<FileLock> m_Lock;  ///< the change's lock on the file that is replaced
    FileIdentity m_Locked;             ///< the file as it was when the lock was taken
    bool m_bWritable = false;
    bool m_bKeepStaging = false;
    bool m_bAway = false;  ///< the staging file is in the state folder, not beside the file
    bool m_bTaken = false;  ///< the last commit found a new file's name taken
    Road m_Road = NotDone;
};

/// Files flushed to disk by replacements in this process, for tests that check which
/// replacements are flushed.
int ReplacementFlushes();
