// File identities from the file's status.
#include "base/FileIdentity.h"

#include <sys/stat.h>

#include "base/FilePaths.h"

namespace
{
FileIdentity FromStatus(const struct stat& st)
{
    FileIdentity id;
    id.Device = static_cast<uint64_t>(st.st_dev);
    id.Inode = static_cast<uint64_t>(st.st_ino);
    id.Size = static_cast<int64_t>(st.st_size);
    // For example, 2 s and 5 ns give 2000000005 ns.
    id.ModifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    id.Known = true;
    return id;
}
}  // namespace

FileIdentity FileIdentity::Of(const std::wstring& path)
{
    struct stat st;
    // An empty path gives an identity that is not Known, without calling stat.
    if (path.empty() || ::stat(ToPath(path).c_str(), &st) != 0)
        return FileIdentity();
    return FromStatus(st);
}

FileIdentity FileIdentity::OfDescriptor(int fd)
{
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return FileIdentity();
    return FromStatus(st);
}

FileIdentity FileIdentity::OfName(const std::string& path)
{
    struct stat st;
    // lstat reports a symlink's own device and inode, not its target's.
    if (path.empty() || ::lstat(path.c_str(), &st) != 0)
        return FileIdentity();
    return FromStatus(st);
}

bool FileIdentity::StillNamed(int fd, const std::string& path)
{
    // When either side's status cannot be read, the answer is false, because SameFileAs needs both
    // to be Known.
    return OfDescriptor(fd).SameFileAs(OfName(path));
}

bool FileIdentity::SameFileAs(const FileIdentity& other) const
{
    return Known && other.Known && Device == other.Device && Inode == other.Inode;
}

bool FileIdentity::SameAs(const FileIdentity& other) const
{
    // Size and ModifiedNs catch a rewrite in place that keeps the same inode.
    return Known && other.Known && Device == other.Device && Inode == other.Inode && Size == other.Size &&
           ModifiedNs == other.ModifiedNs;
}
