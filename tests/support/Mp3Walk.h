// Test helper: an independent walk over the frames of an MP3 byte string (ISO/IEC 11172-3
// and 13818-3 Layer III headers), to judge written files without the kernel's own scanner.
#pragma once

#include <algorithm>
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
/// main_data_begin of the frame whose header is at `h` (after its CRC word, if any).
inline int MainDataBegin(const uint8_t* h)
{
    const uint8_t* info = h + 4 + ((h[1] & 1) == 0 ? 2 : 0);
    return Version(h) == 3 ? ((info[0] << 1) | (info[1] >> 7)) : info[0];
}

/// Judges bytes `out` [outFrom, outTo) written for the source bytes `src` [from, to), both
/// starting with a frame: the same number of frames, the first ones rebuilt (main_data_begin
/// 0) and from there on every byte the source's (trailing tags included). The number of
/// rebuilt frames, -1 when the bytes are not of that form.
inline int RebuiltHead(const std::vector<uint8_t>& out, size_t outFrom, size_t outTo,
                       const std::vector<uint8_t>& src, size_t from, size_t to)
{
    auto frames = [](const std::vector<uint8_t>& d, size_t a, size_t b) {
        std::vector<Frame> f;
        while (a + 4 <= b)
        {
            const size_t len = FrameLength(&d[a]);
            if (len == 0 || a + len > b)
                break;
            f.push_back({a, len});
            a += len;
        }
        return f;
    };
    const std::vector<Frame> o = frames(out, outFrom, outTo), s = frames(src, from, to);
    if (o.size() != s.size())
        return -1;
    for (size_t h = 0; h <= o.size(); ++h)
    {
        const size_t oa = h < o.size() ? o[h].Offset : (o.empty() ? outFrom : o.back().Offset + o.back().Length);
        const size_t sa = h < s.size() ? s[h].Offset : (s.empty() ? from : s.back().Offset + s.back().Length);
        if (outTo - oa == to - sa && std::equal(out.begin() + oa, out.begin() + outTo, src.begin() + sa))
            return static_cast<int>(h);
        if (h < o.size() && MainDataBegin(&out[o[h].Offset]) != 0)
            return -1;
    }
    return -1;
}
}  // namespace mp3walk
