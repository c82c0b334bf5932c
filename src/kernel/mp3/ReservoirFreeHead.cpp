// The first frames of an MP3 part rebuilt without the bit reservoir before them.
//
// Layer III side information after ISO/IEC 11172-3 and 13818-3 2.4.1.7: main_data_begin (9
// bits MPEG-1, 8 bits MPEG-2/2.5), private bits, MPEG-1's scfsi, then one block per granule
// and channel whose first fields are part2_3_length (12 bits), big_values (9), global_gain
// (8) and scalefac_compress (4 bits MPEG-1, 9 MPEG-2/2.5).
#include "kernel/mp3/ReservoirFreeHead.h"

#include <algorithm>
#include <vector>

#include "kernel/mp3/Mp3Controller.h"

namespace
{
// Source bytes read before the part's first frame: more than the farthest reservoir (511
// bytes of payload) with the headers and side information of the frames it spans.
const int64_t kBackWindow = 4096;
// And after it: the frames whose main data can still begin before the part, with room.
const int64_t kAheadWindow = 12288;
// The longest Layer III frame (MPEG-2.5 at 8 kHz and 160 kbit/s, or MPEG-1 at 32 kHz and
// 320 kbit/s, padded).
const int kLongestFrame = 1441;
const int kHeaderBytes = 4;
const int kCrcBytes = 2;

/// A frame of the window, and where its payload stands in the stream of payloads.
struct WindowFrame
{
    bool Valid = false;
    int64_t At = 0;         ///< offset in the window
    int Length = 0;
    int InfoStart = 0;      ///< side information, from the frame's start
    bool Mpeg1 = false;
    bool Mono = false;
    int64_t Payload = 0;    ///< stream position of the first payload byte
    int64_t MainStart = 0;  ///< stream position where its main data begins
    int64_t MainLength = 0; ///< bytes of main data (part2_3_length rounded up)
};

MP3FRAMEHEADER Word(const unsigned char* h)
{
    return (MP3FRAMEHEADER(h[0]) << 24) | (MP3FRAMEHEADER(h[1]) << 16) | (MP3FRAMEHEADER(h[2]) << 8) | h[3];
}

uint32_t GetBits(const unsigned char* p, int bit, int count)
{
    uint32_t v = 0;
    for (int i = 0; i < count; ++i, ++bit)
        v = (v << 1) | ((p[bit >> 3] >> (7 - (bit & 7))) & 1u);
    return v;
}

// Up to 64 bits: a muted block clears 33 or 38 at once.
void SetBits(unsigned char* p, int bit, int count, uint64_t value)
{
    for (int i = count - 1; i >= 0; --i, ++bit)
    {
        const unsigned char mask = static_cast<unsigned char>(0x80u >> (bit & 7));
        if ((value >> i) & 1u)
            p[bit >> 3] = static_cast<unsigned char>(p[bit >> 3] | mask);
        else
            p[bit >> 3] = static_cast<unsigned char>(p[bit >> 3] & ~mask);
    }
}

int ReservoirBits(bool mpeg1) { return mpeg1 ? 9 : 8; }
int FirstBlockBit(bool mpeg1, bool mono) { return mpeg1 ? (mono ? 18 : 20) : (mono ? 9 : 10); }
int BlockBits(bool mpeg1) { return mpeg1 ? 59 : 63; }
int Blocks(bool mpeg1, bool mono) { return (mpeg1 ? 2 : 1) * (mono ? 1 : 2); }

/// Frame length for the header with another bit-rate index and padding bit; 0 if unusable.
int LengthWith(const unsigned char* header, int index, int padding)
{
    unsigned char h[kHeaderBytes] = {header[0], header[1], header[2], header[3]};
    h[2] = static_cast<unsigned char>((index << 4) | (h[2] & 0x0D) | (padding << 1));
    return CMP3Info::FrameLength(Word(h));
}

/// The bit-rate index and padding of the shortest frame (the source's index first) whose
/// payload holds `need` bytes; false when none does.
bool ChooseSize(const unsigned char* header, int infoBytes, int64_t need, int& index, int& padding)
{
    const int own = header[2] >> 4;
    const int ownPadding = (header[2] >> 1) & 1;
    if (LengthWith(header, own, ownPadding) - kHeaderBytes - infoBytes >= need)
    {
        index = own;
        padding = ownPadding;
        return true;
    }
    for (int i = own; i < 15; ++i)
        for (int p = 0; p < 2; ++p)
            if (LengthWith(header, i, p) - kHeaderBytes - infoBytes >= need)
            {
                index = i;
                padding = p;
                return true;
            }
    return false;
}
}  // namespace

