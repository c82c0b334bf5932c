// The run's temporary folder, temporary names, exclusive creation and descriptor copies.
#include "base/TempFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>

#include "base/FileDescriptor.h"
#include "base/FileIdentity.h"
#include "base/FileLock.h"
#include "base/FilePaths.h"
#include "base/InterruptedCopy.h"

namespace fs = boost::filesystem;

const wchar_t* const kWorkingCopyTemplate = L"KVG%%%%%%%%.tmp";

namespace
{
const int kAttempts = 100;
const char kRunPrefix[] = "KVT";
const char kStateName[] = "quorvel";

/// True when `path` names (without following a symlink) a folder of this user's own that
/// only this user may enter, and, with `fd`, the very folder open there.
bool OwnPrivateFolder(const std::string& path, int fd = -1)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 0077) != 0)
        return false;
    return fd < 0 || FileIdentity::StillNamed(fd, path);
}

/// Keeps, in a run folder, the complete new versions that journals mark, with the journals.
bool IsMarked(int dirFd, const std::string& name)
{
    struct stat st;
    return InterruptedCopy::IsJournalName(name) ||
           ::fstatat(dirFd, (name + InterruptedCopy::Suffix()).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

/// Removes a run folder open (and locked) at `fd` under `path`: its content through the
/// descriptor, then the folder's name, but only while it still stands for that folder. A
/// folder with complete new versions that journals mark keeps them, with their journals.
void RemoveRunFolderAt(int fd, const std::string& path)
{
    RemoveContentAt(fd, [fd](const std::string& name) { return IsMarked(fd, name); });
    if (OwnPrivateFolder(path, fd))
        ::rmdir(path.c_str());  // fails while marked versions are left in it
}

/// The run folders this process made, by system temporary folder; removed at exit.
class RunFolders
{
public:
    ~RunFolders()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // A forked child that ends normally leaves its parent's folders alone.
        if (::getpid() != m_nMaker)
            return;
        for (const auto& entry : m_Folders)
        {
            RemoveRunFolderAt(entry.second.fd, entry.second.path.string());
            ::close(entry.second.fd);
        }
    }

    /// The run folder inside `base`, made (and the dead runs' folders removed) when needed.
    fs::path In(const fs::path& base)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto it = m_Folders.find(base.string());
        if (it != m_Folders.end())
        {
            if (OwnPrivateFolder(it->second.path.string(), it->second.fd))
                return it->second.path;
            // Gone (a temporary-folder cleaner) or replaced: never used again, never
            // removed through its name.
            ::close(it->second.fd);
            m_Folders.erase(it);
        }
        RemoveDeadRuns(base);
        const std::string stem = kRunPrefix + std::to_string(::getpid()) + "-";
        boost::system::error_code ec;
        for (int i = 0; i < kAttempts; ++i)
        {
            fs::path name = fs::unique_path(stem + "%%%%%%%%", ec);
            if (ec)
                break;
            const fs::path folder = base / name;
            if (::mkdir(folder.c_str(), 0700) != 0)
            {
                if (errno != EEXIST)
                    break;
                continue;
            }
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0 && LockAsLive(fd, folder.string()) && OwnPrivateFolder(folder.string(), fd))
            {
                m_Folders[base.string()] = Folder{folder, fd};
                m_Handed.insert(folder.string());
                return folder;
            }
            if (fd >= 0)
                ::close(fd);
        }
        return base;
    }

    /// The run folder inside `base` when it was made and is still there; else empty.
    std::string Made(const fs::path& base)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto it = m_Folders.find(base.string());
        return it != m_Folders.end() && OwnPrivateFolder(it->second.path.string(), it->second.fd)
                   ? it->second.path.string()
                   : std::string();
    }

    /// True when `path` is a run folder this process made (whether or not it is still there).
    bool Handed(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Handed.count(path) != 0;
    }

