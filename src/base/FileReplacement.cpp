// Replacing a file: the staging file beside it, the rename road and the in-place road.
#include "base/FileReplacement.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "base/FileDescriptor.h"
#include "base/FileLock.h"
#include "base/FilePaths.h"
#include "base/InterruptedCopy.h"
#include "base/KVMessageBox.h"
#include "base/TempFiles.h"

namespace
{
const char kStagingPrefix[] = ".KVR";
const char kNotePrefix[] = "run-";
const char kNoteSuffix[] = ".staging";
std::atomic<int> g_nFlushes{0};
std::atomic<FileReplacement::StagingHook> g_StagingHook{nullptr};

bool Flush(int fd)
{
    ++g_nFlushes;
    return ::fsync(fd) == 0;
}

std::string NameOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// The file a target names: a symlink followed to its file; empty for a dangling link or a
/// path whose status cannot be read. A missing target is its own file (a new one).
std::string Resolve(const std::string& target)
{
    struct stat st;
    if (::lstat(target.c_str(), &st) != 0)
        return errno == ENOENT ? target : std::string();
    if (!S_ISLNK(st.st_mode))
        return target;
    char* real = ::realpath(target.c_str(), nullptr);
    if (real == nullptr)
        return std::string();
    std::string resolved(real);
    std::free(real);
    return resolved;
}

/// The start of the names of the staging files of the file named `name`: the prefix, a hash
/// of the name, and a dash (the maker's process id and a random part follow).
std::string StagingStem(const std::string& name)
{
    uint32_t h = 2166136261u;  // FNV-1a
    for (unsigned char c : name)
        h = (h ^ c) * 16777619u;
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x-", static_cast<unsigned>(h));
    return std::string(kStagingPrefix) + hex;
}

/// A name of the staging files' pattern, taken apart: the stem of the file it serves, its
/// maker's process id, and whether it is the journal of an in-place copy.
struct StagingName
{
    std::string stem;
    long pid = 0;
    bool journal = false;
};

bool ParseStagingName(const std::string& name, StagingName* parsed)
{
    const size_t stemLength = sizeof kStagingPrefix - 1 + 9;  // the prefix, 8 hex digits, a dash
    if (name.size() <= stemLength || name.compare(0, sizeof kStagingPrefix - 1, kStagingPrefix) != 0 ||
        name[stemLength - 1] != '-')
        return false;
    for (size_t i = sizeof kStagingPrefix - 1; i + 1 < stemLength; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i])))
            return false;
    char* end = nullptr;
    const long pid = std::strtol(name.c_str() + stemLength, &end, 10);
    if (pid <= 0 || end == nullptr || *end != '-' || !std::isdigit(static_cast<unsigned char>(name[stemLength])))
        return false;
    parsed->stem = name.substr(0, stemLength);
    parsed->pid = pid;
    parsed->journal = InterruptedCopy::IsJournalName(name);
    return true;
}

bool OwnRegularFile(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

/// Removes the name `path` while it stands for the file open at `fd`.
void UnlinkIfStill(int fd, const std::string& path)
{
    if (FileIdentity::StillNamed(fd, path))
        ::unlink(path.c_str());
}

/// The staging files of this process's live replacements, by path, each with where its
/// replacement keeps its descriptor: a replacement of one of them puts its new version in
/// that staging file's place and hands its own descriptor over.
class LiveStaging
{
public:
    void Add(const std::string& path, int* fd)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Files[path] = fd;
    }
    void Remove(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Files.erase(path);
    }
    /// The status of the live staging file at `path`; false when there is none.
    bool Status(const std::string& path, struct stat* st)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto it = m_Files.find(path);
        return it != m_Files.end() && ::fstat(*it->second, st) == 0;
    }
    /// The path that reaches the live staging file at `path` through its descriptor; `path`
    /// when there is none.
    std::string WritePath(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto it = m_Files.find(path);
        return it == m_Files.end() ? path : FileDescriptor::PathOf(*it->second, path);
    }
    /// Renames the file open at `fd` (named `from`) over the live staging file at `path`,
    /// whose replacement then owns `fd` in place of its old descriptor. False (nothing
    /// changed) when either is no longer what its name stands for.
    bool Take(const std::string& path, const std::string& from, int fd)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto it = m_Files.find(path);
        if (it == m_Files.end() || !FileIdentity::StillNamed(*it->second, path) ||
            !FileIdentity::StillNamed(fd, from) || ::rename(from.c_str(), path.c_str()) != 0)
            return false;
        ::close(*it->second);
        *it->second = fd;
        return true;
    }

