// One MP3 frame to read for decoding: its place in the frame table and in the file.
#pragma once

#include <cstdint>

/// A plain record. Offsets and lengths in bytes.
struct FrameFileInfo
{
    int32_t Index;   ///< the frame's number in the frame table
    int32_t Offset;  ///< file offset of the frame's header
    int32_t Length;  ///< bytes from this header to the next table entry's header (0 for the last)
};
