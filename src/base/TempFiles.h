// Temporary files: this run's own temporary folder, the per-user folder that outlives a
// reboot, names from "%" templates, files created exclusively, folder listings and copying
// between descriptors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

/// The name template of the working copies the gain processors and the gain modifier write.
extern const wchar_t* const kWorkingCopyTemplate;
/// The size of the blocks in which files are copied.
constexpr size_t kCopyBlock = 1 << 16;

/// The system's temporary folder ($TMPDIR, else /tmp).
std::wstring SystemTempFolder();
/// This run's own folder inside the system's temporary folder ("KVT" followed by the process
/// id, a dash and a random part; 0700), where every temporary file of the program goes. The
/// run holds it locked (LockAsLive) and open for its whole life. Every call checks that the
/// name still stands for that folder (not a symlink, this user's, 0700): when a cleaner
/// removed it and something else took its name, a new folder is made and nothing is ever
/// made where the name now points. The first call for a system temporary folder makes it and
/// removes the folders that dead runs left there (only folders of that pattern, owned by this
/// user, that no live run holds locked, whatever process number their name holds). Removed
/// with its content at the process's normal exit, through its descriptor and never through a
/// symlink. A complete new version that the journal of an unfinished copy in place marks
/// (InterruptedCopy) stays in a folder with its journal. Falls back to the system temporary
/// folder itself when the folder cannot be made.
std::wstring TempFolder();
/// For a path kept from an earlier TempFolder(): this run's folder as it stands now (the
/// same folder, checked, or a new one when the name no longer stands for it); any other
/// folder as it is.
std::wstring RunFolderNow(const std::wstring& folder);
/// The per-user folder that outlives a reboot ($XDG_STATE_HOME/quorvel, by default
/// ~/.local/state/quorvel; 0700, made where missing), where the complete new versions of
/// files in folders the user may not write wait with their journals, and where each run
/// notes the staging files it makes beside users' files. Empty when it cannot be made or
/// its name does not stand for a folder of this user's own.
std::wstring StateFolder();

/// The run folders (see TempFolder) in `base` of dead runs (and with `withOwn` this run's
/// own, where made), owned by this user.
std::vector<std::wstring> GoneRunFolders(const std::wstring& base, bool withOwn = false);

/// The names in a folder, "." and ".." left out (empty when it cannot be read).
std::vector<std::string> NamesIn(const std::string& folder);
/// The same for the folder open at `dirFd`.
std::vector<std::string> NamesAt(int dirFd);
/// Removes what the folder open at `dirFd` holds, except the names `keep` says to keep,
/// never following a symlink (a symlink in it is removed as a name); subfolders are emptied
/// and removed the same way. Errors are ignored.
void RemoveContentAt(int dirFd, const std::function<bool(const std::string& name)>& keep);

/// Creates a new file at `path` exclusively (O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC, open for
/// reading and writing): an existing name, a symlink included, is never opened. The
/// descriptor, or -1 with errno set.
int CreateFileExclusively(const std::string& path, unsigned mode);

/// A name in `folder` made from `templ`, each "%" replaced by a random hex digit. Nothing is
/// created; prefer CreateTempFile.
std::wstring MakeTempName(const std::wstring& folder, const std::wstring& templ);

/// Creates a new empty file from `templ` ("KV%%%%%%%%.tmp", ...) in the temporary folder,
/// exclusively (an existing name is never reused or truncated). Returns its full path, or
/// empty on failure. The caller owns the file and removes it.
std::wstring CreateTempFile(const std::wstring& templ);
/// The same in another folder; `mode` is the new file's permissions (less the umask). With
/// `fd`, the new file's descriptor is handed back there (see CreateNewFile).
std::wstring CreateTempFileIn(const std::wstring& folder, const std::wstring& templ,
                              unsigned mode = 0600, int* fd = nullptr);
/// Creates a new empty file exclusively under the first name of `nextName` that is not taken,
/// trying a bounded number of names. Returns the name, or empty when `nextName` gives an
/// empty name, the names run out or the creation fails for another reason than a taken name.
/// With `fd`, the new file's descriptor is handed back there (the caller closes it), else it
/// is closed.
std::wstring CreateNewFile(const std::function<std::wstring()>& nextName, unsigned mode = 0600,
                           int* fd = nullptr);

/// Makes a write past the process's file-size limit (ulimit -f) fail with EFBIG, so that it
/// takes the writer's failure road, instead of killing the process (SIGXFSZ). At the start.
void FailWritesPastFileSizeLimit();

/// Writes all `n` bytes to `fd`, going on after interruptions (EINTR) and short writes.
/// False on any other failure.
bool WriteAll(int fd, const void* data, size_t n);

/// Sees (and may change) one block of a copy before it is written: its bytes, their count and
/// the offset of the first one from where the copy began.
typedef std::function<void(unsigned char* block, size_t size, int64_t offset)> CopyBlockFn;
/// Copies what `in` reads up to its end into `out` in blocks of `blockSize` bytes (reads and
/// writes go on after interruptions), handing each block to `onBlock` (may be empty) first.
/// False on a read or write failure. Neither descriptor is closed.
bool CopyFileData(int in, int out, size_t blockSize, const CopyBlockFn& onBlock = CopyBlockFn());

/// Keeps the disk busy while a file is still being written: starts writing its bytes up to
/// `end` that are not yet under way (from `*from` on) to disk without waiting, when they make
/// at least `chunk` bytes, and moves `*from` on. A later flush then has less to wait for.
/// Errors are ignored (the flush reports them).
void StartWriteback(int fd, int64_t* from, int64_t end, int64_t chunk);

/// Copies the content of the regular file at `source` into the existing file `target`
/// (truncated first), which keeps its own permissions. False on any failure (the copy may be partial).
bool CopyFileContent(const std::wstring& source, const std::wstring& target);

/// Copies the regular file at `source` (see FileDescriptor::OpenRegularFile: a FIFO or a
/// device is refused without waiting) into a new file at `target`, created exclusively
/// (0600) and written through its descriptor. False on any failure; nothing is then left
/// at `target`.
bool CopyIntoNewFile(const std::wstring& source, const std::wstring& target);

/// Removes a file, ignoring every error. True when it is gone.
bool RemoveFileQuietly(const std::wstring& path);
