// Who may call the kernel while long work runs: the work's own thread and the threads it
// starts, never the thread that waits for the work (the window's main thread).
#pragma once

#include <functional>

/// The kernel's entry points ask Check(); a call from the waiting thread is a fault, told to
/// the fault handler (a test fails by it), by default as a line on standard error.
class KernelGuard
{
public:
    typedef std::function<void(const char* entry)> FaultHandler;

    /// The calling thread waits for long work for the life of the scope; scopes do not nest.
    class Waiting
    {
    public:
        Waiting();
        ~Waiting();
        Waiting(const Waiting&) = delete;
        Waiting& operator=(const Waiting&) = delete;
    };

    /// Called at a kernel entry point named `entry`: a fault when the waiting thread calls.
    static void Check(const char* entry);
    /// True while some thread waits for long work.
    static bool IsWorkRunning();
    /// Installs what hears of a fault; an empty handler restores the default. Returns the one
    /// installed before.
    static FaultHandler SetFaultHandler(FaultHandler handler);
};
