// A read-only file map whose vanished pages read as zeros instead of raising SIGBUS.
#include "kernel/mp3/MappedFile.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// One live map as the SIGBUS handler sees it: only lock-free atomics, which a handler may
// read and write.
struct Slot
{
    std::atomic<bool> Used{false};
    std::atomic<uintptr_t> Begin{0};  ///< 0 while the slot describes no map
    std::atomic<uintptr_t> End{0};
    std::atomic<bool> Vanished{false};
};

// Bytes that Focus maps ahead of the reader, and keeps mapped behind it.
const size_t kReadyAhead = 4u << 20;
const size_t kKeptBehind = 1u << 20;

Slot g_Slots[MappedFile::kMaxLiveMaps];
uintptr_t g_PageSize = 4096;
struct sigaction g_Previous;
std::once_flag g_Installed;

// A fault inside a live map is a page past the end of a file that shrank: the map's rest,
// from that page on, becomes zero pages, and the read that faulted is made again. Any other
// SIGBUS goes to the handler that was there before, or ends the process as it would have.
extern "C" void OnBusError(int number, siginfo_t* info, void* context)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
    for (Slot& slot : g_Slots)
    {
        const uintptr_t begin = slot.Begin.load();
        const uintptr_t end = slot.End.load();
        if (begin == 0 || at < begin || at >= end)
            continue;
        const uintptr_t page = at & ~(g_PageSize - 1);
        void* zeros = ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros != MAP_FAILED)
        {
            slot.Vanished.store(true);
            return;
        }
    }
    if ((g_Previous.sa_flags & SA_SIGINFO) != 0 && g_Previous.sa_sigaction != nullptr)
    {
        g_Previous.sa_sigaction(number, info, context);
        return;
    }
    if (g_Previous.sa_handler != SIG_DFL && g_Previous.sa_handler != SIG_IGN)
    {
        g_Previous.sa_handler(number);
        return;
    }
    ::sigaction(SIGBUS, &g_Previous, nullptr);
    ::raise(SIGBUS);
}

void InstallHandler()
{
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page > 0)
        g_PageSize = static_cast<uintptr_t>(page);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = OnBusError;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    ::sigaction(SIGBUS, &action, &g_Previous);
}

int ClaimSlot()
{
    for (int i = 0; i < MappedFile::kMaxLiveMaps; ++i)
    {
        bool free = false;
        if (g_Slots[i].Used.compare_exchange_strong(free, true))
            return i;
    }
    return -1;
}
}  // namespace

MappedFile::MappedFile(const std::string& path, uint64_t maxSize)
    : m_Fd(FileDescriptor::OpenRegularFile(path, O_RDONLY))
{
    if (m_Fd.Get() < 0)
        return;
    struct stat st;
    if (::fstat(m_Fd.Get(), &st) != 0 || st.st_size <= 0 || static_cast<uint64_t>(st.st_size) >= maxSize)
        return;
    std::call_once(g_Installed, InstallHandler);
    m_nSlot = ClaimSlot();
    if (m_nSlot < 0)
        return;
    const size_t size = static_cast<size_t>(st.st_size);
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, m_Fd.Get(), 0);
    if (data == MAP_FAILED)
        return;
    Slot& slot = g_Slots[m_nSlot];
    slot.Vanished.store(false);
    slot.End.store(reinterpret_cast<uintptr_t>(data) + size);
    slot.Begin.store(reinterpret_cast<uintptr_t>(data));
    m_pData = static_cast<const unsigned char*>(data);
    m_nSize = size;
}

MappedFile::~MappedFile()
{
    if (m_nSlot >= 0)
    {
        Slot& slot = g_Slots[m_nSlot];
        slot.Begin.store(0);
        slot.End.store(0);
        if (m_pData != nullptr)
            ::munmap(const_cast<unsigned char*>(m_pData), m_nSize);
        slot.Used.store(false);
    }
}

void MappedFile::Focus(size_t at)
{
    if (m_pData == nullptr || at >= m_nSize)
        return;
    unsigned char* base = const_cast<unsigned char*>(m_pData);
    // Errors are no failure: the pages not mapped ahead fault in as they are read.
    if (at + kReadyAhead / 2 > m_nReadyEnd)
    {
        const size_t from = std::max(m_nReadyEnd, at) & ~(g_PageSize - 1);
        const size_t to = std::min(m_nSize, at + kReadyAhead);
#ifdef MADV_POPULATE_READ
        if (to > from)
            ::madvise(base + from, to - from, MADV_POPULATE_READ);
#endif
        m_nReadyEnd = to;
    }
    if (at > kKeptBehind)
    {
        const size_t below = (at - kKeptBehind) & ~(g_PageSize - 1);
        if (below > m_nLetGo)
        {
            ::madvise(base + m_nLetGo, below - m_nLetGo, MADV_DONTNEED);
            m_nLetGo = below;
        }
    }
}

bool MappedFile::Intact() const
{
    if (m_pData == nullptr || m_nSlot < 0 || g_Slots[m_nSlot].Vanished.load())
        return false;
    struct stat st;
    return ::fstat(m_Fd.Get(), &st) == 0 && st.st_size >= 0 && static_cast<size_t>(st.st_size) >= m_nSize;
}
