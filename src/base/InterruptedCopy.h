// The journal of a copy over a file's content: a flushed mark beside the complete new version
// that says which file it is for, so that a copy cut short by a crash can be finished later.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/FileIdentity.h"

/// One copy of a complete new version (the staging file) over a file's content in place.
/// Before the copy starts the staging file is flushed, TakeFileState() reads what the file
/// holds then, and Mark() writes the journal beside the staging file (`<staging>.journal`:
/// the file's path and identity, the new version's size, and the file's size, modification
/// and change times and a digest of each 4 KB page of its content before the copy; flushed
/// with its folder). A journal on disk therefore always stands beside a complete new version
/// and tells what the copy can have left: the old content untouched (the same size and
/// times), or the new version's first pages over the old content's others (the copy writes
/// from the start, a page at a time at worst), or the whole new version. When its maker is
/// gone, Finish() copies that version over the file again (roll forward) only while the file
/// is still one of those; a file that another program wrote since (the old content put back,
/// anything else) is left as it is, with the journal and the complete version. A journal
/// that was cut short while it was written stands for a copy that never started. Its maker
/// is alive while it holds the staging file locked (LockAsLive).
class InterruptedCopy
{
public:
    InterruptedCopy() = default;
    /// The copy of `staging` over `file`; `identity` holds that file's device and inode and
    /// the new version's size.
    InterruptedCopy(std::string staging, std::string file, const FileIdentity& identity);

    /// The name ending of journals.
    static const char* Suffix();
    /// True when `name` ends like a journal.
    static bool IsJournalName(const std::string& name);
    /// Reads the journal at `path`; false when it is no complete journal.
    static bool Load(const std::string& path, InterruptedCopy* copy);

    /// Reads the state of the file open at `file` before the copy (see the class); false
    /// when it cannot be read.
    bool TakeFileState(int file);
    /// Writes the journal, flushed with its folder; false (nothing left) on failure.
    bool Mark() const;
    /// Copies the staging file (`staging`, open for reading) over the file (`file`, open for
    /// writing): the whole content, cut to the new size, flushed. False on any failure.
    bool CopyOver(int staging, int file) const;
    /// Removes the journal (the copy has ended); the staging file is the caller's.
    void Unmark() const;
    /// Finishes a copy whose maker is gone, from the staging file open (and taken from the
    /// dead run) at `staging` over the file open (and locked) at `file`: copies it when
    /// `file` is still the file the copy was for, holds what the copy can have left of it
    /// and nothing written since, and the staging file still holds the whole new version;
    /// then removes the journal and the staging file. With no staging file (`staging` -1 and
    /// nothing at its name) the journal is removed. False (both left as they are) when the
    /// copy cannot be finished; a journal of an earlier format, which does not tell what the
    /// file held, is never finished.
    bool Finish(int staging, int file) const;
    /// True when the file open at `file` holds what this copy can have left of it (see the
    /// class), read against the complete new version open at `staging`.
    bool LeftByTheCopy(int staging, int file) const;

    /// True when the copy is one of the file at `path` (the same file, or the same path).
    bool IsOf(const std::string& path) const;
    /// True when the file open at `fd` is the file the copy is for.
    bool IsOf(int fd) const;
    /// The file the copy is for (device and inode) and the new version's size.
    const FileIdentity& Identity() const { return m_Identity; }
    const std::string& StagingPath() const { return m_sStaging; }
    const std::string& FilePath() const { return m_sFile; }
    std::string JournalPath() const;

    /// For tests: called with each block of a copy over a file before it is written.
    typedef void (*BlockHook)(int64_t offset);
    static void SetBlockHook(BlockHook hook);

private:
    std::string m_sStaging;
    std::string m_sFile;
    FileIdentity m_Identity;
    bool m_bHasState = false;  ///< the file's state before the copy is known
    int64_t m_nOldSize = -1;
    int64_t m_nOldModifiedNs = 0;
    int64_t m_nOldChangedNs = 0;
    std::vector<uint64_t> m_OldPages;  ///< a digest of each page of the old content
};