private:
    struct Folder
    {
        fs::path path;
        int fd;
    };

    /// Removes the run folders of dead runs: only names of the pattern, folders owned by
    /// this user that no live run holds.
    static void RemoveDeadRuns(const fs::path& base)
    {
        for (const std::wstring& gone : GoneRunFolders(FromPath(base)))
        {
            const std::string path = ToPath(gone).string();
            const int fd = TakeFromADeadRun(path);
            if (fd < 0)
                continue;
            RemoveRunFolderAt(fd, path);
            ::close(fd);
        }
    }

    const pid_t m_nMaker = ::getpid();
    std::mutex m_Mutex;
    std::map<std::string, Folder> m_Folders;
    std::set<std::string> m_Handed;
};

RunFolders& Runs()
{
    static RunFolders s_Runs;
    return s_Runs;
}

/// Makes each missing folder of `path` (0700), as `mkdir -p` does; each new name is flushed
/// in its folder, so that what is kept there outlives a power cut.
void MakeFolders(const std::string& path)
{
    for (std::string::size_type slash = path.find('/', 1); ; slash = path.find('/', slash + 1))
    {
        const std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0700) == 0)
            // Not counted: the next call finds the folder made and could not tell either.
            (void)FileDescriptor::SyncFolder(FileDescriptor::FolderOf(folder));
        if (slash == std::string::npos)
            break;
    }
}

}  // namespace

