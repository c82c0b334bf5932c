// File identities from the file's status.
#include "base/FileIdentity.h"

#include <sys/stat.h>

#include "base/FilePaths.h"

FileIdentity FileIdentity::Of(const std::wstring& path)
{
    FileIdentity id;
    struct stat st;
    if (path.empty() || ::stat(ToPath(path).c_str(), &st) != 0)
        return id;
    id.Device = static_cast<uint64_t>(st.st_dev);
    id.Inode = static_cast<uint64_t>(st.st_ino);
    id.Size = static_cast<int64_t>(st.st_size);
    id.ModifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    id.Known = true;
    return id;
}

bool FileIdentity::SameAs(const FileIdentity& other) const
{
    return Known && other.Known && Device == other.Device && Inode == other.Inode && Size == other.Size &&
           ModifiedNs == other.ModifiedNs;
}