private:
    std::mutex m_Mutex;
    std::map<std::string, int*> m_Files;
};

LiveStaging& Live()
{
    static LiveStaging s_Live;
    return s_Live;
}

/// This run's note, in the state folder, of the folders where it makes staging files beside
/// users' files: each folder once, flushed before the first staging file there is written
/// (a power cut must not leave a staging file that no note leads to). Locked as the run's
/// while it lives. At the run's normal end the note goes, unless a staging file of the run
/// is left in one of those folders (a folder made read-only in the middle of a split, a
/// complete version that waits with its journal): the next start then clears it.
class StagingNotes
{
public:
    ~StagingNotes()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_nFd < 0 || ::getpid() != m_nMaker)
            return;
        if (!LeftIn())
            UnlinkIfStill(m_nFd, m_sPath);
        ::close(m_nFd);
    }

    /// Notes the folder of `staging` (an absolute path) where it is not noted yet.
    void Note(const std::string& staging)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (::getpid() != m_nMaker)
        {
            // A forked child is a run of its own, with a note of its own.
            if (m_nFd >= 0)
                ::close(m_nFd);
            m_nFd = -1;
            m_bTried = false;
            m_Folders.clear();
            m_nMaker = ::getpid();
        }
        const std::string folder = FileDescriptor::FolderOf(staging);
        if (!m_Folders.insert(folder).second)
            return;
        if (m_nFd < 0 && !m_bTried)
            Open();
        if (m_nFd >= 0)
        {
            // Not counted: a note that a failing disk loses leaves hidden files, never a
            // user's file in danger.
            const std::string entry = folder + '\0';
            if (WriteAll(m_nFd, entry.data(), entry.size()))
                (void)::fdatasync(m_nFd);
        }
    }

private:
    void Open()
    {
        m_bTried = true;
        const std::wstring state = StateFolder();
        if (state.empty())
            return;
        int fd = -1;
        const std::wstring templ = FromPath(std::string(kNotePrefix) + "%%%%%%%%%%%%" + kNoteSuffix);
        const std::wstring path = CreateTempFileIn(state, templ, 0600, &fd);
        if (path.empty())
            return;
        m_sPath = ToPath(path).string();
        if (!LockAsLive(fd, m_sPath))
        {
            ::close(fd);
            return;
        }
        (void)FileDescriptor::SyncFolder(ToPath(state).string());
        m_nFd = fd;
    }

    /// Tries once more to remove the staging files this run left in the noted folders; true
    /// when one of them (or a journal of this run's) is still there.
    bool LeftIn() const
    {
        bool left = false;
        for (const std::string& folder : m_Folders)
            for (const std::string& name : NamesIn(folder))
            {
                StagingName parsed;
                if (!ParseStagingName(name, &parsed) || parsed.pid != static_cast<long>(m_nMaker))
                    continue;
                const std::string path = folder + "/" + name;
                if (parsed.journal || Exists(path + InterruptedCopy::Suffix()))
                {
                    left = true;
                    continue;
                }
                if (!OwnRegularFile(path))
                    continue;
                // A replacement still alive at the end (or a live run of the same number in
                // another container) holds its staging file: that one stays too.
                FileDescriptor mine(TakeFromADeadRun(path));
                if (mine.Get() >= 0)
                    UnlinkIfStill(mine.Get(), path);
                left = left || Exists(path);
            }
        return left;
    }

    pid_t m_nMaker = ::getpid();
    std::mutex m_Mutex;
    std::string m_sPath;
    int m_nFd = -1;
    bool m_bTried = false;
    std::set<std::string> m_Folders;
};

StagingNotes& Notes()
{
    static StagingNotes s_Notes;
    return s_Notes;
}

void TellKept(const InterruptedCopy& copy)
{
    KVMessageBox(L"A change of \u201C" + FromPath(copy.FilePath()) +
                 L"\u201D was cut short and could not be finished; its complete new version is kept in \u201C" +
                 FromPath(copy.StagingPath()) + L"\u201D.");
}

