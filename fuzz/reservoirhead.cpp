// Fuzzes the rebuild of a part's first frames: arbitrary bytes are the source, its frame
// table comes from the scan (as the part writer has it) or from every sync word (headers,
// damaged frames and overlaps the scan would refuse), and the input's first bytes choose the
// part. What the rebuild writes must be well formed: whole frames of the lengths their headers
// say, no CRC, main_data_begin 0, main data within each frame, and the bytes that the first
// frame copied as it is takes from the reservoir at the end of the rebuilt ones.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "base/StringConversions.h"
#include "kernel/mp3/CMP3Info.h"
#include "kernel/mp3/Mp3Controller.h"
#include "kernel/mp3/ReservoirFreeHead.h"

namespace
{
// Input bytes before the source: table source, first frame and frame count of the part.
const size_t kControlBytes = 5;

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

int MemoryFile()
{
    static const int fd = ::memfd_create("reservoirhead-fuzz", 0);
    return fd;
}

bool WriteMemoryFile(const uint8_t* data, size_t size)
{
    const int fd = MemoryFile();
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
        return false;
    for (size_t done = 0; done < size;)
    {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

MP3FRAMEHEADER Word(const unsigned char* h)
{
    return (MP3FRAMEHEADER(h[0]) << 24) | (MP3FRAMEHEADER(h[1]) << 16) | (MP3FRAMEHEADER(h[2]) << 8) | h[3];
}

uint32_t Bits(const unsigned char* p, int bit, int count)
{
    uint32_t v = 0;
    for (int i = 0; i < count; ++i, ++bit)
        v = (v << 1) | ((p[bit >> 3] >> (7 - (bit & 7))) & 1u);
    return v;
}

/// The frame length the header at data[at] says; 0 when there is none.
int HeaderLength(const unsigned char* data, size_t size, int64_t at)
{
    return at >= 0 && static_cast<size_t>(at) + 4 <= size ? CMP3Info::FrameLength(Word(data + at)) : 0;
}

/// A Layer III frame's layout as a decoder reads it (ISO/IEC 11172-3 and 13818-3 2.4.1.7).
struct Layout
{
    int Length = 0;  ///< 0: no usable frame at this offset
    int Info = 0;    ///< side information, from the frame's start
    int InfoBytes = 0;
    bool Mpeg1 = false;
    bool Mono = false;

    int PayloadStart() const { return Info + InfoBytes; }
    int MainDataBegin(const unsigned char* f) const { return static_cast<int>(Bits(f + Info, 0, Mpeg1 ? 9 : 8)); }
    /// Main data bytes, part2_3_length of all granules and channels rounded up.
    int MainBytes(const unsigned char* f) const
    {
        const int first = Mpeg1 ? (Mono ? 18 : 20) : (Mono ? 9 : 10);
        const int blocks = (Mpeg1 ? 2 : 1) * (Mono ? 1 : 2);
        int bits = 0;
        for (int k = 0; k < blocks; ++k)
            bits += static_cast<int>(Bits(f + Info, first + k * (Mpeg1 ? 59 : 63), 12));
        return (bits + 7) / 8;
    }
};

/// The frame at data[at, size); Length 0 when its header, length or side information does
/// not fit.
Layout FrameAt(const unsigned char* data, size_t size, int64_t at)
{
    Layout l;
    if (at < 0 || static_cast<size_t>(at) + 4 > size)
        return l;
    const unsigned char* h = data + at;
    const int length = CMP3Info::FrameLength(Word(h));
    l.Mpeg1 = ((h[1] >> 3) & 3) == 3;
    l.Mono = ((h[3] >> 6) & 3) == 3;
    l.Info = 4 + ((h[1] & 1) == 0 ? 2 : 0);
    l.InfoBytes = l.Mpeg1 ? (l.Mono ? 17 : 32) : (l.Mono ? 9 : 17);
    if (length > 0 && static_cast<size_t>(at) + static_cast<size_t>(length) <= size && l.PayloadStart() <= length)
        l.Length = length;
    return l;
}

/// Checks the rebuilt head against the source and the part as it was before the rebuild.
void CheckHead(const unsigned char* src, size_t size, const CMP3Info& table, int end, const Mp3PartSpan& before,
               const Mp3PartSpan& span)
{
    if (span.Head.empty() && span.HeadEntries == 0)
    {
        Check(span.CopyFrom == before.CopyFrom && span.Frames == before.Frames);
        return;
    }
    const int first = span.FirstFrame;
    Check(first == before.FirstFrame && span.From == before.From && span.AudioEnd == before.AudioEnd);
    Check(span.HeadEntries >= 1 && span.HeadEntries <= end - first);
    Check(span.HeadLengths.size() <= static_cast<size_t>(span.HeadEntries));
    Check(span.Frames == before.Frames - span.HeadEntries + static_cast<int>(span.HeadLengths.size()));
    const int resume = first + span.HeadEntries;
    Check(span.CopyFrom == (resume == end ? span.AudioEnd : table.GetFramePointer(resume)));
    Check(span.CopyFrom >= span.From && span.CopyFrom <= span.AudioEnd);

    // The source as a decoder sees it: the payloads of its frames one after the other.
    std::vector<unsigned char> stream;
    std::vector<int64_t> payloadAt(static_cast<size_t>(table.GetFramesCount()), -1);
    for (int j = 0; j < table.GetFramesCount(); ++j)
    {
        const int64_t o = table.GetFramePointer(j);
        const Layout l = FrameAt(src, size, o);
        if (l.Length == 0)
            continue;
        payloadAt[static_cast<size_t>(j)] = static_cast<int64_t>(stream.size());
        stream.insert(stream.end(), src + o + l.PayloadStart(), src + o + l.Length);
    }

    // Every rebuilt frame stands for the next source frame of the rebuilt range: its header
    // but for CRC, bit rate and padding, the length that header says, no reservoir, and its
    // main data within its own payload. Unless muted, it keeps the source's side information
    // but for main_data_begin, and its main data is the source frame's.
    std::vector<unsigned char> payloads;
    size_t at = 0;
    int j = first;
    for (const int length : span.HeadLengths)
    {
        while (j < resume && FrameAt(src, size, table.GetFramePointer(j)).Length == 0)
            ++j;
        Check(j < resume);
        const int64_t o = table.GetFramePointer(j++);
        const unsigned char* s = src + o;
        const Layout sl = FrameAt(src, size, o);

        Check(length > 0 && at + static_cast<size_t>(length) <= span.Head.size());
        const unsigned char* f = span.Head.data() + at;
        const Layout l = FrameAt(span.Head.data(), span.Head.size(), static_cast<int64_t>(at));
        Check((Word(f) & 0xFFFE0DFFu) == (Word(s) & 0xFFFE0DFFu) && (f[1] & 1) == 1);
        Check(l.Length == length && l.MainDataBegin(f) == 0 && l.PayloadStart() + l.MainBytes(f) <= length);
        const int mainBytes = l.MainBytes(f);
        if (mainBytes > 0)
        {
            const int skip = sl.Mpeg1 ? 9 : 8;
            for (int bit = skip; bit < l.InfoBytes * 8; ++bit)
                Check(Bits(f + l.Info, bit, 1) == Bits(s + sl.Info, bit, 1));
            const int64_t main = payloadAt[static_cast<size_t>(j - 1)] - sl.MainDataBegin(s);
            Check(main >= 0 && main + mainBytes <= static_cast<int64_t>(stream.size()));
            Check(std::equal(f + l.PayloadStart(), f + l.PayloadStart() + mainBytes, stream.begin() + main));
        }
        payloads.insert(payloads.end(), f + l.PayloadStart(), f + length);
        at += static_cast<size_t>(length);
    }
    Check(at == span.Head.size());

    // The first frame copied as it is finds at the end of the rebuilt payloads the bytes it
    // takes from the reservoir in the source.
    if (resume == end)
        return;
    const Layout next = FrameAt(src, size, span.CopyFrom);
    Check(next.Length > 0);
    const size_t borrowed = static_cast<size_t>(next.MainDataBegin(src + span.CopyFrom));
    const int64_t nextAt = payloadAt[static_cast<size_t>(resume)];
    Check(borrowed <= payloads.size() && static_cast<int64_t>(borrowed) <= nextAt);
    Check(std::equal(payloads.end() - static_cast<std::ptrdiff_t>(borrowed), payloads.end(),
                     stream.begin() + nextAt - static_cast<std::ptrdiff_t>(borrowed)));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kControlBytes)
        return 0;
    const bool scanned = (data[0] & 1) == 0;
    const int firstPick = (data[1] << 8) | data[2];
    const int countPick = (data[3] << 8) | data[4];
    const unsigned char* src = data + kControlBytes;
    const size_t srcSize = size - kControlBytes;

    static CMP3Info table;  // keeps its buffer between inputs, as a controller does
    int whole = 0;
    if (scanned)
    {
        if (!WriteMemoryFile(src, srcSize))
            return 0;
        if (!table.Open(UTF82WSTR("/proc/self/fd/" + std::to_string(MemoryFile())), 0, true, nullptr))
            return 0;
        whole = table.GetWholeFramesCount();
    }
    else
    {
        table.Clear();
        for (size_t i = 0; i + 1 < srcSize; ++i)
            if (src[i] == 0xFF && (src[i + 1] & 0xE0) == 0xE0)
                table.m_FrameOffsets.push_back(static_cast<int32_t>(i));
        whole = table.GetFramesCount();
    }
    if (whole == 0)
        return 0;

    // The part as the part writer sets it up: its first frame is no refused header, and it
    // ends at a table entry or with the last frame's own length.
    const int frames = table.GetFramesCount();
    int first = firstPick % whole;
    const int end = std::min(whole, first + 1 + countPick % whole);
    while (first < end && HeaderLength(src, srcSize, table.GetFramePointer(first)) == 0)
        ++first;
    if (first >= end)
        return 0;
    Mp3PartSpan span;
    span.FirstFrame = first;
    span.Frames = end - first;
    span.From = table.GetFramePointer(first);
    if (end < frames)
    {
        span.AudioEnd = table.GetFramePointer(end);
    }
    else
    {
        const int64_t last = table.GetFramePointer(frames - 1);
        const int length = HeaderLength(src, srcSize, last);
        span.AudioEnd = std::min<int64_t>(length > 0 ? last + length : static_cast<int64_t>(srcSize),
                                          static_cast<int64_t>(srcSize));
    }
    span.CopyFrom = span.From;
    span.TailFrom = span.TailEnd = span.AudioEnd;
    if (span.AudioEnd < span.From)
        return 0;
    const Mp3PartSpan before = span;

    ReservoirFreeHead::Build(
        table,
        [src, srcSize](char* dst, int count, int64_t offset) {
            if (count < 0 || offset < 0 || static_cast<size_t>(offset) > srcSize)
                return -1;
            const size_t n = std::min(static_cast<size_t>(count), srcSize - static_cast<size_t>(offset));
            std::memcpy(dst, src + offset, n);
            return static_cast<int>(n);
        },
        end, span);
    CheckHead(src, srcSize, table, end, before, span);
    return 0;
}
