// What the WAV controller's files share about a sample format: width, float or integer, the
// format codes and the bound of one read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/FileInfoStruct.h"

namespace wavformat
{
/// Reads stay bounded whatever the channel count: at most this many bytes per chunk.
inline constexpr size_t kMaxChunkBytes = 4u << 20;

inline constexpr uint16_t kFormatPcm = 1;
inline constexpr uint16_t kFormatFloat = 3;
inline constexpr uint16_t kFormatExtensible = 0xFFFE;

/// True when the samples are 32-bit IEEE floats.
inline bool IsFloat(const FileInfoStruct& info)
{
    return info.WaveType == kFormatFloat || info.WaveType == kFormatExtensible;
}

/// Bytes of one sample of one channel.
inline int BytesPerSample(const FileInfoStruct& info) { return info.BitsPerSample / 8; }
}  // namespace wavformat
