// A file descriptor closed on every way out, the opening of a regular file without waiting,
// the flush of a folder's entries, and the path of an open file.
#pragma once

#include <string>

/// Owns one open file descriptor (or none, -1) and closes it when it goes.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : m_nFd(fd) {}
    ~FileDescriptor() { Close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return m_nFd; }
    /// Closes the descriptor now; false when the close reported an error.
    bool Close();

    /// Opens the regular file at `path` with `flags` (O_RDONLY, O_RDWR, O_NOFOLLOW, ...),
    /// close-on-exec and never waiting in the open: what is not a regular file there (a
    /// FIFO, which would wait for a writer for good, a device, which could be read for
    /// ever, a folder) is refused. The descriptor (blocking from then on), or -1 with errno
    /// set (EINVAL for what is not a regular file).
    static int OpenRegularFile(const std::string& path, int flags);
    /// Flushes a folder's entries (a created, renamed or removed name in it) to disk. False
    /// when the flush failed (EIO, ENOSPC, ...): a name made, renamed or removed there may
    /// then not outlive a power cut, and a step that rests on it must fail. A folder the user
    /// may not read (which cannot be opened to be flushed) and a file system that keeps no
    /// folder flush (EINVAL, EROFS) count as flushed.
    static bool SyncFolder(const std::string& folder);
    /// For tests: asked before each folder flush with the folder; a nonzero errno it returns
    /// fails that flush as the disk would.
    typedef int (*FolderFlushHook)(const std::string& folder);
    static void SetFolderFlushHook(FolderFlushHook hook);
    /// The folder part of a path: "." without a slash, "/" for a file at the root.
    static std::string FolderOf(const std::string& path);
    /// A path that opens the very file open at `fd`, whatever now stands at its name: the
    /// descriptor's own entry in /proc (for writers that take a path); `name` where /proc
    /// does not show it.
    static std::string PathOf(int fd, const std::string& name);

private:
    int m_nFd;
};
