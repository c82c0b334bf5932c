// Replacing a file: the staging file beside it, the rename road and the in-place road.
#include "base/FileReplacement.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "base/FileDescriptor.h"
#include "base/FilePaths.h"
#include "base/InterruptedCopy.h"
#include "base/KVMessageBox.h"
#include "base/TempFiles.h"

namespace
{
const size_t kCopyBlock = 1 << 16;
const char kStagingPrefix[] = ".KVR";
std::atomic<int> g_nFlushes{0};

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

/// The names in a folder (empty when it cannot be read).
std::vector<std::string> NamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return names;
    while (dirent* e = ::readdir(dir))
        names.emplace_back(e->d_name);
    ::closedir(dir);
    return names;
}

void TellKept(const InterruptedCopy& copy)
{
    KVMessageBox(L"A change of \u201C" + FromPath(copy.FilePath()) +
                 L"\u201D was cut short and could not be finished; its complete new version is kept in \u201C" +
                 FromPath(copy.StagingPath()) + L"\u201D.");
}

/// Finishes the in-place copies that runs now gone (or failed replacements of this run) cut
/// short, whose journals lie in `folder`: those of the stem `stem`, or every one for an empty
/// stem. A copy that cannot be finished is left and the user told; false when one of them
/// was a copy over the file at `file` (empty: any).
bool FinishJournalsIn(const std::string& folder, const std::string& stem, const std::string& file)
{
    bool finished = true;
    for (const std::string& name : NamesIn(folder))
    {
        StagingName parsed;
        if (!ParseStagingName(name, &parsed) || !parsed.journal || (!stem.empty() && parsed.stem != stem))
            continue;
        if (parsed.pid != ::getpid() && !ProcessIsGone(parsed.pid))
            continue;  // its maker may still be copying
        const std::string path = folder + "/" + name;
        if (!OwnRegularFile(path))
            continue;
        InterruptedCopy copy;
        if (!InterruptedCopy::Load(path, &copy))
        {
            // Cut short while it was written: the copy never started, the file is whole.
            ::unlink(path.c_str());
            continue;
        }
        if (copy.Finish())
            continue;
        TellKept(copy);
        if (file.empty() || copy.IsOf(file))
            finished = false;
    }
    return finished;
}

