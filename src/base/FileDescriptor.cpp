// A file descriptor closed on every way out, the opening of a regular file without waiting,
// the flush of a folder's entries, and the path of an open file.
#include "base/FileDescriptor.h"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Starts out null, so SyncFolder asks nothing until a test installs a hook; it is atomic so that a
// hook set on one thread is read safely by a flush on another.
std::atomic<FileDescriptor::FolderFlushHook> g_FlushHook{nullptr};
}  // namespace

bool FileDescriptor::Close()
{
    // A descriptor of -1 counts as a successful close, and m_nFd is reset even when close fails,
    // so the destructor never closes the number a second time.
    const bool ok = m_nFd < 0 || ::close(m_nFd) == 0;
    m_nFd = -1;
    return ok;
}

int FileDescriptor::OpenRegularFile(const std::string& path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        ::close(fd);
        // Set after the close so that the caller reads EINVAL, not whatever errno the close may
        // have left.
        errno = EINVAL;
        return -1;
    }
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

void FileDescriptor::SetFolderFlushHook(FolderFlushHook hook) { g_FlushHook = hook; }

bool FileDescriptor::SyncFolder(const std::string& folder)
{
    if (const FolderFlushHook hook = g_FlushHook.load())
        if (const int error = hook(folder))
        {
            errno = error;
            return false;
        }
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Only EACCES counts as flushed; any other open failure fails the flush.
    if (fd.Get() < 0)
        return errno == EACCES;
    return ::fsync(fd.Get()) == 0 || errno == EINVAL || errno == EROFS;
}

std::string FileDescriptor::FolderOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // Examples: "/a/b" gives "/a", "/b" gives "/", and "b" gives ".".
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string FileDescriptor::PathOf(int fd, const std::string& name)
{
    if (fd < 0)
        return name;
    const std::string own = "/proc/self/fd/" + std::to_string(fd);
    struct stat held;
    struct stat seen;
    // The /proc entry is returned only when its device and inode match the descriptor's own, so
    // the path is known to reopen the held file.
    if (::fstat(fd, &held) != 0 || ::stat(own.c_str(), &seen) != 0 || held.st_dev != seen.st_dev ||
        held.st_ino != seen.st_ino)
        return name;
    return own;
}
