// The kernel guard: the thread that waits for long work, and what hears of its kernel calls.
#include "base/KernelGuard.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

namespace
{
/// The waiting thread; a default id while no work runs.
std::atomic<std::thread::id> s_Waiter{std::thread::id()};

std::mutex& HandlerMutex()
{
    static std::mutex m;
    return m;
}

KernelGuard::FaultHandler& Handler()
{
    static KernelGuard::FaultHandler h;
    return h;
}
}  // namespace

KernelGuard::Waiting::Waiting()
{
    s_Waiter.store(std::this_thread::get_id());
}

KernelGuard::Waiting::~Waiting()
{
    s_Waiter.store(std::thread::id());
}

void KernelGuard::Check(const char* entry)
{
    if (s_Waiter.load() != std::this_thread::get_id())
        return;
    FaultHandler h;
    {
        std::lock_guard<std::mutex> lock(HandlerMutex());
        h = Handler();
    }
    if (h)
        h(entry);
    else
        std::fprintf(stderr, "The kernel was called (%s) by the thread that waits for its work.\n", entry);
}

bool KernelGuard::IsWorkRunning()
{
    return s_Waiter.load() != std::thread::id();
}

KernelGuard::FaultHandler KernelGuard::SetFaultHandler(FaultHandler handler)
{
    std::lock_guard<std::mutex> lock(HandlerMutex());
    FaultHandler previous = Handler();
    Handler() = std::move(handler);
    return previous;
}
