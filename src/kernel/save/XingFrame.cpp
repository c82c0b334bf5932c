// Xing frame: counting the output's frames and bytes from the frame tables, the seek table
// and the frame itself.
#include "kernel/save/XingFrame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <boost/filesystem/fstream.hpp>

#include "base/FilePaths.h"
#include "kernel/mp3/CMP3Info.h"
#include "kernel/mp3/Mp3Controller.h"

namespace
{
// Precomputes the Xing frame that opens an MP3 output, from the fragment list and the sources'
// frame tables, so the output can be written front to back in one pass. GetRanges maps each
// fragment to its source span and frame table. TotalBytes, TotalFrames and FrameOffset walk those
// spans in output order, counting each fragment's rebuilt head frames and then its copied source
// bytes. FillTable turns frame offsets into the 100-entry seek table. The CreateXing overloads
// combine these, borrow a header from the first source and write one frame. The
// list-of-controllers forms treat each controller as one fragment covering its whole file.
const int kTableSize = 100;
const int kXingPayload = 116;  // "Xing", flags, frame count, byte count, seek table
const int kHeaderSearch = 16;  // table entries searched for a usable header

struct SourceRange
{
    Mp3PartSpan Span;
    const CMP3Info* Frames;
};

void PutBigEndian32(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

/// Reads the 4 bytes at offset of the file; false when fewer than 4 come.
bool ReadHeaderAt(const std::wstring& path, int offset, unsigned char* header)
{
    if (offset < 0)
        return false;
    // The file is reopened on every call, so the header search below opens the source up to
    // kHeaderSearch times.
    boost::filesystem::ifstream in(ToPath(path), std::ios::in | std::ios::binary);
    if (!in.is_open())
        return false;
    in.seekg(offset);
    in.read(reinterpret_cast<char*>(header), 4);
    return in.gcount() == 4;
}

/// The ranges of every fragment, in order; false when one is bad.
bool GetRanges(const std::vector<AudioFragment>& fragments, std::vector<SourceRange>& ranges)
{
    ranges.clear();
    ranges.reserve(fragments.size());
    for (const AudioFragment& f : fragments)
    {
        Mp3Controller* mp3 = dynamic_cast<Mp3Controller*>(f.Ctrlr);
        SourceRange r;
        // The first fragment that is not MP3, has no frame table or has no span fails the whole
        // list, so no partial count is ever returned.
        if (!mp3 || !mp3->GetInformer() || !mp3->GetPartSpan(f.Start, f.Length, r.Span))
            return false;
        r.Frames = mp3->GetInformer();
        ranges.push_back(std::move(r));
    }
    return true;
}

/// Total audio bytes: everything written, less the tags behind the last frame of the last
/// fragment that writes frames (which the tag writer replaces).
int TotalBytes(const std::vector<SourceRange>& ranges)
{
    int64_t bytes = 0;
    int last = -1;
    for (size_t i = 0; i < ranges.size(); ++i)
    {
        bytes += ranges[i].Span.Bytes();
        if (ranges[i].Span.Frames > 0)
            last = static_cast<int>(i);
    }
    // Only the tail of the last range that writes frames is subtracted; the tails of earlier
    // ranges stay in the count, because they are written between frames.
    if (last >= 0)
        bytes -= ranges[last].Span.TailEnd - ranges[last].Span.TailFrom;
    return static_cast<int>(bytes);
}

int TotalFrames(const std::vector<SourceRange>& ranges)
{
    int frames = 0;
    for (const SourceRange& r : ranges)
        frames += r.Span.Frames;
    return frames;
}

// Output frame n is located by skipping whole ranges until the one holding it. Inside that range,
// its first HeadLengths.size() frames are rebuilt, and their lengths are summed. Later frames are
// mapped to their source frame index (FirstFrame + HeadEntries + frames past the rebuilt ones),
// and the source pointer is shifted by CopyFrom and the head's size.
int FrameOffset(const std::vector<SourceRange>& ranges, int n)
{
    int c = 0;        // output frames before the fragment
    int64_t o = 0;    // output bytes before the fragment
    for (const SourceRange& sr : ranges)
    {
        const Mp3PartSpan& r = sr.Span;
        int g = c + r.Frames;
        if (n < g)
        {
            const int i = n - c;
            const int rebuilt = static_cast<int>(r.HeadLengths.size());
            if (i < rebuilt)
            {
                for (int k = 0; k < i; ++k)
                    o += r.HeadLengths[static_cast<size_t>(k)];
                return static_cast<int>(o);
            }
            // A negative pointer from the frame table makes the whole lookup fail with -1.
            int p = sr.Frames->GetFramePointer(r.FirstFrame + r.HeadEntries + (i - rebuilt));
            if (p < 0)
                return -1;
            return static_cast<int>(p - r.CopyFrom + static_cast<int64_t>(r.Head.size()) + o);
        }
        c = g;
        o += r.Bytes();
    }
    // An n past the last frame yields the total audio byte count, the end of the audio.
    return TotalBytes(ranges);
}

bool FillTable(const std::vector<SourceRange>& ranges, int bytes, int frames, char* table)
{
    if (!table)
        return false;
    if (frames <= 0 || bytes <= 0)
        return true;  // nothing to seek in: the table stays zero
    for (int i = 1; i < kTableSize; ++i)
    {
        // Entry i holds the position of the frame at i percent of the frames. For example, with
        // 1000 frames and i = 50, n = 500; if that frame starts at byte 200000 of 400000, v = 128.
        int n = static_cast<int>(std::floor((i * 0.01) * frames));
        int off = FrameOffset(ranges, n);
        if (off < 0)
            return false;
        double v = (off * 256.0) / bytes;
        // The value is clamped to 255, since an offset equal to the total would give 256.
        table[i] = static_cast<char>(v > 255.0 ? 255 : static_cast<int>(v));
    }
    return true;
}

std::vector<AudioFragment> WholeFiles(std::list<IFormatController*>& files)
{
    std::vector<AudioFragment> fragments;
    for (IFormatController* c : files)
    {
        if (!c || !c->GetFileInfo())
            continue;
        // Each controller becomes one fragment from 0 to its file Length. Null controllers and
        // controllers without a file description are skipped.
        fragments.push_back(AudioFragment{c, 0, static_cast<int>(c->GetFileInfo()->Length)});
    }
    return fragments;
}
}  // namespace

int XingTagOffset(int mpegVersionNum, int channelCount)
{
    // 4 header bytes plus the Layer III side information: 32 or 17 bytes for MPEG-1, 17 or 9 for
    // MPEG-2 and 2.5.
    if (mpegVersionNum == 1)
        return channelCount == 1 ? 21 : 36;
    return channelCount == 1 ? 13 : 21;
}

int Mp3FrameLength(const unsigned char* h)
{
    if (!h || h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return -1;
    int version = (h[1] >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5, 1 reserved
    int layer = (h[1] >> 1) & 3;    // 1 Layer III
    if (version == 1 || layer != 1)
        return -1;
    int bitRateIndex = h[2] >> 4;
    int sampleRateIndex = (h[2] >> 2) & 3;
    int padding = (h[2] >> 1) & 1;
    if (sampleRateIndex == 3)
        return -1;
    // Row 0 of the table is used for MPEG-1 and row 1 for MPEG-2 and 2.5, with column 2 for Layer
    // III. A bit rate of 0 or less, as for the free format, is refused.
    int bitRate = g_nMP3BitRate[version == 3 ? 0 : 1][2][bitRateIndex];
    if (bitRate <= 0)
        return -1;
    static const int kRates[3] = {44100, 48000, 32000};
    int sampleRate = kRates[sampleRateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    // For example, MPEG-1 at 128 kbps and 44100 Hz gives 144000 * 128 / 44100 = 417 bytes, plus
    // one when padded. MPEG-2 and 2.5 use 72000 because their frames hold half the samples.
    return (version == 3 ? 144000 : 72000) * bitRate / sampleRate + padding;
}

bool GetXingFragmentRange(const AudioFragment& fragment, XingFragmentRange& range)
{
    range = XingFragmentRange();
    Mp3Controller* mp3 = dynamic_cast<Mp3Controller*>(fragment.Ctrlr);
    Mp3PartSpan span;
    if (!mp3 || !mp3->GetPartSpan(fragment.Start, fragment.Length, span))
        return false;
    range.FirstFrame = span.FirstFrame;
    range.Frames = span.Frames;
    range.FirstByte = static_cast<int>(span.From);
    // AudioEnd leaves out the trailing tag bytes, while WrittenEnd keeps them.
    range.AudioEnd = static_cast<int>(span.From + span.Bytes() - (span.TailEnd - span.TailFrom));
    range.WrittenEnd = static_cast<int>(span.From + span.Bytes());
    return true;
}

bool RatesDiffer(const std::vector<AudioFragment>& fragments)
{
    int rate = 0;
    for (const AudioFragment& f : fragments)
    {
        Mp3Controller* mp3 = dynamic_cast<Mp3Controller*>(f.Ctrlr);
        Mp3PartSpan span;
        // Fragments that are not MP3, have no span, or write no frames do not count. The first
        // fragment that counts only sets the reference rate.
        if (!mp3 || !mp3->GetFileInfo() || !mp3->GetPartSpan(f.Start, f.Length, span) || span.Frames == 0)
            continue;
        if (span.HeadRateChanged || (rate != 0 && mp3->GetFileInfo()->BitRate != rate))
            return true;
        rate = mp3->GetFileInfo()->BitRate;
    }
    return false;
}

bool CalculateSizeAndFramesCount(const std::vector<AudioFragment>& fragments, int& bytes, int& frames)
{
    bytes = 0;
    frames = 0;
    std::vector<SourceRange> ranges;
    if (!GetRanges(fragments, ranges))
        return false;
    bytes = TotalBytes(ranges);
    frames = TotalFrames(ranges);
    return true;
}

int GetFrameOffset(const std::vector<AudioFragment>& fragments, int n)
{
    std::vector<SourceRange> ranges;
    if (!GetRanges(fragments, ranges))
        return -1;
    return FrameOffset(ranges, n);
}

bool FillSeekTable(const std::vector<AudioFragment>& fragments, int bytes, int frames, char* table)
{
    std::vector<SourceRange> ranges;
    if (!table || !GetRanges(fragments, ranges))
        return false;
    return FillTable(ranges, bytes, frames, table);
}

bool CreateXing(std::fstream& out, const std::vector<AudioFragment>& fragments)
{
    if (!out.is_open() || fragments.empty())
        return false;
    Mp3Controller* first = dynamic_cast<Mp3Controller*>(fragments.front().Ctrlr);
    if (!first)
        return false;
    std::vector<SourceRange> ranges;
    if (!GetRanges(fragments, ranges))
        return false;
    int bytes = TotalBytes(ranges);
    int frames = TotalFrames(ranges);
    char table[kTableSize] = {0};
    if (!FillTable(ranges, bytes, frames, table))
        return false;
    return CreateXing(out, bytes, frames, table, first);
}

bool CreateXing(std::fstream& out, int bytes, int frames, const char* table, Mp3Controller* source)
{
    if (!out.is_open() || !out.good() || !source || !table)
        return false;
    const CMP3Info* frameTable = source->GetInformer();
    const FileInfoStruct* info = source->GetFileInfo();
    if (!frameTable || !info)
        return false;

    // The source's version, sample rate, channel mode, copyright, original and emphasis bits,
    // from its first frame that a usable header starts.
    unsigned char header[4] = {0, 0, 0, 0};
    bool found = false;
    const int count = frameTable->GetFramesCount();
    // At most kHeaderSearch frame pointers are tried. A pointer that cannot be read, or that
    // points at an unusable header, moves on to the next frame.
    for (int k = 0; k < count && k < kHeaderSearch && !found; ++k)
        found = ReadHeaderAt(info->FilePath, frameTable->GetFramePointer(k), header) &&
                Mp3FrameLength(header) > 0;
    if (!found)
        return false;
    const bool mono = ((header[3] >> 6) & 3) == 3;
    const bool mpeg1 = ((header[1] >> 3) & 3) == 3;
    const int tagOffset = XingTagOffset(mpeg1 ? 1 : 2, mono ? 1 : 2);

    // Its own header: no CRC, no padding, no mode extension, at the lowest bit rate whose
    // frame holds the payload.
    header[1] |= 0x01;
    header[3] &= 0xCF;
    int length = -1;
    for (int index = 1; index < 15; ++index)
    {
        // Keeps only the sample rate bits of byte 2, so padding and the private bit are cleared.
        // Indices start at 1 because index 0 is the free format and index 15 is invalid.
        header[2] = static_cast<unsigned char>((index << 4) | (header[2] & 0x0C));
        length = Mp3FrameLength(header);
        if (length >= tagOffset + kXingPayload)
            break;
    }
    // No index up to 14 yields a frame long enough for the tag offset plus the 116-byte payload.
    if (length < tagOffset + kXingPayload)
        return false;

    std::vector<unsigned char> frame(static_cast<size_t>(length), 0);
    std::memcpy(frame.data(), header, 4);
    unsigned char* xing = frame.data() + tagOffset;
    std::memcpy(xing, "Xing", 4);
    PutBigEndian32(xing + 4, 0x07);  // frame count, byte count and seek table present
    PutBigEndian32(xing + 8, static_cast<uint32_t>(frames));
    // The byte count covers the Xing frame itself as well as the audio behind it.
    PutBigEndian32(xing + 12, static_cast<uint32_t>(bytes) + static_cast<uint32_t>(length));
    std::memcpy(xing + 16, table, kTableSize);
    // Entry 0 of the seek table is always 0, since the first frame starts the audio.
    xing[16] = 0;
    out.write(reinterpret_cast<const char*>(frame.data()), length);
    return out.good();
}

bool CreateXing(std::fstream& out, std::list<IFormatController*>& files)
{
    if (!out.is_open() || files.empty() || !dynamic_cast<Mp3Controller*>(files.front()))
        return false;
    return CreateXing(out, WholeFiles(files));
}

int CalculateSize(std::list<IFormatController*>& files)
{
    int bytes = 0, frames = 0;
    // Failure is reported as -1, as in CalculateFramesCount.
    return CalculateSizeAndFramesCount(WholeFiles(files), bytes, frames) ? bytes : -1;
}

int CalculateFramesCount(std::list<IFormatController*>& files)
{
    int bytes = 0, frames = 0;
    return CalculateSizeAndFramesCount(WholeFiles(files), bytes, frames) ? frames : -1;
}

int GetFrameOffset(std::list<IFormatController*>& files, int n)
{
    return GetFrameOffset(WholeFiles(files), n);
}

bool FillSeekTable(std::list<IFormatController*>& files, int bytes, int frames, char* table)
{
    return FillSeekTable(WholeFiles(files), bytes, frames, table);
}