/// Finishes the in-place copies that dead runs (or failed replacements of this run) cut
/// short, whose journals lie in `folder`: those of the stem `stem`, or every one for an empty
/// stem. `file` is the file this change holds locked, open at `fileFd` (empty, -1: none); a
/// copy over another file takes that file's lock first, and a copy whose file another
/// change holds locked is left to it (after a wait for its lock, unless `wait` is false: the
/// program's start never waits, and counts such a copy as left). A copy that cannot be
/// finished is left and the user told; false when one of them was a copy over `file`
/// (empty: any).
bool FinishJournalsIn(const std::string& folder, const std::string& stem, const std::string& file, int fileFd,
                      bool wait = true)
{
    bool finished = true;
    for (const std::string& name : NamesIn(folder))
    {
        StagingName parsed;
        if (!ParseStagingName(name, &parsed) || !parsed.journal || (!stem.empty() && parsed.stem != stem))
            continue;
        const std::string path = folder + "/" + name;
        const std::string staging = path.substr(0, path.size() - std::char_traits<char>::length(InterruptedCopy::Suffix()));
        if (!OwnRegularFile(path))
            continue;
        // Its maker is alive while it holds the staging file: it may still be copying.
        FileDescriptor held(TakeFromADeadRun(staging));
        if (held.Get() < 0 && Exists(staging))
            continue;
        InterruptedCopy copy;
        if (!InterruptedCopy::Load(path, &copy))
        {
            // Cut short while it was written: the copy never started, the file is whole.
            ::unlink(path.c_str());
            continue;
        }
        FileLock other;
        int target = -1;
        if (fileFd >= 0 && copy.IsOf(fileFd))
            target = fileFd;
        else if (!file.empty() && copy.IsOf(file))
            target = -1;  // the name now stands for another file, which this change holds
        else
        {
            const FileLock::Outcome got = other.Take(copy.FilePath(), true, wait);
            if (got == FileLock::Busy)
            {
                // A change of that file runs now: it finishes the copy before its own; else
                // the next open or change of the file does.
                finished = finished && wait;
                continue;
            }
            target = other.Fd();
        }
        if (copy.Finish(held.Get(), target))
            continue;
        TellKept(copy);
        if (file.empty() || copy.IsOf(file))
            finished = false;
    }
    return finished;
}

/// Removes the staging files that dead runs left in `folder`: only names of the stem `stem`
/// (any stem, for an empty one), regular files owned by this user that no live run holds,
/// and never a staging file that a journal marks as complete. False when one of them could
/// not be removed (a folder made read-only).
bool RemoveStaleStaging(const std::string& folder, const std::string& stem)
{
    bool removed = true;
    for (const std::string& name : NamesIn(folder))
    {
        StagingName parsed;
        if (!ParseStagingName(name, &parsed) || (!stem.empty() && parsed.stem != stem) || parsed.journal)
            continue;
        const std::string path = folder + "/" + name;
        if (!OwnRegularFile(path) || Exists(path + InterruptedCopy::Suffix()))
            continue;
        FileDescriptor dead(TakeFromADeadRun(path));
        if (dead.Get() >= 0)
        {
            UnlinkIfStill(dead.Get(), path);
            removed = removed && !FileIdentity::StillNamed(dead.Get(), path);
        }
    }
    return removed;
}

