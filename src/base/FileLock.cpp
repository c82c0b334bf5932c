// Locks on files: a change's lock on its file, and the locks that tell a live run's working
// files from those that a dead run left.
#include "base/FileLock.h"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "base/FileDescriptor.h"
#include "base/FileIdentity.h"

namespace
{
std::atomic<int> g_nWaitMs{kLockWaitMs};
const long kPollNs = 20 * 1000 * 1000L;
}  // namespace

FileLock::~FileLock() { Release(); }

void FileLock::Release()
{
    if (m_nFd >= 0)
        ::close(m_nFd);
    m_nFd = -1;
}

void FileLock::SetWaitForTests(int ms) { g_nWaitMs = ms < 0 ? kLockWaitMs : ms; }

FileLock::Outcome FileLock::Take(const std::string& path, bool write, bool wait)
{
    Release();
    int waited = 0;
    const int waitMs = wait ? g_nWaitMs.load() : 0;
    for (;;)
    {
        int fd = FileDescriptor::OpenRegularFile(path, (write ? O_RDWR : O_RDONLY) | O_NOFOLLOW);
        if (fd < 0 && write && errno == EACCES)
            fd = FileDescriptor::OpenRegularFile(path, O_WRONLY | O_NOFOLLOW);
        if (fd < 0)
            return errno == ENOENT ? Missing : Refused;
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        {
            if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= waitMs)
            {
                ::close(fd);
                return Busy;
            }
            const struct timespec pause = {0, kPollNs};
            ::nanosleep(&pause, nullptr);
            waited += static_cast<int>(kPollNs / 1000000L);
        }
        // The change that held the lock may have renamed its new version over the name:
        // the lock must be on what the name stands for now.
        const FileIdentity now = FileIdentity::OfName(path);
        const int error = errno;
        if (now.SameFileAs(FileIdentity::OfDescriptor(fd)))
        {
            m_nFd = fd;
            return Locked;
        }
        ::close(fd);
        if (!now.Known)
            return error == ENOENT ? Missing : Refused;
    }
}

bool LockAsLive(int fd, const std::string& path)
{
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return false;
    // A run that removes what dead runs left may have taken this name just before the lock.
    return FileIdentity::StillNamed(fd, path);
}

int TakeFromADeadRun(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) ||
        ::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool HeldByALiveRun(const std::string& path)
{
    const int fd = TakeFromADeadRun(path);
    if (fd < 0)
        return true;
    ::close(fd);
    return false;
}
