// The message box facade and its default handler.
#include "base/KVMessageBox.h"

#include <cstdio>
#include <mutex>

#include "base/StringConversions.h"

namespace
{
std::mutex& HandlerMutex()
{
    static std::mutex m;
    return m;
}

MessageBoxHandler& Handler()
{
    static MessageBoxHandler h;
    return h;
}
}  // namespace

void KVMessageBox(const std::wstring& text)
{
    MessageBoxHandler h;
    {
        std::lock_guard<std::mutex> lock(HandlerMutex());
        // The handler is copied under the lock and called after the lock is released, so a handler
        // that blocks until the user dismisses it, or that calls SetMessageBoxHandler itself,
        // never holds the mutex.
        h = Handler();
    }
    // An empty handler, before any is installed or after an empty one is set, falls back to a line
    // on standard error.
    if (h)
        h(text);
    else
        std::fprintf(stderr, "%s\n", WSTR2UTF8(text).c_str());
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler)
{
    std::lock_guard<std::mutex> lock(HandlerMutex());
    MessageBoxHandler previous = Handler();
    Handler() = handler;
    return previous;
}
