// Test helper: an independent walk over the frames of an MP3 byte string (ISO/IEC 11172-3
// and 13818-3 Layer III headers), to judge written files without the kernel's own scanner.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/Mp3Header.h"

namespace mp3walk
{
struct Frame
{
    size_t Offset;
    size_t Length;
};

struct Walk
{
    size_t Id3v2Size = 0;         ///< bytes of a leading ID3v2 tag (header included)
    std::vector<Frame> Frames;    ///< consecutive frames from the first after the tag
    size_t End = 0;               ///< offset after the last frame
    bool HasId3v1 = false;        ///< "TAG" 128 bytes before the end of the data
};

using mp3header::FrameLength;
using mp3header::SideInfoEnd;
using mp3header::Version;

inline Walk WalkFrames(const std::vector<uint8_t>& d)
{
    Walk w;
    size_t i = 0;
    if (d.size() >= 10 && d[0] == 'I' && d[1] == 'D' && d[2] == '3')
    {
        w.Id3v2Size = 10 + ((d[6] & 0x7F) << 21 | (d[7] & 0x7F) << 14 | (d[8] & 0x7F) << 7 | (d[9] & 0x7F));
        i = w.Id3v2Size;
    }
    while (i + 4 <= d.size())
    {
        size_t len = FrameLength(&d[i]);
        if (len == 0 || i + len > d.size())
            break;
        w.Frames.push_back({i, len});
        i += len;
    }
    w.End = i;
    w.HasId3v1 = d.size() >= 128 && d[d.size() - 128] == 'T' && d[d.size() - 127] == 'A' &&
                 d[d.size() - 126] == 'G';
    return w;
}

inline uint32_t BigEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

/// True when the frame holds "tag" ("Xing" or "Info") right after its side information.
inline bool HasTag(const std::vector<uint8_t>& d, const Frame& f, const char* tag)
{
    size_t at = f.Offset + SideInfoEnd(&d[f.Offset]);
    return at + 4 <= d.size() && std::string(d.begin() + at, d.begin() + at + 4) == tag;
}
}  // namespace mp3walk
