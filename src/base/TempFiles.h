// Temporary files: names from "%" templates, created exclusively, and the safe replacement
// of a file by a complete copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

/// The name template of the working copies the gain processors and the gain modifier write.
extern const wchar_t* const kWorkingCopyTemplate;

/// The system's temporary folder.
std::wstring TempFolder();

/// A name in `folder` made from `templ`, each "%" replaced by a random hex digit. Nothing is
/// created; prefer CreateTempFile.
std::wstring MakeTempName(const std::wstring& folder, const std::wstring& templ);

/// Creates a new empty file from `templ` ("KV%%%%%%%%.tmp", ...) in the temporary folder,
/// exclusively (an existing name is never reused or truncated). Returns its full path, or
/// empty on failure. The caller owns the file and removes it.
std::wstring CreateTempFile(const std::wstring& templ);
/// The same in another folder; `mode` is the new file's permissions (less the umask).
std::wstring CreateTempFileIn(const std::wstring& folder, const std::wstring& templ,
                              unsigned mode = 0600);
/// Creates a new empty file exclusively under the first name of `nextName` that is not taken,
/// trying a bounded number of names. Returns the name, or empty when `nextName` gives an
/// empty name, the names run out or the creation fails for another reason than a taken name.
std::wstring CreateNewFile(const std::function<std::wstring()>& nextName, unsigned mode = 0600);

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

/// Puts a copy of `source` in the place of `target`: the copy is written next to the target
/// under a temporary name, flushed to disk and renamed over the target. On any failure the
/// target stays as it was and no partial file remains. `source` is left in place.
bool ReplaceFileWithCopy(const std::wstring& source, const std::wstring& target);

/// Creates a new empty file beside `target` (in its folder, so on its file system) under a
/// hidden temporary name, exclusively, with the permissions any new file of the user's gets
/// (0666 less the umask): a working copy that can take the target's place by a rename alone.
/// Its name ends in `extension` (with its dot), for readers that type a file by its name.
/// Returns its path, or empty on failure. The caller owns the file.
std::wstring CreateTempFileBeside(const std::wstring& target,
                                  const std::wstring& extension = L".tmp");
/// Puts the complete file `staging`, which lies in the target's folder (CreateTempFileBeside),
/// in the place of `target`: it gets the target's permissions where they can be read, is
/// flushed to disk (unless `flush` is false: for a target that is itself a working file, whose
/// owner flushes it before it takes a user's file's place) and renamed over the target. On
/// failure the target stays as it was and `staging` is left for its owner to remove; on
/// success `staging` is gone.
bool ReplaceFileWithStaging(const std::wstring& staging, const std::wstring& target,
                            bool flush = true);

/// Keeps the disk busy while a file is still being written: starts writing its bytes up to
/// `end` that are not yet under way (from `*from` on) to disk without waiting, when they make
/// at least `chunk` bytes, and moves `*from` on. A later flush then has less to wait for.
/// Errors are ignored (the flush reports them).
void StartWriteback(int fd, int64_t* from, int64_t end, int64_t chunk);

/// Files flushed to disk by ReplaceFileWithCopy and ReplaceFileWithStaging in this process,
/// for tests that check which replacements are flushed.
int ReplacementFlushes();

/// Removes a file, ignoring every error. True when it is gone.
bool RemoveFileQuietly(const std::wstring& path);
