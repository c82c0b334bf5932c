// Test helper: an independent walk over the frames of an MP3 byte string (ISO/IEC 11172-3
// and 13818-3 Layer III headers), to judge written files without the kernel's own scanner.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

inline int Version(const uint8_t* h) { return (h[1] >> 3) & 3; }  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5

/// Frame length of a Layer III header, 0 when it is not one.
inline size_t FrameLength(const uint8_t* h)
{
    static const int kV1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1};
    static const int kV2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1};
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || Version(h) == 1 || ((h[1] >> 1) & 3) != 1)
        return 0;
    int br = (Version(h) == 3 ? kV1 : kV2)[h[2] >> 4];
    int srIndex = (h[2] >> 2) & 3;
    if (br <= 0 || srIndex == 3)
        return 0;
    int sr = (srIndex == 0 ? 44100 : srIndex == 1 ? 48000 : 32000) >>
             (Version(h) == 3 ? 0 : Version(h) == 2 ? 1 : 2);
    return static_cast<size_t>((Version(h) == 3 ? 144000 : 72000) * br / sr + ((h[2] >> 1) & 1));
}

/// Offset of "Xing"/"Info" in a frame with this header (header plus side information).
inline size_t SideInfoEnd(const uint8_t* h)
{
    bool mono = (h[3] >> 6) == 3;
    if (Version(h) == 3)
        return mono ? 21 : 36;
    return mono ? 13 : 21;
}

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
