// What identifies the content of a file on disk: device, inode, size and modification time.
#pragma once

#include <cstdint>
#include <string>

/// Taken when a file is opened and compared later: a file rewritten in place changes its
/// size or modification time, a file replaced by a rename changes its inode.
struct FileIdentity
{
    uint64_t Device = 0;
    uint64_t Inode = 0;
    int64_t Size = -1;
    int64_t ModifiedNs = 0;  ///< nanoseconds since the epoch
    bool Known = false;      ///< false when the file's status could not be read

    /// The identity of the file at `path` (symlinks followed); not Known when there is none.
    static FileIdentity Of(const std::wstring& path);
    /// The identity of the file open at `fd`.
    static FileIdentity OfDescriptor(int fd);
    /// The identity of what `path` names itself (a symlink is not followed).
    static FileIdentity OfName(const std::string& path);
    /// True when `path` (a symlink not followed) still names the file open at `fd`, not
    /// another file or a symlink put in its place.
    static bool StillNamed(int fd, const std::string& path);

    /// Equal when both are known and all four fields match.
    bool SameAs(const FileIdentity& other) const;
    /// True when both are known and name one file (device and inode), whatever its content.
    bool SameFileAs(const FileIdentity& other) const;
};