/// Clears what the notes of dead runs in the state folder name: in each folder a run noted,
/// the copies in place that journals mark are finished and the other staging files of dead
/// runs removed (an entry of an earlier run may name one staging file instead). A note goes
/// once nothing it led to is left; else the next start tries again.
void RemoveNotedStaging(const std::string& state)
{
    for (const std::string& name : NamesIn(state))
    {
        const size_t prefix = sizeof kNotePrefix - 1;
        const size_t suffix = sizeof kNoteSuffix - 1;
        if (name.size() <= prefix + suffix || name.compare(0, prefix, kNotePrefix) != 0 ||
            name.compare(name.size() - suffix, suffix, kNoteSuffix) != 0)
            continue;
        const std::string path = state + "/" + name;
        FileDescriptor note(TakeFromADeadRun(path));
        if (note.Get() < 0)
            continue;
        std::string text;
        char block[4096];
        for (ssize_t got; (got = ::read(note.Get(), block, sizeof block)) != 0;)
        {
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                break;
            text.append(block, static_cast<size_t>(got));
        }
        bool cleared = true;
        for (size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
        {
            const std::string entry = text.substr(start, end - start);
            if (entry.empty() || entry[0] != '/')
                continue;
            StagingName parsed;
            if (!ParseStagingName(NameOf(entry), &parsed))
            {
                // A folder where the run made staging files.
                cleared = FinishJournalsIn(entry, std::string(), std::string(), -1, false) && cleared;
                cleared = RemoveStaleStaging(entry, std::string()) && cleared;
                continue;
            }
            if (parsed.journal || !OwnRegularFile(entry))
                continue;
            if (Exists(entry + InterruptedCopy::Suffix()))
            {
                // A complete version: its copy is finished, never removed unfinished.
                cleared = FinishJournalsIn(FileDescriptor::FolderOf(entry), parsed.stem, std::string(), -1, false) &&
                          cleared;
                continue;
            }
            FileDescriptor dead(TakeFromADeadRun(entry));
            if (dead.Get() >= 0)
                UnlinkIfStill(dead.Get(), entry);
            cleared = cleared && !Exists(entry);
        }
        if (cleared)
            UnlinkIfStill(note.Get(), path);
    }
}

std::string Absolute(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd == nullptr)
        return path;
    const std::string absolute = std::string(cwd) + "/" + path;
    std::free(cwd);
    return absolute;
}

/// Copies the extended attributes of the file open at `from` onto `fd`, each where permitted.
void CopyXattrs(int from, int fd)
{
    ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size <= 0)
        return;
    std::vector<char> names(static_cast<size_t>(size));
    size = ::flistxattr(from, names.data(), names.size());
    for (ssize_t i = 0; i < size;)
    {
        const char* name = names.data() + i;
        i += static_cast<ssize_t>(std::char_traits<char>::length(name)) + 1;
        const ssize_t length = ::fgetxattr(from, name, nullptr, 0);
        if (length < 0)
            continue;
        std::vector<char> value(static_cast<size_t>(length) + 1);
        const ssize_t got = ::fgetxattr(from, name, value.data(), value.size());
        if (got >= 0)
            (void)::fsetxattr(fd, name, value.data(), static_cast<size_t>(got), 0);
    }
}

/// Gives the staging file the owner, group and mode of the file (chown where permitted);
/// true when it carries all three.
bool CarryOwnership(int fd, const struct stat& file)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return false;
    if (st.st_uid != file.st_uid || st.st_gid != file.st_gid)
        (void)::fchown(fd, file.st_uid, file.st_gid);
    // After the chown, which clears the set-id bits.
    (void)::fchmod(fd, file.st_mode & 07777);
    return ::fstat(fd, &st) == 0 && st.st_uid == file.st_uid && st.st_gid == file.st_gid &&
           (st.st_mode & 07777) == (file.st_mode & 07777);
}

/// Gives the staging file `staging` the free name `file`, atomically: a file that stands at
/// that name, however late it came, is never replaced (`*taken` is then set). Where the file
/// system takes no such rename, a second link is made and the staging name removed, which
/// refuses a taken name just as well.
bool TakeFreeName(const std::string& staging, const std::string& file, bool* taken)
{
    *taken = false;
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)
    {
        if (::link(staging.c_str(), file.c_str()) == 0)
        {
            ::unlink(staging.c_str());
            return true;
        }
        // A file system with neither (some network and FUSE ones): the name is checked just
        // before the rename, which is all it allows.
        struct stat st;
        if (errno != EEXIST && (errno == EPERM || errno == ENOTSUP) && ::lstat(file.c_str(), &st) != 0 &&
            errno == ENOENT)
            return ::rename(staging.c_str(), file.c_str()) == 0;
    }
    *taken = errno == EEXIST;
    return false;
}

/// Finishes the interrupted copies of `file` (open and locked at `fileFd`, or -1): beside it
/// and in the state folder (and in the temporary folders of dead runs, where earlier
/// versions kept them).
bool FinishInterruptedOf(const std::string& file, int fileFd)
{
    const std::string stem = StagingStem(NameOf(file));
    bool finished = FinishJournalsIn(FileDescriptor::FolderOf(file), stem, file, fileFd);
    const std::wstring state = StateFolder();
    if (!state.empty())
        finished = FinishJournalsIn(ToPath(state).string(), stem, file, fileFd) && finished;
    for (const std::wstring& run : GoneRunFolders(SystemTempFolder(), true))
        finished = FinishJournalsIn(ToPath(run).string(), stem, file, fileFd) && finished;
    return finished;
}

}  // namespace

