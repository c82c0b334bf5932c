// The journal of an in-place copy: writing it, reading it and finishing the copy it tells of.
#include "base/InterruptedCopy.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/FileDescriptor.h"
#include "base/FileIdentity.h"
#include "base/FilePaths.h"
#include "base/TempFiles.h"

namespace
{
const char kSuffix[] = ".journal";
const char kHeader[] = "quorvel in-place copy 1";
const char kEnd[] = "end";
const size_t kMaxJournal = 1 << 16;
std::atomic<InterruptedCopy::BlockHook> g_Hook{nullptr};

}  // namespace

InterruptedCopy::InterruptedCopy(std::string staging, std::string file, const FileIdentity& identity)
    : m_sStaging(std::move(staging)), m_sFile(std::move(file)), m_Identity(identity)
{
    m_Identity.Known = true;
}

const char* InterruptedCopy::Suffix() { return kSuffix; }

bool InterruptedCopy::IsJournalName(const std::string& name)
{
    const size_t n = sizeof kSuffix - 1;
    return name.size() > n && name.compare(name.size() - n, n, kSuffix) == 0;
}

std::string InterruptedCopy::JournalPath() const { return m_sStaging + kSuffix; }

void InterruptedCopy::SetBlockHook(BlockHook hook) { g_Hook = hook; }

bool InterruptedCopy::Load(const std::string& path, InterruptedCopy* copy)
{
    if (!IsJournalName(path) || copy == nullptr)
        return false;
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.Get() < 0)
        return false;
    std::vector<char> bytes(kMaxJournal);
    size_t got = 0;
    for (;;)
    {
        const ssize_t r = ::read(fd.Get(), bytes.data() + got, bytes.size() - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return false;
        if (r == 0 || (got += static_cast<size_t>(r)) == bytes.size())
            break;
    }
    // Fields end in a zero byte (a path may hold any other byte): header, file, device,
    // inode, size, end.
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t i = 0; i < got; ++i)
        if (bytes[i] == '\0')
        {
            fields.emplace_back(bytes.data() + start, i - start);
            start = i + 1;
        }
    if (fields.size() != 6 || fields[0] != kHeader || fields[5] != kEnd || fields[1].empty() ||
        start != got)
        return false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long size = -1;
    char tail = 0;
    if (std::sscanf(fields[2].c_str(), "%llu%c", &device, &tail) != 1 ||
        std::sscanf(fields[3].c_str(), "%llu%c", &inode, &tail) != 1 ||
        std::sscanf(fields[4].c_str(), "%lld%c", &size, &tail) != 1 || size < 0)
        return false;
    FileIdentity identity;
    identity.Device = device;
    identity.Inode = inode;
    identity.Size = size;
    *copy = InterruptedCopy(path.substr(0, path.size() - (sizeof kSuffix - 1)), fields[1], identity);
    return true;
}

bool InterruptedCopy::Mark() const
{
    std::string text = std::string(kHeader) + '\0' + m_sFile + '\0' +
                       std::to_string(static_cast<unsigned long long>(m_Identity.Device)) + '\0' +
                       std::to_string(static_cast<unsigned long long>(m_Identity.Inode)) + '\0' +
                       std::to_string(static_cast<long long>(m_Identity.Size)) + '\0' + kEnd + '\0';
    const std::string journal = JournalPath();
    const int fd = CreateFileExclusively(journal, 0600);
    if (fd < 0)
        return false;
    bool ok = text.size() < kMaxJournal && WriteAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok)
    {
        ::unlink(journal.c_str());
        return false;
    }
    // The journal's name (and the staging file's beside it) must outlive a power cut: the
    // copy never starts when that cannot be made sure.
    if (!FileDescriptor::SyncFolder(FileDescriptor::FolderOf(journal)))
    {
        ::unlink(journal.c_str());
        return false;
    }
    return true;
}

bool InterruptedCopy::CopyOver(int staging, int file) const
{
    if (::lseek(staging, 0, SEEK_SET) != 0 || ::lseek(file, 0, SEEK_SET) != 0)
        return false;
    const BlockHook hook = g_Hook.load();
    const CopyBlockFn onBlock = hook == nullptr ? CopyBlockFn()
                                                : CopyBlockFn([hook](unsigned char*, size_t, int64_t offset) { hook(offset); });
    return CopyFileData(staging, file, kCopyBlock, onBlock) && ::ftruncate(file, m_Identity.Size) == 0 &&
           ::fsync(file) == 0;
}

void InterruptedCopy::Unmark() const
{
    ::unlink(JournalPath().c_str());
}

bool InterruptedCopy::IsOf(const std::string& path) const
{
    return path == m_sFile || FileIdentity::Of(FromPath(path)).SameFileAs(Identity());
}

bool InterruptedCopy::Finish(int staging, int file) const
{
    if (staging < 0)
    {
        // Nothing is left to finish the copy from.
        struct stat st;
        if (::lstat(m_sStaging.c_str(), &st) == 0 || errno != ENOENT)
            return false;
        Unmark();
        return true;
    }
    struct stat st;
    if (::fstat(staging, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != m_Identity.Size)
        return false;
    // Only over the file the copy was for: another file that took its name stays as it is.
    if (!IsOf(file) || !CopyOver(staging, file))
        return false;
    Unmark();
    if (FileIdentity::StillNamed(staging, m_sStaging))
        ::unlink(m_sStaging.c_str());
    // The removals are made durable where the disk lets them; a journal that a failed flush
    // brings back after a power cut finds the file already whole and finishes nothing new.
    (void)FileDescriptor::SyncFolder(FileDescriptor::FolderOf(m_sStaging));
    return true;
}

bool InterruptedCopy::IsOf(int file) const
{
    return FileIdentity::OfDescriptor(file).SameFileAs(Identity());
}
