// Locks on files: the exclusive lock a change holds on the file it changes, and the lock by
// which a run of the program tells that its own working files and folders are in use.
#pragma once

#include <string>

/// How long a change waits for another change of the same file to end, in ms.
constexpr int kLockWaitMs = 5000;

/// The exclusive lock (flock) of one change on a user's file, held from before the file is
/// read until its new version is in place, so that a second window or program that changes
/// the same file waits for it or is refused. The file is opened once, without following a
/// symlink and without blocking (a FIFO or a device is refused, never waited on); what is
/// not a regular file is refused. A file that another run replaced by a rename while this
/// one waited is opened again under its name, so that the lock is always on the file the
/// name stands for. Move-less; closed (and so unlocked) when it goes.
class FileLock
{
public:
    /// What Take found.
    enum Outcome
    {
        Locked,   ///< the file is open (Fd) and locked
        Missing,  ///< nothing is at the path
        Busy,     ///< another change held the lock longer than the wait
        Refused   ///< no regular file, not writable (with `write`), or its status is unreadable
    };

    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    /// Opens the regular file at `path` (read and write with `write`, else read) and waits up
    /// to kLockWaitMs for its exclusive lock; without `wait`, a lock that another holds is
    /// Busy at once.
    Outcome Take(const std::string& path, bool write, bool wait = true);
    /// The open file, or -1.
    int Fd() const { return m_nFd; }
    /// Unlocks and closes the file now.
    void Release();

    /// For tests: how long a change waits for another change of the same file, in ms.
    static void SetWaitForTests(int ms);

private:
    int m_nFd = -1;
};

/// Marks a file or folder that this run just made, open at `fd`, as in use by a live run
/// for as long as the descriptor stays open (an exclusive flock). False when another run
/// took it in the meantime to remove it (it is then gone or going: make another).
bool LockAsLive(int fd, const std::string& path);
/// The one answer to "is the run that made this still alive": true while a run holds the
/// lock of LockAsLive on what `path` names (never following a symlink), and also when it
/// cannot be told (what cannot be opened is left alone). A process number in a name says
/// nothing: numbers repeat in containers and after a reboot.
bool HeldByALiveRun(const std::string& path);
/// For removing what a dead run left: opens what `path` names (never following a symlink)
/// and takes its lock; the descriptor when no live run holds it (closing it releases the
/// lock), else -1. Removing the name while holding the descriptor keeps a run that is
/// making the same name from taking it for its own.
int TakeFromADeadRun(const std::string& path);
