// Builds tiny MP3 byte streams by hand for edge cases: frames, ID3v2 tags, garbage.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/Mp3Header.h"

namespace mp3bytes
{
/// Version codes as in the frame header's two version bits.
enum Version
{
    kMpeg1 = 3,
    kMpeg2 = 2,
    kMpeg25 = 0
};

struct Frame
{
    int VersionBits = kMpeg1;
    int LayerBits = 1;     ///< 1 Layer III, 2 Layer II, 3 Layer I
    int BitRateIndex = 9;  ///< 128 kbit/s in MPEG-1 Layer III
    int SampleRateIndex = 0;
    int Padding = 0;
    int Mode = 1;          ///< 3 is mono
    bool Crc = false;
};

inline uint32_t HeaderWord(const Frame& f)
{
    return 0xFFE00000u | (uint32_t(f.VersionBits) << 19) | (uint32_t(f.LayerBits) << 17) |
           (f.Crc ? 0u : 1u) << 16 | (uint32_t(f.BitRateIndex) << 12) |
           (uint32_t(f.SampleRateIndex) << 10) | (uint32_t(f.Padding) << 9) |
           (uint32_t(f.Mode) << 6);
}

/// Frame length in bytes after ISO/IEC 11172-3 / 13818-3 (Layer III, whatever the layer
/// bits say); 4 for unusable headers.
inline int FrameLength(const Frame& f)
{
    const size_t n = mp3header::FrameLength(f.VersionBits, f.BitRateIndex, f.SampleRateIndex, f.Padding);
    return n == 0 ? 4 : static_cast<int>(n);
}

/// Offset of "Xing"/"Info" after the side information.
inline int SideInfoEnd(const Frame& f) { return mp3header::SideInfoEnd(f.VersionBits == kMpeg1, f.Mode == 3); }

/// A growing byte stream that remembers where each frame was put.
class Stream
{
public:
    /// Appends a frame (zero payload, or `length` bytes in all); returns its offset.
    size_t Add(const Frame& f, int length = -1)
    {
        const size_t at = m_Bytes.size();
        const uint32_t h = HeaderWord(f);
        for (int s = 24; s >= 0; s -= 8)
            m_Bytes.push_back(static_cast<uint8_t>(h >> s));
        const int n = length >= 0 ? length : FrameLength(f);
        m_Bytes.resize(at + static_cast<size_t>(n > 4 ? n : 4), 0);
        m_Frames.push_back(static_cast<int32_t>(at));
        return at;
    }
    /// A frame with `tag` ("Xing" or "Info") after its side information; not in Frames().
    size_t AddTagFrame(const Frame& f, const char* tag)
    {
        const size_t at = Add(f);
        m_Frames.pop_back();
        for (int i = 0; i < 4; ++i)
            m_Bytes[at + static_cast<size_t>(SideInfoEnd(f) + i)] = static_cast<uint8_t>(tag[i]);
        return at;
    }
    /// An ID3v2.3 tag whose body is `body` bytes of zero (synchsafe size).
    void AddId3v2(uint32_t body)
    {
        const uint8_t head[10] = {'I', 'D', '3', 3, 0, 0,
                                  uint8_t((body >> 21) & 0x7F), uint8_t((body >> 14) & 0x7F),
                                  uint8_t((body >> 7) & 0x7F), uint8_t(body & 0x7F)};
        for (uint8_t b : head)
            m_Bytes.push_back(b);
        m_Bytes.resize(m_Bytes.size() + body, 0);
    }
    /// A 128-byte ID3v1 tag ("TAG", then zeros).
    void AddId3v1()
    {
        AddText("TAG");
        m_Bytes.resize(m_Bytes.size() + 125, 0);
    }
    void AddBytes(const std::vector<uint8_t>& bytes)
    {
        for (uint8_t b : bytes)
            m_Bytes.push_back(b);
    }
    void AddText(const std::string& s)
    {
        for (char c : s)
            m_Bytes.push_back(static_cast<uint8_t>(c));
    }
    /// Records a header put by hand (a rejected one) as a table entry.
    void MarkFrame(size_t at) { m_Frames.push_back(static_cast<int32_t>(at)); }

    const std::vector<uint8_t>& Bytes() const { return m_Bytes; }
    std::vector<uint8_t>& Bytes() { return m_Bytes; }
    const std::vector<int32_t>& Frames() const { return m_Frames; }

private:
    std::vector<uint8_t> m_Bytes;
    std::vector<int32_t> m_Frames;
};

/// `seconds` of 36-byte MPEG-2 mono frames (16 kHz, 8 kbit/s), each with a global_gain of 160:
/// an hour-long file of 3.6 MB for the roads whose cost grows with the frame count.
inline std::vector<uint8_t> LongSmallFrames(int seconds)
{
    Frame f;
    f.VersionBits = kMpeg2;
    f.BitRateIndex = 1;
    f.SampleRateIndex = 2;
    f.Mode = 3;
    Stream stream;
    const int frames = seconds * 16000 / 576;
    for (int i = 0; i < frames; ++i)
        stream.Add(f);
    std::vector<uint8_t> bytes = stream.Bytes();
    for (size_t at = 0; at < bytes.size(); at += 36)
    {
        bytes[at + 7] = 0x02;  // global_gain 160 at side-information bit 30
        bytes[at + 8] = 0x80;
    }
    return bytes;
}
}  // namespace mp3bytes
