// WAV controller: conversion of frames to another rate, width and channel count.
#include "kernel/wav/WavParser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "kernel/wav/WavFormat.h"

using wavformat::BytesPerSample;
using wavformat::IsFloat;

namespace
{
// Scales by 2^31 and saturates, so 0.5 gives 1073741824 and 1.0 (2147483648) clips to 2147483647;
// values in range are truncated toward zero.
int32_t FloatToInt32(float value)
{
    double v = static_cast<double>(value) * 2147483648.0;
    // The comparison is false only for NaN, which becomes silence (0).
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}
}  // namespace

// Scales `length` by the ratios of bits, channels and rate, then rounds up. For example, 1000
// bytes of 16-bit stereo at 44100 Hz to 8-bit mono at 22050 Hz gives 8/16 x 1/2 x 1000 x 0.5 =
// 125. Returns -1 for a negative length, a zero channel or bit count, a non-positive rate, or a
// result above 0x7FFFFFFF.
int WavParser::CalculateResBufferSize(int length, const FileInfoStruct& target) const
{
    if (length < 0 || target.SampleRate <= 0 || target.ChannelCount == 0 ||
        m_FileInfo.BitsPerSample == 0 || m_FileInfo.ChannelCount == 0 || m_FileInfo.SampleRate <= 0)
        return -1;
    double size = static_cast<double>(target.BitsPerSample) / m_FileInfo.BitsPerSample *
                  (static_cast<double>(target.ChannelCount) / m_FileInfo.ChannelCount *
                   (length * (static_cast<double>(target.SampleRate) / m_FileInfo.SampleRate)));
    size = std::ceil(size);
    if (size > 0x7FFFFFFF)
        return -1;
    return static_cast<int>(size);
}

// Converts only the first two channels; any further target channels stay zero. Width changes keep
// the most significant bytes, and the sign bit is flipped when exactly one side is 8-bit
// (unsigned). For example, the 16-bit sample 0x1234 becomes the 8-bit byte 0x12 ^ 0x80 = 0x92.
bool WavParser::ConvertSample(const char* source, const FileInfoStruct& sourceInfo,
                              char* destination, const FileInfoStruct& targetInfo)
{
    if (!source || !destination)
        return false;
    int sb = BytesPerSample(sourceInfo);
    int tb = BytesPerSample(targetInfo);
    if (sb < 1 || sb > 4 || tb < 1 || tb > 4 || sourceInfo.ChannelCount == 0 ||
        targetInfo.ChannelCount == 0)
        return false;

    int sourceChannels = sourceInfo.ChannelCount;
    // Holds at most two converted 32-bit channels, matching the two-channel limit below.
    char floatFrame[8];
    if (IsFloat(sourceInfo))
    {
        // Float samples become 32-bit integers (x 2^31, truncated, saturated).
        if (sourceInfo.BitsPerSample != 32)
            return false;
        int channels = std::min(sourceChannels, 2);
        for (int c = 0; c < channels; ++c)
        {
            float v;
            std::memcpy(&v, source + 4 * c, 4);
            uint32_t u = static_cast<uint32_t>(FloatToInt32(v));
            for (int b = 0; b < 4; ++b)
                floatFrame[4 * c + b] = static_cast<char>((u >> (8 * b)) & 0xFF);
        }
        source = floatFrame;
        sourceChannels = channels;
        sb = 4;
    }

    int targetChannels = targetInfo.ChannelCount;
    // Zeroes the whole target frame first, so extra channels and the low bytes of a wider target
    // stay zero.
    std::memset(destination, 0, static_cast<size_t>(targetChannels) * tb);
    int copy = std::min(sb, tb);
    bool flip = (sb == 1) != (tb == 1);
    int converted = std::min(targetChannels, 2);
    for (int c = 0; c < converted; ++c)
    {
        // A mono source feeds both target channels from its only channel.
        int from = (c == 1 && sourceChannels >= 2) ? 1 : 0;
        // Skipping (sb - copy) bytes drops the low bytes of a wider source; the (tb - copy) offset
        // on `d` writes into the high end of a wider target.
        const char* s = source + from * sb + (sb - copy);
        char* d = destination + c * tb + (tb - copy);
        std::memcpy(d, s, static_cast<size_t>(copy));
        if (flip)
            destination[c * tb + tb - 1] = static_cast<char>(destination[c * tb + tb - 1] ^ 0x80);
    }
    return true;
}

// Emits one target frame per step. Each step adds the source rate to Remainder and carries whole
// multiples of the target rate into Frame. At 44100 to 22050 Hz Frame advances by 2 per step; at
// 22050 to 44100 Hz it advances by 1 every second step, so each source frame is written twice.
// `result` is cleared first and holds only this chunk's output, partial on failure.
bool WavParser::ConvertFrames(const char* data, uint64_t firstFrame, uint64_t frames,
                              const FileInfoStruct& source, const FileInfoStruct& target,
                              Resampler& next, std::vector<char>& result)
{
    result.clear();
    if (source.SampleRate <= 0 || target.SampleRate <= 0)
        return false;
    size_t fs = static_cast<size_t>(source.ChannelCount) * BytesPerSample(source);
    size_t ft = static_cast<size_t>(target.ChannelCount) * BytesPerSample(target);
    uint64_t sr = static_cast<uint64_t>(source.SampleRate);
    uint64_t tr = static_cast<uint64_t>(target.SampleRate);
    uint64_t end = firstFrame + frames;
    // The estimate is reserved only when the next frame lies inside this chunk.
    if (next.Frame < end && next.Frame >= firstFrame)
        result.reserve(static_cast<size_t>(((end - next.Frame) * tr / sr + 1) * ft));
    while (next.Frame < end)
    {
        // A frame before this chunk cannot be read, since `data` starts at firstFrame.
        if (next.Frame < firstFrame)
            return false;
        size_t at = result.size();
        result.resize(at + ft);
        if (!ConvertSample(data + (next.Frame - firstFrame) * fs, source, &result[at], target))
            return false;
        next.Remainder += sr;
        next.Frame += next.Remainder / tr;
        next.Remainder %= tr;
    }
    return true;
}

bool WavParser::ConvertToFormat(const char* data, int length, const FileInfoStruct& target,
                                std::vector<char>& result, int& resultLength)
{
    resultLength = 0;
    result.clear();
    if (!data || length < 1)
        return false;
    // The size is used only as a validity check; the output size comes from `result`.
    if (CalculateResBufferSize(length, target) < 1)
        return false;
    int sb = BytesPerSample(m_FileInfo);
    int tb = BytesPerSample(target);
    if (sb < 1 || sb > 4 || tb < 1 || tb > 4)
        return false;
    // A trailing partial frame is ignored.
    uint64_t frames = static_cast<uint64_t>(length) / (static_cast<uint64_t>(sb) * m_FileInfo.ChannelCount);
    // A fresh Resampler starts output at source frame 0 on every call.
    Resampler next;
    if (frames == 0 || !ConvertFrames(data, 0, frames, m_FileInfo, target, next, result))
        return false;
    resultLength = static_cast<int>(result.size());
    return resultLength > 0;
}