int ReplacementFlushes() { return g_nFlushes.load(); }

void FileReplacement::SetStagingHook(StagingHook hook) { g_StagingHook = hook; }

bool FileReplacement::IsLiveStaging(const std::wstring& path)
{
    struct stat st;
    return Live().Status(ToPath(path).string(), &st);
}

std::wstring FileReplacement::WritePathOf(const std::wstring& path)
{
    return FromPath(Live().WritePath(ToPath(path).string()));
}

std::wstring FileReplacement::WritePath() const
{
    if (m_nStaging < 0)
        return m_sStaging;
    return FromPath(FileDescriptor::PathOf(m_nStaging, ToPath(m_sStaging).string()));
}

bool FileReplacement::FinishInterrupted(const std::wstring& target)
{
    const std::string file = Resolve(ToPath(target).string());
    if (target.empty() || file.empty())
        return true;
    StagingName own;
    if (ParseStagingName(NameOf(file), &own))
        return true;  // a staging file of ours serves another file
    FileLock lock;
    const FileLock::Outcome got = lock.Take(file, true);
    if (got == FileLock::Busy)
        return true;  // the change that holds it finishes them first
    return FinishInterruptedOf(file, lock.Fd());
}

void FileReplacement::FinishInterruptedAtStart()
{
    const std::wstring state = StateFolder();
    if (!state.empty())
    {
        const std::string folder = ToPath(state).string();
        FinishJournalsIn(folder, std::string(), std::string(), -1, false);
        RemoveStaleStaging(folder, std::string());
        RemoveNotedStaging(folder);
    }
    for (const std::wstring& run : GoneRunFolders(SystemTempFolder()))
    {
        const std::string folder = ToPath(run).string();
        FinishJournalsIn(folder, std::string(), std::string(), -1, false);
        ::rmdir(folder.c_str());  // when nothing is left in it
    }
}

FileReplacement::FileReplacement(const std::wstring& target, const std::wstring& extension)
{
    // A live staging file is taken by its name: a symlink another user put there is not
    // followed to a file of the user's that would then be replaced.
    const std::string named = ToPath(target).string();
    const std::string file = IsLiveStaging(target) ? named : Resolve(named);
    if (target.empty() || file.empty())
        return;
    m_sFile = FromPath(file);
    const std::string folder = FileDescriptor::FolderOf(file);
    // A staging file that is itself changed (a fade on a part before it takes its place)
    // gets its staging file under the name of the user's file it serves, so that a later
    // change of that file finds both after a crash.
    StagingName staged;
    const bool ofStaging = ParseStagingName(NameOf(file), &staged);
    const std::string stem = ofStaging ? staged.stem : StagingStem(NameOf(file));
    const std::wstring templ = FromPath(stem + std::to_string(::getpid()) + "-%%%%%%%%") + extension;

    struct stat own;
    if (ofStaging && Live().Status(file, &own))
    {
        m_bOwnTarget = true;
        m_bWritable = S_ISREG(own.st_mode);
        if (m_bWritable)
            MakeStaging(folder, templ, own.st_mode & 0777, true);
        return;
    }

    m_Lock.reset(new FileLock);
    const FileLock::Outcome got = m_Lock->Take(file, true);
    if (got == FileLock::Busy || got == FileLock::Refused)
        return;  // refused: not a file, not writable, or changed by another change for too long
    const bool exists = got == FileLock::Locked;
    // A change that a crash cut short in the middle of its copy in place is finished before
    // this one starts from the file; one that cannot be finished refuses this change.
    if (!ofStaging && !FinishInterruptedOf(file, m_Lock->Fd()))
        return;
    RemoveStaleStaging(folder, stem);

    unsigned mode = 0666;  // what any new file of the user's gets (less the umask)
    if (exists)
    {
        struct stat st;
        if (::fstat(m_Lock->Fd(), &st) != 0)
            return;
        mode = st.st_mode & 0777;
        m_Locked = FileIdentity::OfDescriptor(m_Lock->Fd());
    }
    m_bWritable = true;
    if (MakeStaging(folder, templ, mode, exists))
    {
        if (!ofStaging)
            Notes().Note(Absolute(ToPath(m_sStaging).string()));
        return;
    }
    // A file the user may write in a folder the user may not: the new version is made in
    // the state folder, which outlives a reboot, and copied over the file in place.
    const std::wstring state = StateFolder();
    if (exists && !state.empty())
        m_bAway = MakeStaging(ToPath(state).string(), templ, mode, true);
}

