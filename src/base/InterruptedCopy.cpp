// The journal of an in-place copy: writing it, reading it and finishing the copy it tells of.
#include "base/InterruptedCopy.h"

#include <algorithm>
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
const char kHeaderV1[] = "quorvel in-place copy 1";  // no state of the file before the copy
const char kHeader[] = "quorvel in-place copy 2";
const char kEnd[] = "end";
const size_t kPage = 4096;
/// Room for the page digests of a file of 16 GB.
const size_t kMaxJournal = (size_t(1) << 16) + (size_t(16) << 30) / kPage * 16;
std::atomic<InterruptedCopy::BlockHook> g_Hook{nullptr};

int64_t Ns(const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

/// A 64-bit digest of one page: the old content's pages are told apart from any other
/// content a program writes, not from a forger.
uint64_t PageDigest(const unsigned char* p, size_t n)
{
    uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
    {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    for (; i < n; ++i)
        h = (h ^ p[i]) * 0x100000001B3ull;
    h ^= h >> 29;
    h *= 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 32);
}

/// Reads up to `n` bytes at `offset`; the count read (short only at the end), -1 on failure.
ssize_t ReadAt(int fd, unsigned char* into, size_t n, int64_t offset)
{
    size_t got = 0;
    while (got < n)
    {
        const ssize_t r = ::pread(fd, into + got, n - got, offset + static_cast<int64_t>(got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0)
            break;
        got += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(got);
}

bool ParseNumber(const std::string& field, long long* value)
{
    char tail = 0;
    return std::sscanf(field.c_str(), "%lld%c", value, &tail) == 1;
}

bool ParseUnsigned(const std::string& field, unsigned long long* value)
{
    char tail = 0;
    return !field.empty() && field[0] != '-' && std::sscanf(field.c_str(), "%llu%c", value, &tail) == 1;
}

bool ParseDigests(const std::string& field, std::vector<uint64_t>* pages)
{
    if (field.size() % 16 != 0)
        return false;
    pages->clear();
    for (size_t at = 0; at < field.size(); at += 16)
    {
        uint64_t value = 0;
        for (size_t i = at; i < at + 16; ++i)
        {
            const char c = field[i];
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (digit < 0)
                return false;
            value = value << 4 | static_cast<uint64_t>(digit);
        }
        pages->push_back(value);
    }
    return true;
}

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
    struct stat st;
    if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) > kMaxJournal)
        return false;
    std::vector<unsigned char> bytes(static_cast<size_t>(st.st_size) + 1);
    const ssize_t read = ReadAt(fd.Get(), bytes.data(), bytes.size(), 0);
    if (read < 0 || static_cast<size_t>(read) == bytes.size())
        return false;
    const size_t got = static_cast<size_t>(read);
    // Fields end in a zero byte (a path may hold any other byte): header, file, device,
    // inode, size, [old size, old modification time, old change time, page digests,] end.
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t i = 0; i < got; ++i)
        if (bytes[i] == '\0')
        {
            fields.emplace_back(reinterpret_cast<const char*>(bytes.data()) + start, i - start);
            start = i + 1;
        }
    const bool v1 = fields.size() == 6 && fields[0] == kHeaderV1;
    const bool v2 = fields.size() == 10 && fields[0] == kHeader;
    if (!(v1 || v2) || fields.back() != kEnd || fields[1].empty() || start != got)
        return false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long size = -1;
    if (!ParseUnsigned(fields[2], &device) || !ParseUnsigned(fields[3], &inode) || !ParseNumber(fields[4], &size) ||
        size < 0)
        return false;
    FileIdentity identity;
    identity.Device = static_cast<uint64_t>(device);
    identity.Inode = static_cast<uint64_t>(inode);
    identity.Size = size;
    InterruptedCopy loaded(path.substr(0, path.size() - (sizeof kSuffix - 1)), fields[1], identity);
    if (v2)
    {
        long long oldSize = -1;
        long long modified = 0;
        long long changed = 0;
        if (!ParseNumber(fields[5], &oldSize) || oldSize < 0 || !ParseNumber(fields[6], &modified) ||
            !ParseNumber(fields[7], &changed) || !ParseDigests(fields[8], &loaded.m_OldPages) ||
            loaded.m_OldPages.size() != (static_cast<uint64_t>(oldSize) + kPage - 1) / kPage)
            return false;
        loaded.m_bHasState = true;
        loaded.m_nOldSize = oldSize;
        loaded.m_nOldModifiedNs = modified;
        loaded.m_nOldChangedNs = changed;
    }
    *copy = std::move(loaded);
    return true;
}

