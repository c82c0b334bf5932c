// Fuzz target: the journal of a copy in place over arbitrary bytes (a file that lies in a
// user's folder, where anything may have written it).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "base/InterruptedCopy.h"
#include "base/TempFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "/tmp/quorvel-fuzz-" + std::to_string(::getpid()) + ".mp3" +
                                    InterruptedCopy::Suffix();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return 0;
    const bool written = std::fwrite(data, 1, size, f) == size;
    std::fclose(f);
    if (!written)
        return 0;
    InterruptedCopy copy;
    if (InterruptedCopy::Load(path, &copy))
    {
        // What it accepts names a file, and the complete version lies beside the journal.
        if (copy.FilePath().empty() || copy.StagingPath() + InterruptedCopy::Suffix() != path)
            std::abort();
    }
    ::unlink(path.c_str());
    return 0;
}
