// A file descriptor closed on every way out, and the flush of a folder's entries.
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

    /// Flushes a folder's entries (a created, renamed or removed name in it); errors are ignored.
    static void SyncFolder(const std::string& folder);
    /// The folder part of a path: "." without a slash, "/" for a file at the root.
    static std::string FolderOf(const std::string& path);

private:
    int m_nFd;
};