bool InterruptedCopy::TakeFileState(int file)
{
    struct stat st;
    if (::fstat(file, &st) != 0)
        return false;
    std::vector<unsigned char> block(kCopyBlock);
    std::vector<uint64_t> pages;
    pages.reserve((static_cast<uint64_t>(st.st_size) + kPage - 1) / kPage);
    for (int64_t offset = 0; offset < st.st_size;)
    {
        const ssize_t got = ReadAt(file, block.data(), block.size(), offset);
        if (got <= 0)
            return false;
        for (size_t at = 0; at < static_cast<size_t>(got); at += kPage)
            pages.push_back(PageDigest(block.data() + at, std::min(kPage, static_cast<size_t>(got) - at)));
        offset += got;
        if (got < static_cast<ssize_t>(block.size()) && offset < st.st_size)
            return false;  // shorter than its size said: another program is writing it
    }
    struct stat after;
    if (::fstat(file, &after) != 0 || after.st_size != st.st_size || Ns(after.st_ctim) != Ns(st.st_ctim))
        return false;
    m_OldPages = std::move(pages);
    m_nOldSize = st.st_size;
    m_nOldModifiedNs = Ns(st.st_mtim);
    m_nOldChangedNs = Ns(st.st_ctim);
    m_bHasState = true;
    return true;
}

bool InterruptedCopy::Mark() const
{
    if (!m_bHasState)
        return false;
    std::string text = std::string(kHeader) + '\0' + m_sFile + '\0' +
                       std::to_string(static_cast<unsigned long long>(m_Identity.Device)) + '\0' +
                       std::to_string(static_cast<unsigned long long>(m_Identity.Inode)) + '\0' +
                       std::to_string(static_cast<long long>(m_Identity.Size)) + '\0' +
                       std::to_string(static_cast<long long>(m_nOldSize)) + '\0' +
                       std::to_string(static_cast<long long>(m_nOldModifiedNs)) + '\0' +
                       std::to_string(static_cast<long long>(m_nOldChangedNs)) + '\0';
    text.reserve(text.size() + m_OldPages.size() * 16 + 8);
    static const char kHex[] = "0123456789abcdef";
    for (const uint64_t page : m_OldPages)
        for (int shift = 60; shift >= 0; shift -= 4)
            text.push_back(kHex[(page >> shift) & 15]);
    text += '\0' + std::string(kEnd) + '\0';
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
    // Only over the file the copy was for, and only while it holds what the copy left: a
    // file that took its name, or content another program wrote since, stays as it is.
    if (!IsOf(file) || !LeftByTheCopy(staging, file) || !CopyOver(staging, file))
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

bool InterruptedCopy::LeftByTheCopy(int staging, int file) const
{
    struct stat st;
    if (!m_bHasState || ::fstat(file, &st) != 0)
        return false;
    // Untouched: the copy died before its first write.
    if (st.st_size == m_nOldSize && Ns(st.st_mtim) == m_nOldModifiedNs && Ns(st.st_ctim) == m_nOldChangedNs)
        return true;
    // Written since: the new version's first pages, then the old content's others (up to
    // its size), or the new version alone (as long as the old content at least, or cut to
    // its own size). The whole old content again is another program's writing: the copy
    // wrote nothing but the very bytes that were there, or, far more likely, the old
    // version was put back; either way the file is whole and stays.
    std::vector<unsigned char> mine(kCopyBlock);
    std::vector<unsigned char> theirs(kCopyBlock);
    int64_t offset = 0;
    bool onlyOld = st.st_size == m_nOldSize;
    bool inNew = true;  // every page so far is the new version's
    while (offset < st.st_size)
    {
        const ssize_t got = ReadAt(file, theirs.data(), theirs.size(), offset);
        const ssize_t fresh = inNew ? ReadAt(staging, mine.data(), mine.size(), offset) : 0;
        if (got <= 0 || fresh < 0)
            return false;
        for (size_t at = 0; at < static_cast<size_t>(got); at += kPage)
        {
            const size_t n = std::min(kPage, static_cast<size_t>(got) - at);
            const size_t page = static_cast<size_t>((offset + static_cast<int64_t>(at)) / static_cast<int64_t>(kPage));
            const bool old = page < m_OldPages.size() && PageDigest(theirs.data() + at, n) == m_OldPages[page] &&
                             (page + 1 < m_OldPages.size() || offset + static_cast<int64_t>(at + n) == m_nOldSize);
            onlyOld = onlyOld && old;
            if (inNew && !(at + n <= static_cast<size_t>(fresh) && std::memcmp(theirs.data() + at, mine.data() + at, n) == 0))
            {
                // The first page that is not the new version's: from here on the old content,
                // which the copy had not reached, so the file keeps the old size.
                inNew = false;
                if (st.st_size != m_nOldSize)
                    return false;
            }
            if (!inNew && !old)
                return false;
        }
        offset += got;
    }
    if (onlyOld)
        return false;
    // All of it is the new version's: as long as the old content at least (the copy went on
    // past it), or exactly the new version.
    return !inNew || st.st_size >= m_nOldSize || st.st_size == m_Identity.Size;
}
