// The run's temporary folder, temporary names, exclusive creation and descriptor copies.
#include "base/TempFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>

#include "base/FilePaths.h"
#include "base/InterruptedCopy.h"

namespace fs = boost::filesystem;

const wchar_t* const kWorkingCopyTemplate = L"KVG%%%%%%%%.tmp";

namespace
{
const int kAttempts = 100;
const size_t kCopyBlock = 1 << 16;
const char kRunPrefix[] = "KVT";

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
            RemoveRunFolder(entry.second);
    }

    /// The run folder inside `base`, made (and the dead runs' folders removed) when needed.
    fs::path In(const fs::path& base)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto it = m_Folders.find(base.string());
        boost::system::error_code ec;
        if (it != m_Folders.end() && fs::is_directory(it->second, ec))
            return it->second;
        RemoveDeadRuns(base);
        const std::string stem = kRunPrefix + std::to_string(::getpid()) + "-";
        for (int i = 0; i < kAttempts; ++i)
        {
            fs::path name = fs::unique_path(stem + "%%%%%%%%", ec);
            if (ec)
                break;
            const fs::path folder = base / name;
            if (::mkdir(folder.c_str(), 0700) == 0)
            {
                m_Folders[base.string()] = folder;
                return folder;
            }
            if (errno != EEXIST)
                break;
        }
        return base;
    }

private:
    /// Removes the run folders of processes that are gone: only names of the pattern,
    /// folders owned by this user.
    static void RemoveDeadRuns(const fs::path& base)
    {
        for (const std::wstring& gone : GoneRunFolders(FromPath(base)))
            RemoveRunFolder(ToPath(gone));
    }

    /// Removes a run folder with its content, except the complete new version of a file
    /// whose copy in place was not finished, which stays there with its journal until it is.
    static void RemoveRunFolder(const fs::path& folder)
    {
        boost::system::error_code ec;
        std::vector<fs::path> names;
        bool journals = false;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        {
            names.push_back(it->path());
            journals = journals || InterruptedCopy::IsJournalName(it->path().filename().string());
        }
        if (!journals)
        {
            fs::remove_all(folder, ec);
            return;
        }
        for (const fs::path& name : names)
        {
            const std::string path = name.string();
            if (!InterruptedCopy::IsJournalName(path) && !fs::exists(path + InterruptedCopy::Suffix(), ec))
                fs::remove_all(name, ec);
        }
    }

    const pid_t m_nMaker = ::getpid();
    std::mutex m_Mutex;
    std::map<std::string, fs::path> m_Folders;
};

}  // namespace

bool ProcessIsGone(long pid)
{
    return pid > 0 && pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

std::vector<std::wstring> GoneRunFolders(const std::wstring& base, bool withOwn)
{
    std::vector<std::wstring> gone;
    DIR* dir = ::opendir(ToPath(base).c_str());
    if (dir == nullptr)
        return gone;
    while (dirent* e = ::readdir(dir))
    {
        const std::string name = e->d_name;
        if (name.compare(0, sizeof kRunPrefix - 1, kRunPrefix) != 0)
            continue;
        char* end = nullptr;
        const long pid = std::strtol(name.c_str() + sizeof kRunPrefix - 1, &end, 10);
        if (pid <= 0 || end == nullptr || *end != '-' || !((withOwn && pid == ::getpid()) || ProcessIsGone(pid)))
            continue;
        const fs::path folder = ToPath(base) / name;
        struct stat st;
        if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
            gone.push_back(FromPath(folder));
    }
    ::closedir(dir);
    return gone;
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
    static RunFolders s_Runs;
    return FromPath(s_Runs.In(ToPath(SystemTempFolder())));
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

std::wstring CreateNewFile(const std::function<std::wstring()>& nextName, unsigned mode)
{
    for (int i = 0; i < kAttempts; ++i)
    {
        std::wstring candidate = nextName();
        if (candidate.empty())
            return std::wstring();
        int fd = ::open(ToPath(candidate).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                        static_cast<mode_t>(mode));
        if (fd >= 0)
        {
            ::close(fd);
            return candidate;
        }
        if (errno != EEXIST)
            return std::wstring();
    }
    return std::wstring();
}

std::wstring CreateTempFileIn(const std::wstring& folder, const std::wstring& templ, unsigned mode)
{
    return CreateNewFile([&]() { return MakeTempName(folder, templ); }, mode);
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
    const int in = ::open(ToPath(source).c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(ToPath(target).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    bool ok = in >= 0 && out >= 0 && CopyFileData(in, out, kCopyBlock);
    if (in >= 0)
        ::close(in);
    if (out >= 0 && ::close(out) != 0)
        ok = false;
    return ok;
}

bool RemoveFileQuietly(const std::wstring& path)
{
    if (path.empty())
        return false;
    boost::system::error_code ec;
    fs::remove(ToPath(path), ec);
    return !fs::exists(ToPath(path), ec);
}