bool FileReplacement::MakeStaging(const std::string& folder, const std::wstring& templ, unsigned mode, bool exact)
{
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        int fd = -1;
        const std::wstring path = CreateTempFileIn(FromPath(folder), templ, mode, &fd);
        if (path.empty())
            return false;
        const std::string name = ToPath(path).string();
        if (!LockAsLive(fd, name))
        {
            // Taken by a run that removes what dead runs left: made anew under another name.
            ::close(fd);
            continue;
        }
        // Exactly the file's permissions (the umask may have taken some away); a new file's
        // are those of any new file of the user's.
        if (exact)
            (void)::fchmod(fd, mode);
        m_sStaging = path;
        m_nStaging = fd;
        Live().Add(name, &m_nStaging);
        return true;
    }
    return false;
}

void FileReplacement::CloseStaging()
{
    if (m_nStaging < 0)
        return;
    const std::string staging = ToPath(m_sStaging).string();
    Live().Remove(staging);
    if (!m_bKeepStaging && !m_sStaging.empty())
        UnlinkIfStill(m_nStaging, staging);
    ::close(m_nStaging);
    m_nStaging = -1;
}

void FileReplacement::TookName(const std::string& staging)
{
    Live().Remove(staging);
    ::close(m_nStaging);
    m_nStaging = -1;
    m_sStaging.clear();
    m_Lock.reset();
    m_Road = Renamed;
}

FileReplacement::~FileReplacement() { CloseStaging(); }

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : m_sFile(std::move(other.m_sFile)),
      m_sStaging(std::move(other.m_sStaging)),
      m_nStaging(other.m_nStaging),
      m_bOwnTarget(other.m_bOwnTarget),
      m_Lock(std::move(other.m_Lock)),
      m_Locked(other.m_Locked),
      m_bWritable(other.m_bWritable),
      m_bKeepStaging(other.m_bKeepStaging),
      m_bAway(other.m_bAway),
      m_bTaken(other.m_bTaken),
      m_Road(other.m_Road)
{
    other.m_sStaging.clear();
    other.m_nStaging = -1;
    if (m_nStaging >= 0)
        Live().Add(ToPath(m_sStaging).string(), &m_nStaging);
}

bool FileReplacement::CommitIntoOwnStaging()
{
    // The target is a working file of this run that another replacement owns: the new
    // version takes its place, and that replacement goes on with this one's descriptor.
    const std::string staging = ToPath(m_sStaging).string();
    Live().Remove(staging);
    if (!Live().Take(ToPath(m_sFile).string(), staging, m_nStaging))
    {
        Live().Add(staging, &m_nStaging);
        return false;
    }
    m_nStaging = -1;
    m_sStaging.clear();
    m_Road = Renamed;
    return true;
}

