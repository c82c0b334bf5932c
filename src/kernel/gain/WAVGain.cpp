// WAV sample scaling: the sample walk and the per-sample saturation.
#include "kernel/gain/WAVGain.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "kernel/gain/GainMessages.h"

namespace
{
// Frames per read-scale-write pass: the buffer holds this many frames, 4000 bytes for 16-bit
// stereo.
const uint64_t kBlockFrames = 1000;

const wchar_t* const kNotSupported = L"Not supported format.";

// Truncates toward zero by the cast and clamps to [-limit, limit]; a NaN, which fails v == v,
// becomes 0. Example: Saturate(40000.7, 32767) is 32767.
int64_t Saturate(double v, int64_t limit)
{
    if (!(v == v))
        return 0;
    if (v > static_cast<double>(limit))
        return limit;
    if (v < -static_cast<double>(limit))
        return -limit;
    return static_cast<int64_t>(v);
}
}  // namespace

void WAVGain::ProcessSample(unsigned char* sample, int bytes, bool isFloat, double factor)
{
    if (!sample)
        return;
    switch (bytes)
    {
    case 1:
    {
        // Unsigned 8-bit: the zero line is 128, so silence stays silence at any factor.
        int64_t v = 128 + Saturate((sample[0] - 128) * factor, 128);
        // The offset saturates at 128, so 128 + v can reach 256. For example, 255 doubled is 127 *
        // 2 = 254, saturated to 128, giving 256, which is stored as 255.
        sample[0] = static_cast<unsigned char>(std::max<int64_t>(0, std::min<int64_t>(255, v)));
        break;
    }
    case 2:
    {
        // Doubling 20000 gives 32767, stored as 0xFF 0x7F; the negative limit is -32767, so -32768
        // is never written.
        int16_t s = static_cast<int16_t>(sample[0] | (sample[1] << 8));
        int64_t v = Saturate(s * factor, 32767);
        sample[0] = static_cast<unsigned char>(v & 0xFF);
        sample[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
        break;
    }
    case 3:
    {
        // The three bytes fill the top of a 32-bit word, so the sign comes from the third byte and
        // saturation at 2^31 - 1 holds the 24-bit range; the result's low byte is dropped.
        int32_t s = static_cast<int32_t>((static_cast<uint32_t>(sample[0]) << 8) |
                                         (static_cast<uint32_t>(sample[1]) << 16) |
                                         (static_cast<uint32_t>(sample[2]) << 24));
        int64_t v = Saturate(s * factor, 2147483647);
        uint32_t u = static_cast<uint32_t>(static_cast<int32_t>(v));
        sample[0] = static_cast<unsigned char>((u >> 8) & 0xFF);
        sample[1] = static_cast<unsigned char>((u >> 16) & 0xFF);
        sample[2] = static_cast<unsigned char>((u >> 24) & 0xFF);
        break;
    }
    case 4:
        // Float samples are clamped to [-1.0, 1.0] in double before narrowing back to float.
        if (isFloat)
        {
            float x;
            std::memcpy(&x, sample, 4);
            double v = x * factor;
            if (v > 1.0)
                v = 1.0;
            else if (v < -1.0)
                v = -1.0;
            x = static_cast<float>(v);
            std::memcpy(sample, &x, 4);
        }
        else
        {
            int32_t s = static_cast<int32_t>(static_cast<uint32_t>(sample[0]) |
                                             (static_cast<uint32_t>(sample[1]) << 8) |
                                             (static_cast<uint32_t>(sample[2]) << 16) |
                                             (static_cast<uint32_t>(sample[3]) << 24));
            uint32_t u = static_cast<uint32_t>(static_cast<int32_t>(Saturate(s * factor, 2147483647)));
            for (int i = 0; i < 4; ++i)
                sample[i] = static_cast<unsigned char>((u >> (8 * i)) & 0xFF);
        }
        break;
    default:
        break;
    }
}

std::wstring WAVGain::ApplyGain(std::istream& source, const FileInfoStruct& info,
                                std::ostream& target, int startDb, int endDb, IProgress* /*progress*/)
{
    // Only the header and whole frames are written, so target must already hold a copy of the
    // source for every other byte.
    if (!source.good() || !target.good())
        return gainmsg::kInvalidParameters;
    int bytes = info.BitsPerSample / 8;
    // Only 8, 16, 24 and 32 bits pass; 12 bits gives bytes 1 but fails the modulo test.
    if (bytes < 1 || bytes > 4 || info.BitsPerSample % 8 != 0)
        return kNotSupported;
    uint64_t frame = static_cast<uint64_t>(info.ChannelCount) * bytes;
    if (frame == 0)
        return kNotSupported;
    // Only 4-byte samples of wave type 3 are float; other 4-byte samples are integers.
    bool isFloat = info.WaveType == 3 && bytes == 4;

    // Copying the header fails when the source holds fewer than BeginData bytes.
    if (info.BeginData > 0)
    {
        std::vector<char> header(info.BeginData);
        source.seekg(0);
        source.read(header.data(), static_cast<std::streamsize>(header.size()));
        if (static_cast<size_t>(source.gcount()) != header.size())
            return gainmsg::kApplyFailed;
        target.seekp(0);
        target.write(header.data(), static_cast<std::streamsize>(header.size()));
        if (!target)
            return gainmsg::kWriteFailed;
    }

    // The samples are the data chunk (the file's end when the chunk claims more); chunks
    // after it are metadata and keep the bytes of the copy.
    uint64_t fileSize = info.FileSize > 0 ? static_cast<uint64_t>(info.FileSize) : 0;
    uint64_t dataEnd = std::min<uint64_t>(fileSize, static_cast<uint64_t>(info.BeginData) + info.DataLength);
    uint64_t dataBytes = dataEnd > info.BeginData ? dataEnd - info.BeginData : 0;
    // Example: BeginData 44, DataLength 1000 and FileSize 800 give 756 data bytes; with 8-byte
    // frames that is 94 frames, and the last 4 bytes stay unscaled.
    uint64_t frames = dataBytes / frame;
    // Decibels to amplitude: -6 dB is about 0.501, +6 dB about 1.995.
    double xa = std::pow(10.0, startDb / 20.0);
    double xb = std::pow(10.0, endDb / 20.0);
    std::vector<unsigned char> block(static_cast<size_t>(kBlockFrames * frame));
    for (uint64_t first = 0; first < frames; first += kBlockFrames)
    {
        uint64_t n = std::min<uint64_t>(kBlockFrames, frames - first);
        std::streamoff offset = static_cast<std::streamoff>(info.BeginData + first * frame);
        size_t len = static_cast<size_t>(n * frame);
        source.seekg(offset);
        source.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(len));
        if (static_cast<size_t>(source.gcount()) != len)
            return gainmsg::kApplyFailed;
        unsigned char* p = block.data();
        for (uint64_t j = 0; j < n; ++j)
        {
            // All channels of a frame share one factor, linear in the frame index; the last frame
            // gets xa + (xb - xa) * (frames - 1) / frames. Example: xa 1, xb 2 and 4 frames give
            // 1, 1.25, 1.5, 1.75.
            double factor = xa + (xb - xa) * (static_cast<double>(first + j) / frames);
            for (int c = 0; c < info.ChannelCount; ++c, p += bytes)
                ProcessSample(p, bytes, isFloat, factor);
        }
        target.seekp(offset);
        target.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(len));
        if (!target)
            return gainmsg::kWriteFailed;
    }
    // A failed flush is reported as a write failure; the empty string means success.
    target.flush();
    if (!target)
        return gainmsg::kWriteFailed;
    return std::wstring();
}
