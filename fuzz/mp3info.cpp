// Fuzzes the MPEG frame scanner: the format probe, then the buffered and the unbuffered
// scan, on arbitrary bytes given to it as an in-memory file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "base/StringConversions.h"
#include "kernel/mp3/CMP3Info.h"

namespace
{
// One memory-backed file for the whole run, rewritten for every input.
int MemoryFile()
{
    static const int fd = ::memfd_create("mp3info-fuzz", 0);
    return fd;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int fd = MemoryFile();
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
        return 0;
    size_t done = 0;
    while (done < size)
    {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0)
            return 0;
        done += static_cast<size_t>(n);
    }
    const std::wstring path = UTF82WSTR("/proc/self/fd/" + std::to_string(fd));

    static CMP3Info info;  // keeps its 10 MiB buffer between inputs, as a controller does
    if (info.GetGeneralFileInfo(path))
    {
        info.Open(path, 0, true, nullptr);
        const int frames = info.GetFramesCount();
        for (int i = 0; i < frames; ++i)
            if (info.GetFramePointer(i) < 0 || static_cast<size_t>(info.GetFramePointer(i)) >= size)
                __builtin_trap();
        CMP3Info direct;
        direct.Open(path, 0, false, nullptr);
        if (direct.m_FrameOffsets != info.m_FrameOffsets || direct.m_nFrames != info.m_nFrames ||
            direct.m_bVBR != info.m_bVBR)
            __builtin_trap();
    }
    return 0;
}
