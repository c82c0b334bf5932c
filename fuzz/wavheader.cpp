// Fuzz target: the WAV header parser over arbitrary bytes, then one frame converted with the
// description it produced.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kernel/wav/WavParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    WavParser::ReadAt read = [data, size](uint64_t offset, unsigned char* buffer, size_t n) -> size_t {
        if (offset >= size)
            return 0;
        size_t got = static_cast<size_t>(size - offset) < n ? static_cast<size_t>(size - offset) : n;
        std::memcpy(buffer, data + offset, got);
        return got;
    };
    FileInfoStruct info;
    if (!WavParser::ParseHeader(read, size, info))
        return 0;
    // What the parser accepts must describe data inside the file, in a format it can read.
    if (info.BeginData > size || info.BeginData + static_cast<uint64_t>(info.DataLength) > size)
        std::abort();
    if (info.ChannelCount == 0 || info.SampleRate <= 0 || info.BitsPerSample % 8 != 0 ||
        info.BitsPerSample < 8 || info.BitsPerSample > 32)
        std::abort();
    size_t frame = static_cast<size_t>(info.ChannelCount) * info.BitsPerSample / 8;
    if (info.DataLength >= frame)
    {
        FileInfoStruct target;
        target.SampleRate = 44100;
        target.ChannelCount = 2;
        target.BitsPerSample = 16;
        char out[4];
        if (!WavParser::ConvertSample(reinterpret_cast<const char*>(data + info.BeginData), info, out, target))
            std::abort();
    }
    return 0;
}
