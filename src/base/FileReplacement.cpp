// Replacing a file: the staging file beside it, the rename road and the in-place road.
#include "base/FileReplacement.h"

#include <atomic>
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

#include "base/FilePaths.h"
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

std::string FolderOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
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

/// Removes the staging files beside a file that runs of the program now gone left there:
/// only names of the file's own stem, regular files owned by this user, whose maker's process
/// no longer exists.
void RemoveStaleStaging(const std::string& folder, const std::string& stem)
{
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return;
    const pid_t self = ::getpid();
    while (dirent* e = ::readdir(dir))
    {
        const std::string name = e->d_name;
        if (name.compare(0, stem.size(), stem) != 0)
            continue;
        char* end = nullptr;
        const long pid = std::strtol(name.c_str() + stem.size(), &end, 10);
        if (pid <= 0 || end == nullptr || *end != '-' || pid == self)
            continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;  // its maker still runs (or belongs to someone else)
        const std::string path = folder + "/" + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
            ::unlink(path.c_str());
    }
    ::closedir(dir);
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

void SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fsync(fd);
    ::close(fd);
}

/// Closes a descriptor on every way out.
class Fd
{
public:
    explicit Fd(int fd) : m_nFd(fd) {}
    ~Fd() { Close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return m_nFd; }
    bool Close()
    {
        const bool ok = m_nFd < 0 || ::close(m_nFd) == 0;
        m_nFd = -1;
        return ok;
    }

private:
    int m_nFd;
};
}  // namespace

int ReplacementFlushes() { return g_nFlushes.load(); }

FileReplacement::FileReplacement(const std::wstring& target, const std::wstring& extension)
{
    const std::string file = Resolve(ToPath(target).string());
    if (target.empty() || file.empty())
        return;
    m_sFile = FromPath(file);
    const std::string folder = FolderOf(file);
    const std::string stem = StagingStem(NameOf(file));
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
    Fd in(::open(staging.c_str(), O_RDWR | O_CLOEXEC));
    if (in.Get() < 0)
        return false;
    // The staging copy takes the file's name: the new version appears complete, or not at all.
    auto renameOver = [&]() {
        if ((flush && !Flush(in.Get())) || !in.Close() || ::rename(staging.c_str(), file.c_str()) != 0)
            return false;
        if (flush)
            SyncFolder(FolderOf(file));
        m_sStaging.clear();
        m_Road = Renamed;
        return true;
    };

    struct stat st;
    if (::stat(file.c_str(), &st) != 0)
    {
        if (errno != ENOENT)
            return false;
        return renameOver();  // a new file
    }
    if (!S_ISREG(st.st_mode))
        return false;
    // The user must be allowed to write the file itself, not only its folder.
    Fd out(::open(file.c_str(), O_WRONLY | O_CLOEXEC));
    if (out.Get() < 0)
        return false;

    if (st.st_nlink == 1)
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
    // A rename would break the file's other links or give it the writer's owner: the new
    // content is copied over the original instead, which keeps the inode and with it every
    // name, the owner, group, mode and extended attributes. This road is not atomic, so the
    // complete new version is flushed beside the file first and stays there until the copy
    // has ended: a crash in the middle leaves the file part-written but never the new
    // version lost.
    struct stat before;
    struct stat fresh;
    if (::fstat(file, &before) != 0 || !Flush(staging) || ::fstat(staging, &fresh) != 0)
        return false;
    // Room for a longer version is taken before anything is written, so that a full disk
    // refuses the change instead of cutting it off.
    if (fresh.st_size > before.st_size &&
        ::fallocate(file, FALLOC_FL_KEEP_SIZE, 0, fresh.st_size) != 0 && errno == ENOSPC)
        return false;
    m_bKeepStaging = true;
    if (::lseek(staging, 0, SEEK_SET) != 0 || ::lseek(file, 0, SEEK_SET) != 0 ||
        !CopyFileData(staging, file, kCopyBlock) || ::ftruncate(file, fresh.st_size) != 0 ||
        !Flush(file))
        return false;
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
    return true;
}

bool FileReplacement::ReplaceWithCopy(const std::wstring& source, const std::wstring& target)
{
    FileReplacement replacement(target);
    return replacement.Writable() && CopyFileContent(source, replacement.StagingPath()) &&
           replacement.Commit(true);
}