/// Removes the staging files beside a file that runs of the program now gone left there:
/// only names of the file's own stem, regular files owned by this user, whose maker's process
/// no longer exists, and never a staging file that a journal marks as complete.
void RemoveStaleStaging(const std::string& folder, const std::string& stem)
{
    for (const std::string& name : NamesIn(folder))
    {
        StagingName parsed;
        if (!ParseStagingName(name, &parsed) || parsed.stem != stem || parsed.journal ||
            parsed.pid == ::getpid() || !ProcessIsGone(parsed.pid))
            continue;
        const std::string path = folder + "/" + name;
        if (OwnRegularFile(path) && !Exists(path + InterruptedCopy::Suffix()))
            ::unlink(path.c_str());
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

/// Copies the extended attributes of the file at `from` onto `fd`, each where permitted.
void CopyXattrs(const std::string& from, int fd)
{
    ssize_t size = ::listxattr(from.c_str(), nullptr, 0);
    if (size <= 0)
        return;
    std::vector<char> names(static_cast<size_t>(size));
    size = ::listxattr(from.c_str(), names.data(), names.size());
    for (ssize_t i = 0; i < size;)
    {
        const char* name = names.data() + i;
        i += static_cast<ssize_t>(std::char_traits<char>::length(name)) + 1;
        const ssize_t length = ::getxattr(from.c_str(), name, nullptr, 0);
        if (length < 0)
            continue;
        std::vector<char> value(static_cast<size_t>(length) + 1);
        const ssize_t got = ::getxattr(from.c_str(), name, value.data(), value.size());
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

}  // namespace

int ReplacementFlushes() { return g_nFlushes.load(); }

bool FileReplacement::FinishInterrupted(const std::wstring& target)
{
    const std::string file = Resolve(ToPath(target).string());
    if (target.empty() || file.empty())
        return true;
    StagingName own;
    if (ParseStagingName(NameOf(file), &own))
        return true;  // a staging file of ours serves another file
    const std::string stem = StagingStem(NameOf(file));
    // Beside the file, and in the temporary folders where the staging files of files in
    // folders the user cannot write lie (this run's own and those of runs now gone).
    bool finished = FinishJournalsIn(FileDescriptor::FolderOf(file), stem, file);
    for (const std::wstring& run : GoneRunFolders(SystemTempFolder(), true))
        finished = FinishJournalsIn(ToPath(run).string(), stem, file) && finished;
    return finished;
}

void FileReplacement::FinishInterruptedInTempFolders()
{
    for (const std::wstring& run : GoneRunFolders(SystemTempFolder()))
    {
        const std::string folder = ToPath(run).string();
        FinishJournalsIn(folder, std::string(), std::string());
        ::rmdir(folder.c_str());  // when nothing is left in it
    }
}

FileReplacement::FileReplacement(const std::wstring& target, const std::wstring& extension)
{
    const std::string file = Resolve(ToPath(target).string());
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
    // A change that a crash cut short in the middle of its copy in place is finished before
    // this one starts from the file; one that cannot be finished refuses this change.
    if (!ofStaging && !FinishInterrupted(m_sFile))
        return;
    RemoveStaleStaging(folder, stem);

    struct stat st;
    const bool exists = ::stat(file.c_str(), &st) == 0;
    const bool missing = !exists && errno == ENOENT;
    unsigned mode = 0600;  // when the file's own cannot be read
    if (exists)
    {
        mode = st.st_mode & 0777;
        const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
        m_bWritable = S_ISREG(st.st_mode) && fd >= 0;
        if (fd >= 0)
            ::close(fd);
    }
    else if (missing)
    {
        mode = 0666;  // what any new file of the user's gets (less the umask)
        m_bWritable = true;
    }
    if (!m_bWritable)
        return;
    const std::wstring templ =
        FromPath(stem + std::to_string(::getpid()) + "-%%%%%%%%") + extension;
    m_sStaging = CreateTempFileIn(FromPath(folder), templ, mode);
    // A file the user may write in a folder the user may not: the new version is made in
    // the run's temporary folder and copied over the file in place.
    if (m_sStaging.empty() && exists)
    {
        m_sStaging = CreateTempFileIn(TempFolder(), templ, mode);
        m_bAway = !m_sStaging.empty();
    }
    // Exactly the file's permissions (the umask may have taken some away).
    if (!m_sStaging.empty() && exists)
        (void)::chmod(ToPath(m_sStaging).c_str(), st.st_mode & 0777);
}

FileReplacement::~FileReplacement()
{
    if (!m_sStaging.empty() && !m_bKeepStaging)
        RemoveFileQuietly(m_sStaging);
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : m_sFile(std::move(other.m_sFile)),
      m_sStaging(std::move(other.m_sStaging)),
      m_bWritable(other.m_bWritable),
      m_bKeepStaging(other.m_bKeepStaging),
      m_bAway(other.m_bAway),
      m_Road(other.m_Road)
{
    other.m_sStaging.clear();
}

bool FileReplacement::Commit(bool flush)
{
    m_Road = NotDone;
    if (!Writable())
        return false;
    const std::string staging = ToPath(m_sStaging).string();
    const std::string file = ToPath(m_sFile).string();
    FileDescriptor in(::open(staging.c_str(), O_RDWR | O_CLOEXEC));
    if (in.Get() < 0)
        return false;
    // The staging copy takes the file's name: the new version appears complete, or not at all.
    auto renameOver = [&]() {
        if ((flush && !Flush(in.Get())) || !in.Close() || ::rename(staging.c_str(), file.c_str()) != 0)
            return false;
        if (flush)
            FileDescriptor::SyncFolder(FileDescriptor::FolderOf(file));
        m_sStaging.clear();
        m_Road = Renamed;
        return true;
    };

    struct stat st;
    if (::stat(file.c_str(), &st) != 0)
    {
        if (errno != ENOENT || m_bAway)
            return false;
        return renameOver();  // a new file
    }
    if (!S_ISREG(st.st_mode))
        return false;
    // The user must be allowed to write the file itself, not only its folder.
    FileDescriptor out(::open(file.c_str(), O_WRONLY | O_CLOEXEC));
    if (out.Get() < 0)
        return false;

    if (st.st_nlink == 1 && !m_bAway)
    {
        CopyXattrs(file, in.Get());
        if (CarryOwnership(in.Get(), st))
            return renameOver();
    }
    if (!CommitInPlace(in.Get(), out.Get()))
        return false;
    in.Close();
    const bool closed = out.Close();
    RemoveFileQuietly(m_sStaging);
    m_sStaging.clear();
    m_bKeepStaging = false;
    m_Road = InPlace;
    return closed;
}

bool FileReplacement::CommitInPlace(int staging, int file)
{
    // A rename would break the file's other links or give it the writer's owner (or the
    // folder takes no new name): the new content is copied over the original instead, which
    // keeps the inode and with it every name, the owner, group, mode and extended
    // attributes. This road is not atomic, so the complete new version is flushed first and
    // marked as complete by a flushed journal, and both stay until the copy has ended: a
    // crash in the middle leaves the file part-written, and the next change or open of the
    // file (or the next start, for a new version in the temporary folder) finishes the copy.
    struct stat before;
    struct stat fresh;
    if (::fstat(file, &before) != 0 || !Flush(staging) || ::fstat(staging, &fresh) != 0)
        return false;
    // Room for a longer version is taken before anything is written, so that a full disk (or
    // a file-size limit) refuses the change instead of cutting it off.
    if (fresh.st_size > before.st_size &&
        ::fallocate(file, FALLOC_FL_KEEP_SIZE, 0, fresh.st_size) != 0 && (errno == ENOSPC || errno == EFBIG))
        return false;
    const InterruptedCopy copy(ToPath(m_sStaging).string(), Absolute(ToPath(m_sFile).string()), before.st_dev,
                               before.st_ino, fresh.st_size);
    if (!copy.Mark())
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
    FileReplacement replacement(target);
    return replacement.Writable() && CopyFileContent(source, replacement.StagingPath()) &&
           replacement.Commit(true);
}