void ReservoirFreeHead::Build(const CMP3Info& table, const Reader& read, int end, Mp3PartSpan& span)
{
    const int first = span.FirstFrame;
    const int count = table.GetFramesCount();
    end = std::min(end, count);
    if (first < 0 || first >= end || !read)
        return;
    const int64_t firstOffset = table.GetFramePointer(first);
    int b = first;
    while (b > 0 && firstOffset - table.GetFramePointer(b - 1) <= kBackWindow)
        --b;
    int e = first;
    while (e + 1 < end && table.GetFramePointer(e + 1) - firstOffset <= kAheadWindow)
        ++e;

    const int64_t from = table.GetFramePointer(b);
    const int64_t to = table.GetFramePointer(e) + kLongestFrame;
    std::vector<unsigned char> window(static_cast<size_t>(to - from));
    const int got = read(reinterpret_cast<char*>(window.data()), static_cast<int>(window.size()), from);
    if (got <= 0)
        return;
    window.resize(static_cast<size_t>(got));

    // The frames of the window and the stream of their payloads, as a decoder sees it.
    std::vector<WindowFrame> frames(static_cast<size_t>(e - b + 1));
    std::vector<unsigned char> stream;
    int parsedEnd = b;  // entries [b, parsedEnd) lie whole in the window
    for (int i = b; i <= e; ++i)
    {
        WindowFrame& f = frames[static_cast<size_t>(i - b)];
        f.At = table.GetFramePointer(i) - from;
        if (f.At < 0 || f.At + kHeaderBytes > static_cast<int64_t>(window.size()))
            break;
        const unsigned char* h = window.data() + f.At;
        f.Length = CMP3Info::FrameLength(Word(h));
        if (f.Length > 0 && f.At + f.Length > static_cast<int64_t>(window.size()))
            break;
        parsedEnd = i + 1;
        if (f.Length == 0)
            continue;  // a header the scan refused: no frame
        f.Mpeg1 = ((h[1] >> 3) & 3) == 3;
        f.Mono = ((h[3] >> 6) & 3) == 3;
        f.InfoStart = kHeaderBytes + ((h[1] & 1) == 0 ? kCrcBytes : 0);
        const int infoBytes = CMP3Info::SideInfoBytes(f.Mpeg1, f.Mono);
        if (f.InfoStart + infoBytes > f.Length)
            continue;
        const unsigned char* info = h + f.InfoStart;
        f.Payload = static_cast<int64_t>(stream.size());
        f.MainStart = f.Payload - GetBits(info, 0, ReservoirBits(f.Mpeg1));
        int64_t bits = 0;
        for (int k = 0; k < Blocks(f.Mpeg1, f.Mono); ++k)
            bits += GetBits(info, FirstBlockBit(f.Mpeg1, f.Mono) + k * BlockBits(f.Mpeg1), 12);
        f.MainLength = (bits + 7) / 8;
        f.Valid = true;
        stream.insert(stream.end(), h + f.InfoStart + infoBytes, h + f.Length);
    }
    const WindowFrame& head = frames[static_cast<size_t>(first - b)];
    if (!head.Valid)
        return;

    // The first frame from which on no frame of the window reaches back before the part, and
    // the earliest byte those frames take from the reservoir.
    int clean = -1;
    int64_t borrowFrom = head.Payload;
    int64_t lowest = INT64_MAX;
    for (int j = parsedEnd - 1; j >= first; --j)
    {
        const WindowFrame& f = frames[static_cast<size_t>(j - b)];
        if (!f.Valid)
            continue;
        lowest = std::min(lowest, f.MainStart);
        if (lowest < head.Payload)
            break;
        clean = j;
        borrowFrom = lowest;
    }
    // Frames cut off by the window's end may still reach back: unless the part ends there,
    // they are copied as they are.
    if (clean < 0 && parsedEnd < end)
        return;
    if (clean == first)
        return;
    const int rebuiltEnd = clean < 0 ? end : clean;
    const WindowFrame* next = clean < 0 ? nullptr : &frames[static_cast<size_t>(clean - b)];
    int lastRebuilt = -1;
    for (int j = first; j < rebuiltEnd; ++j)
        if (frames[static_cast<size_t>(j - b)].Valid)
            lastRebuilt = j;

    Mp3PartSpan rebuilt = span;
    rebuilt.Head.clear();
    rebuilt.HeadLengths.clear();
    rebuilt.HeadRateChanged = false;
    rebuilt.LastMuted = -1;
    for (int j = first; j < rebuiltEnd; ++j)
    {
        const WindowFrame& f = frames[static_cast<size_t>(j - b)];
        if (!f.Valid)
            continue;
        const unsigned char* h = window.data() + f.At;
        const int infoBytes = CMP3Info::SideInfoBytes(f.Mpeg1, f.Mono);
        // The bytes the frame after the head takes from the reservoir end its payload.
        const int64_t borrowed = (j == lastRebuilt && next) ? next->Payload - borrowFrom : 0;
        const int64_t mainEnd = f.MainStart + f.MainLength;
        bool mute = f.MainStart < 0 || mainEnd > static_cast<int64_t>(stream.size()) ||
                    (borrowed > 0 && mainEnd > borrowFrom);
        int index = 0, padding = 0;
        if (!mute && !ChooseSize(h, infoBytes, f.MainLength + borrowed, index, padding))
            mute = true;
        if (mute && !ChooseSize(h, infoBytes, borrowed, index, padding))
            return;
        if (mute)
            rebuilt.LastMuted = j;
        const int length = LengthWith(h, index, padding);

        std::vector<unsigned char> out(static_cast<size_t>(length), 0);
        std::copy(h, h + kHeaderBytes, out.begin());
        out[1] = static_cast<unsigned char>(out[1] | 1);  // no CRC: the side information changes
        out[2] = static_cast<unsigned char>((index << 4) | (out[2] & 0x0D) | (padding << 1));
        unsigned char* info = out.data() + kHeaderBytes;
        std::copy(h + f.InfoStart, h + f.InfoStart + infoBytes, info);
        SetBits(info, 0, ReservoirBits(f.Mpeg1), 0);
        if (mute)
        {
            // No main data and the lowest gain: the frame decodes to silence.
            if (f.Mpeg1)
                SetBits(info, FirstBlockBit(true, f.Mono) - (f.Mono ? 4 : 8), f.Mono ? 4 : 8, 0);
            for (int k = 0; k < Blocks(f.Mpeg1, f.Mono); ++k)
                SetBits(info, FirstBlockBit(f.Mpeg1, f.Mono) + k * BlockBits(f.Mpeg1), f.Mpeg1 ? 33 : 38, 0);
        }
        else
        {
            std::copy(stream.begin() + f.MainStart, stream.begin() + mainEnd, info + infoBytes);
        }
        if (borrowed > 0)
            std::copy(stream.begin() + borrowFrom, stream.begin() + next->Payload, out.end() - borrowed);
        rebuilt.HeadRateChanged = rebuilt.HeadRateChanged || index != (h[2] >> 4);
        rebuilt.HeadLengths.push_back(length);
        rebuilt.Head.insert(rebuilt.Head.end(), out.begin(), out.end());
    }
    rebuilt.HeadEntries = rebuiltEnd - first;
    rebuilt.Frames = span.Frames - rebuilt.HeadEntries + static_cast<int>(rebuilt.HeadLengths.size());
    rebuilt.CopyFrom = rebuiltEnd == end ? span.AudioEnd : table.GetFramePointer(rebuiltEnd);
    span = std::move(rebuilt);
}
