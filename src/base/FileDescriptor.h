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
    /// Flushes a folder's entries (a created, renamed or removed name in it); errors are ignored.
    static void SyncFolder(const std::string& folder);
    /// The folder part of a path: "." without a slash, "/" for a file at the root.
    static std::string FolderOf(const std::string& path);
    /// A path that opens the very file open at `fd`, whatever now stands at its name: the
    /// descriptor's own entry in /proc (for writers that take a path); `name` where /proc
    /// does not show it.
    static std::string PathOf(int fd, const std::string& name);

private:
    int m_nFd;
};
