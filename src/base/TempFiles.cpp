// Temporary names, exclusive creation and replacement through rename.
#include "base/TempFiles.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>

#include "base/FilePaths.h"

namespace fs = boost::filesystem;

const wchar_t* const kWorkingCopyTemplate = L"KVG%%%%%%%%.tmp";

namespace
{
const int kAttempts = 100;
const size_t kReplaceBlock = 1 << 16;
std::atomic<int> g_nFlushes{0};

std::wstring FolderOf(const std::wstring& path)
{
    std::wstring folder = FromPath(ToPath(path).parent_path());
    return folder.empty() ? std::wstring(L".") : folder;
}

// Gives `fd` the permissions of `target` where they can be read (a new target keeps those
// the file was made with) and, with `flush`, flushes it to disk.
bool SyncForTarget(int fd, const std::wstring& target, bool flush = true)
{
    struct stat st;
    if (::stat(ToPath(target).c_str(), &st) == 0)
        ::fchmod(fd, st.st_mode & 07777);
    if (!flush)
        return true;
    ++g_nFlushes;
    return ::fsync(fd) == 0;
}
}  // namespace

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

std::wstring TempFolder()
{
    boost::system::error_code ec;
    fs::path p = fs::temp_directory_path(ec);
    if (ec)
        return L"/tmp";
    return FromPath(p);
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

int ReplacementFlushes() { return g_nFlushes.load(); }

void StartWriteback(int fd, int64_t* from, int64_t end, int64_t chunk)
{
    if (fd < 0 || from == nullptr || end - *from < chunk)
        return;
    ::sync_file_range(fd, *from, end - *from, SYNC_FILE_RANGE_WRITE);
    *from = end;
}

std::wstring CreateTempFileBeside(const std::wstring& target, const std::wstring& extension)
{
    return CreateTempFileIn(FolderOf(target), L".KVR%%%%%%%%" + extension, 0666);
}

bool ReplaceFileWithStaging(const std::wstring& staging, const std::wstring& target, bool flush)
{
    if (staging.empty())
        return false;
    const int fd = ::open(ToPath(staging).c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = SyncForTarget(fd, target, flush);
    if (::close(fd) != 0)
        ok = false;
    return ok && ::rename(ToPath(staging).c_str(), ToPath(target).c_str()) == 0;
}

bool ReplaceFileWithCopy(const std::wstring& source, const std::wstring& target)
{
    std::wstring staging = CreateTempFileBeside(target);
    if (staging.empty())
        return false;

    bool ok = false;
    int in = ::open(ToPath(source).c_str(), O_RDONLY | O_CLOEXEC);
    int out = ::open(ToPath(staging).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (in >= 0 && out >= 0)
        ok = CopyFileData(in, out, kReplaceBlock) && SyncForTarget(out, target);
    if (in >= 0)
        ::close(in);
    if (out >= 0 && ::close(out) != 0)
        ok = false;
    if (ok)
        ok = ::rename(ToPath(staging).c_str(), ToPath(target).c_str()) == 0;
    if (!ok)
        RemoveFileQuietly(staging);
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