std::vector<std::string> NamesAt(int dirFd)
{
    std::vector<std::string> names;
    // Read through a descriptor of its own, so that `dirFd` keeps its place and stays open.
    const int listFd = dirFd >= 0 ? ::dup(dirFd) : -1;
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (dir == nullptr)
    {
        if (listFd >= 0)
            ::close(listFd);
        return names;
    }
    ::rewinddir(dir);
    while (dirent* e = ::readdir(dir))
    {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

std::vector<std::string> NamesIn(const std::string& folder)
{
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return NamesAt(dir.Get());
}

void RemoveContentAt(int dirFd, const std::function<bool(const std::string& name)>& keep)
{
    std::vector<std::string> names;
    for (const std::string& name : NamesAt(dirFd))
        if (!(keep && keep(name)))
            names.push_back(name);
    for (const std::string& name : names)
    {
        if (::unlinkat(dirFd, name.c_str(), 0) == 0 || (errno != EISDIR && errno != EPERM))
            continue;
        // A folder: emptied through its own descriptor (a symlink is never opened).
        const int sub = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0)
            continue;
        RemoveContentAt(sub, std::function<bool(const std::string&)>());
        ::close(sub);
        ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
    }
}

std::vector<std::wstring> GoneRunFolders(const std::wstring& base, bool withOwn)
{
    std::vector<std::wstring> gone;
    const std::string own = withOwn ? Runs().Made(ToPath(base)) : std::string();
    for (const std::string& name : NamesIn(ToPath(base).string()))
    {
        if (name.compare(0, sizeof kRunPrefix - 1, kRunPrefix) != 0)
            continue;
        char* end = nullptr;
        const long pid = std::strtol(name.c_str() + sizeof kRunPrefix - 1, &end, 10);
        if (pid <= 0 || end == nullptr || *end != '-')
            continue;
        const fs::path folder = ToPath(base) / name;
        struct stat st;
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        if (folder.string() == own || !HeldByALiveRun(folder.string()))
            gone.push_back(FromPath(folder));
    }
    return gone;
}

std::wstring StateFolder()
{
    std::string base;
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/')
        base = state;
    else
    {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/')
        {
            const passwd* user = ::getpwuid(::geteuid());
            home = user != nullptr ? user->pw_dir : nullptr;
        }
        if (home == nullptr || home[0] != '/')
            return std::wstring();
        base = std::string(home) + "/.local/state";
    }
    const std::string folder = base + "/" + kStateName;
    if (!OwnPrivateFolder(folder))
    {
        MakeFolders(folder);
        struct stat st;
        if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
            (void)::chmod(folder.c_str(), 0700);
        if (!OwnPrivateFolder(folder))
            return std::wstring();
    }
    return FromPath(folder);
}

void FailWritesPastFileSizeLimit()
{
    ::signal(SIGXFSZ, SIG_IGN);
}

bool WriteAll(int fd, const void* data, size_t n)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0)
    {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

std::wstring SystemTempFolder()
{
    boost::system::error_code ec;
    fs::path p = fs::temp_directory_path(ec);
    if (ec)
        return L"/tmp";
    return FromPath(p);
}

std::wstring TempFolder()
{
    return FromPath(Runs().In(ToPath(SystemTempFolder())));
}

std::wstring RunFolderNow(const std::wstring& folder)
{
    return Runs().Handed(ToPath(folder).string()) ? TempFolder() : folder;
}

std::wstring MakeTempName(const std::wstring& folder, const std::wstring& templ)
{
    boost::system::error_code ec;
    fs::path name = fs::unique_path(ToPath(templ), ec);
    if (ec)
        return std::wstring();
    return FromPath(ToPath(folder) / name);
}

bool CopyFileData(int in, int out, size_t blockSize, const CopyBlockFn& onBlock)
{
    std::vector<unsigned char> block(blockSize > 0 ? blockSize : 1);
    int64_t offset = 0;
    for (;;)
    {
        ssize_t r = ::read(in, block.data(), block.size());
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return false;
        if (r == 0)
            return true;
        if (onBlock)
            onBlock(block.data(), static_cast<size_t>(r), offset);
        if (!WriteAll(out, block.data(), static_cast<size_t>(r)))
            return false;
        offset += r;
    }
}

int CreateFileExclusively(const std::string& path, unsigned mode)
{
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
}

std::wstring CreateNewFile(const std::function<std::wstring()>& nextName, unsigned mode, int* fd)
{
    for (int i = 0; i < kAttempts; ++i)
    {
        std::wstring candidate = nextName();
        if (candidate.empty())
            return std::wstring();
        const int made = CreateFileExclusively(ToPath(candidate).string(), mode);
        if (made >= 0)
        {
            if (fd != nullptr)
                *fd = made;
            else
                ::close(made);
            return candidate;
        }
        if (errno != EEXIST)
            return std::wstring();
    }
    return std::wstring();
}

std::wstring CreateTempFileIn(const std::wstring& folder, const std::wstring& templ, unsigned mode, int* fd)
{
    return CreateNewFile([&]() { return MakeTempName(folder, templ); }, mode, fd);
}

std::wstring CreateTempFile(const std::wstring& templ)
{
    return CreateTempFileIn(TempFolder(), templ);
}

void StartWriteback(int fd, int64_t* from, int64_t end, int64_t chunk)
{
    if (fd < 0 || from == nullptr || end - *from < chunk)
        return;
    ::sync_file_range(fd, *from, end - *from, SYNC_FILE_RANGE_WRITE);
    *from = end;
}

bool CopyFileContent(const std::wstring& source, const std::wstring& target)
{
    FileDescriptor in(FileDescriptor::OpenRegularFile(ToPath(source).string(), O_RDONLY));
    FileDescriptor out(::open(ToPath(target).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    const bool ok = in.Get() >= 0 && out.Get() >= 0 && CopyFileData(in.Get(), out.Get(), kCopyBlock);
    return out.Close() && ok;
}

bool CopyIntoNewFile(const std::wstring& source, const std::wstring& target)
{
    FileDescriptor in(FileDescriptor::OpenRegularFile(ToPath(source).string(), O_RDONLY));
    if (in.Get() < 0)
        return false;
    const std::string made = ToPath(target).string();
    FileDescriptor out(CreateFileExclusively(made, 0600));
    if (out.Get() < 0)
        return false;
    if (CopyFileData(in.Get(), out.Get(), kCopyBlock) && out.Close())
        return true;
    ::unlink(made.c_str());
    return false;
}

bool RemoveFileQuietly(const std::wstring& path)
{
    if (path.empty())
        return false;
    boost::system::error_code ec;
    fs::remove(ToPath(path), ec);
    return !fs::exists(ToPath(path), ec);
}
