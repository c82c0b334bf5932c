// Fuzzes the global_gain rewrite over arbitrary bytes: every sync word is taken as a frame
// start, so damaged and cut-off frames meet the walk. The output must keep the input's size
// and every byte outside header, CRC and side information.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/gain/MP3GainFrames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int steps = static_cast<int>(data[0]) - 128;
    std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<int32_t> offsets;
    for (size_t i = 0; i + 1 < file.size(); ++i)
        if (static_cast<unsigned char>(file[i]) == 0xFF && (static_cast<unsigned char>(file[i + 1]) & 0xE0) == 0xE0)
            offsets.push_back(static_cast<int32_t>(i));
    std::istringstream in(file);
    std::ostringstream out;
    std::wstring result = mp3gain::RewriteFrames(in, out, offsets, std::vector<int>(offsets.size(), steps), nullptr);
    if (!result.empty() || out.str().size() != file.size())
        std::abort();
    // Bytes after the longest header + CRC + side information of the last frame never change.
    const std::string got = out.str();
    const size_t tail = offsets.empty() ? 0 : static_cast<size_t>(offsets.back()) + 38;
    for (size_t i = tail; i < file.size(); ++i)
        if (got[i] != file[i])
            std::abort();
    return 0;
}