bool FileReplacement::Commit(bool flush)
{
    m_Road = NotDone;
    m_bTaken = false;
    if (!Writable() || m_nStaging < 0)
        return false;
    const std::string staging = ToPath(m_sStaging).string();
    const std::string file = ToPath(m_sFile).string();
    if (const StagingHook hook = g_StagingHook.load())
        hook(staging);
    if (m_bOwnTarget)
        return CommitIntoOwnStaging();
    // The staging name must still stand for the file made for it: whatever else was put in
    // its place never takes the file's.
    if (!FileIdentity::StillNamed(m_nStaging, staging))
        return false;
    const int in = m_nStaging;
    // The staging copy takes the file's name: the new version appears complete, or not at all.
    auto renameOver = [&](bool flush) {
        if ((flush && !Flush(in)) || ::rename(staging.c_str(), file.c_str()) != 0)
            return false;
        // A flushed change is done only once its new name is on disk too.
        const bool durable = !flush || FileDescriptor::SyncFolder(FileDescriptor::FolderOf(file));
        TookName(staging);
        return durable;
    };

    if (m_Lock->Fd() < 0)
    {
        // A new file: it takes the name only while the name is free. A file that another
        // program (or window) made there since this change began is theirs, and this change
        // was never asked to replace it: it stays, and the commit is refused.
        // Not flushed (the desktop's rule for a file that replaces nothing): a crash soon
        // after may lose the new file, never anything the user had.
        if (m_bAway || !TakeFreeName(staging, file, &m_bTaken))
            return false;
        TookName(staging);
        return true;
    }
    const int out = m_Lock->Fd();
    // The change was made from the file as it was when the lock was taken: under the lock,
    // it must still be that file with that content.
    struct stat st;
    if (::fstat(out, &st) != 0 || !S_ISREG(st.st_mode) || !FileIdentity::OfDescriptor(out).SameAs(m_Locked) ||
        !FileIdentity::Of(m_sFile).SameAs(m_Locked))
        return false;

    if (st.st_nlink == 1 && !m_bAway)
    {
        CopyXattrs(out, in);
        // An empty file loses nothing to a crash: the new version over it is not flushed,
        // as a new file is not.
        if (CarryOwnership(in, st))
            return renameOver(flush && st.st_size > 0);
    }
    if (!CommitInPlace(in, out))
        return false;
    m_bKeepStaging = false;
    const std::string folder = FileDescriptor::FolderOf(staging);
    CloseStaging();
    m_sStaging.clear();
    // The journal and the complete version are gone for good only once their folder is
    // flushed; until then a power cut could bring them back. The new content is on disk
    // already, so a failure here leaves the change done (a journal that comes back finds the
    // file whole and finishes nothing).
    (void)FileDescriptor::SyncFolder(folder);
    m_Road = InPlace;
    m_Lock->Release();
    return true;
}

bool FileReplacement::CommitInPlace(int staging, int file)
{
    // A rename would break the file's other links or give it the writer's owner (or the
    // folder takes no new name): the new content is copied over the original instead, which
    // keeps the inode and with it every name, the owner, group, mode and extended
    // attributes. This road is not atomic, so the complete new version is flushed first and
    // marked as complete by a flushed journal, and both stay until the copy has ended: a
    // crash in the middle leaves the file part-written, and the next change or open of the
    // file (or the next start, for a new version in the state folder) finishes the copy.
    struct stat before;
    struct stat fresh;
    if (::fstat(file, &before) != 0 || !Flush(staging) || ::fstat(staging, &fresh) != 0)
        return false;
    // Room for a longer version is taken before anything is written, so that a full disk (or
    // a file-size limit) refuses the change instead of cutting it off.
    if (fresh.st_size > before.st_size &&
        ::fallocate(file, FALLOC_FL_KEEP_SIZE, 0, fresh.st_size) != 0 && (errno == ENOSPC || errno == EFBIG))
        return false;
    FileIdentity identity = FileIdentity::OfDescriptor(file);
    identity.Size = fresh.st_size;
    InterruptedCopy copy(Absolute(ToPath(m_sStaging).string()), Absolute(ToPath(m_sFile).string()), identity);
    // The journal tells what the file held, so that a copy cut short is finished only over
    // what it left, never over what another program wrote since.
    if (!copy.TakeFileState(file) || !copy.Mark())
        return false;
    m_bKeepStaging = true;
    if (!copy.CopyOver(staging, file))
    {
        TellKept(copy);
        return false;
    }
    ++g_nFlushes;
    // Readers that know a file by its size and modification time must see the change even
    // when it fell in the same clock tick as the old version.
    struct stat after;
    if (::fstat(file, &after) == 0 && after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
        after.st_mtim.tv_nsec == before.st_mtim.tv_nsec)
    {
        struct timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        times[1] = before.st_mtim;
        if (++times[1].tv_nsec >= 1000000000L)
        {
            times[1].tv_nsec = 0;
            ++times[1].tv_sec;
        }
        (void)::futimens(file, times);
    }
    copy.Unmark();
    return true;
}

bool FileReplacement::ReplaceWithCopy(const std::wstring& source, const std::wstring& target)
{
    FileDescriptor in(FileDescriptor::OpenRegularFile(ToPath(source).string(), O_RDONLY));
    return in.Get() >= 0 && ReplaceWithCopyOf(in.Get(), target);
}

bool FileReplacement::ReplaceWithCopyOf(int source, const std::wstring& target)
{
    FileReplacement replacement(target);
    return replacement.Writable() && source >= 0 && ::lseek(source, 0, SEEK_SET) == 0 &&
           CopyFileData(source, replacement.m_nStaging, kCopyBlock) && replacement.Commit(true);
}
