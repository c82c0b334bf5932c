// A file descriptor closed on every way out, and the flush of a folder's entries.
#include "base/FileDescriptor.h"

#include <fcntl.h>
#include <unistd.h>

bool FileDescriptor::Close()
{
    const bool ok = m_nFd < 0 || ::close(m_nFd) == 0;
    m_nFd = -1;
    return ok;
}

void FileDescriptor::SyncFolder(const std::string& folder)
{
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Get() >= 0)
        (void)::fsync(fd.Get());
}

std::string FileDescriptor::FolderOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}
