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

namespace
{
std::atomic<int> g_nWaitMs{kLockWaitMs};
const long kPollNs = 20 * 1000 * 1000L;

bool SameNode(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
}  // namespace

FileLock::~FileLock() { Release(); }

void FileLock::Release()
{
    if (m_nFd >= 0)
        ::close(m_nFd);
    m_nFd = -1;
}

void FileLock::SetWaitForTests(int ms) { g_nWaitMs = ms < 0 ? kLockWaitMs : ms; }

FileLock::Outcome FileLock::Take(const std::string& path, bool write)
{
    Release();
    int waited = 0;
    const int waitMs = g_nWaitMs.load();
    for (;;)
    {
        // Never blocking in open: a FIFO would wait for a writer for good.
        int fd = ::open(path.c_str(), (write ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 && write && errno == EACCES)
            fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return errno == ENOENT ? Missing : Refused;
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        {
            ::close(fd);
            return Refused;
        }
        (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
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
        struct stat now;
        const bool named = ::lstat(path.c_str(), &now) == 0;
        if (named && SameNode(now, st))
        {
            m_nFd = fd;
            return Locked;
        }
        ::close(fd);
        if (!named)
            return errno == ENOENT ? Missing : Refused;
    }
}

bool LockAsLive(int fd, const std::string& path)
{
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return false;
    // A run that removes what dead runs left may have taken this name just before the lock.
    struct stat own;
    struct stat named;
    return ::fstat(fd, &own) == 0 && ::lstat(path.c_str(), &named) == 0 && SameNode(own, named);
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
