// MP3 controller: copying a range of source time as whole frames, byte for byte.
#include "kernel/mp3/Mp3Controller.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "base/IProgress.h"
#include "kernel/mp3/ReservoirFreeHead.h"

namespace
{
const int64_t kCopyChunk = 1048576;
const int64_t kId3v1Size = 128;
// A Lyrics3v2 block ends in a six-digit size and "LYRICS200" and starts with "LYRICSBEGIN".
const int kLyricsEndSize = 15;
const char kLyricsEnd[] = "LYRICS200";
const char kLyricsBegin[] = "LYRICSBEGIN";
// Bytes of a Layer III frame before its payload: the header, and its CRC when protected.
const int kHeaderBytes = 4;
const int kCrcBytes = 2;

// The most frames walked back for the start of a frame's main data (main_data_begin reaches
// 511 bytes back; so many frames hold that much but at the lowest bit rates).
const int kReservoirFrames = 64;
}  // namespace

bool Mp3Controller::PartFrames(int startMs, int lengthMs, int64_t& f0, int64_t& f1)
{
    const double fd = m_FileInfo.FrameDuration;
    const int frames = m_Informer.GetFramesCount();
    if (fd <= 0.0 || frames == 0)
        return false;
    const int64_t endMs = static_cast<int64_t>(startMs) + lengthMs;
    f0 = static_cast<int64_t>(startMs / fd);
    f1 = static_cast<int64_t>(static_cast<double>(endMs) / fd);
    if (f0 >= frames)
        f0 = frames - 1;
    return true;
}

int Mp3Controller::FrameLengthAt(int64_t offset)
{
    unsigned char h[4];
    if (offset < 0 || ReadFileData(reinterpret_cast<char*>(h), 4, static_cast<int>(offset)) != 4)
        return 0;
    return CMP3Info::FrameLength((MP3FRAMEHEADER(h[0]) << 24) | (MP3FRAMEHEADER(h[1]) << 16) |
                                 (MP3FRAMEHEADER(h[2]) << 8) | h[3]);
}

int64_t Mp3Controller::TrailingTagsStart(int64_t audioEnd)
{
    const int64_t size = static_cast<int64_t>(m_FileInfo.FileSize);
    const int64_t tag = size - kId3v1Size;
    char b[kLyricsEndSize + 3];
    if (tag < audioEnd || ReadFileData(b, 3, static_cast<int>(tag)) != 3 || std::memcmp(b, "TAG", 3) != 0)
        return -1;
    if (tag - kLyricsEndSize < audioEnd ||
        ReadFileData(b, kLyricsEndSize, static_cast<int>(tag - kLyricsEndSize)) != kLyricsEndSize ||
        std::memcmp(b + 6, kLyricsEnd, 9) != 0)
        return tag;
    int64_t length = 0;
    for (int i = 0; i < 6; ++i)
    {
        if (b[i] < '0' || b[i] > '9')
            return tag;
        length = length * 10 + (b[i] - '0');
    }
    const int64_t begin = tag - kLyricsEndSize - length;
    char head[11];
    if (begin < audioEnd || ReadFileData(head, 11, static_cast<int>(begin)) != 11 ||
        std::memcmp(head, kLyricsBegin, 11) != 0)
        return tag;
    return begin;
}

bool Mp3Controller::GetPartSpan(int startMs, int lengthMs, Mp3PartSpan& span, bool rebuildHead)
{
    Lock lock(m_Mutex);
    span = Mp3PartSpan();
    if (!m_Stream.is_open())
        return false;
    const int frames = m_Informer.GetFramesCount();
    int64_t f0 = 0, f1 = 0;
    if (!PartFrames(startMs, lengthMs, f0, f1))
        return false;
    f0 = std::max<int64_t>(f0, 0);
    // A last frame cut short stays in the source alone.
    const int64_t last = std::min<int64_t>(f1, m_Informer.GetWholeFramesCount());
    // A header that the scan refused starts no frame: its bytes are junk, as those before
    // the first frame are.
    while (f0 < last && FrameLengthAt(m_Informer.GetFramePointer(static_cast<int>(f0))) == 0)
        ++f0;
    span.FirstFrame = static_cast<int>(f0);
    span.From = m_Informer.GetFramePointer(static_cast<int>(f0));
    if (span.From < 0)
        return false;
    span.CopyFrom = span.AudioEnd = span.TailFrom = span.TailEnd = span.From;
    if (f0 >= last)
        return true;
    span.Frames = static_cast<int>(last - f0);
    if (last < frames)
    {
        span.AudioEnd = m_Informer.GetFramePointer(static_cast<int>(last));
        span.TailFrom = span.TailEnd = span.AudioEnd;
        if (span.AudioEnd < span.From)
            return false;
        if (rebuildHead)
            RebuildHead(static_cast<int>(last), span);
        return true;
    }
    // The last frame of the file ends by its own length; the trailing tags follow without
    // what lies between (junk, or an APEv2 tag, which is never copied).
    const int64_t lastStart = m_Informer.GetFramePointer(frames - 1);
    const int lastLength = FrameLengthAt(lastStart);
    span.AudioEnd = lastLength > 0 ? lastStart + lastLength : m_Informer.GetAudioEnd();
    span.TailFrom = span.TailEnd = span.AudioEnd;
    if (!m_Informer.HasApeTag())
    {
        const int64_t tags = TrailingTagsStart(span.AudioEnd);
        if (tags >= 0)
        {
            span.TailFrom = tags;
            span.TailEnd = static_cast<int64_t>(m_FileInfo.FileSize);
        }
    }
    if (span.AudioEnd < span.From)
        return false;
    if (rebuildHead)
        RebuildHead(frames, span);
    return true;
}

int Mp3Controller::ReservoirStart(int frame)
{
    // The headers of the frames before it are read in one piece, a few frames first (most
    // walks end there), twice as many when they hold too little.
    const int64_t end = m_Informer.GetFramePointer(frame) + kHeaderBytes + kCrcBytes + 2;
    std::vector<unsigned char> block;
    for (int back = 8;; back *= 2)
    {
        const int from = std::max(0, frame - std::min(back, kReservoirFrames));
        const int64_t begin = m_Informer.GetFramePointer(from);
        if (begin < 0 || end <= begin)
            return frame;
        block.resize(static_cast<size_t>(end - begin));
        if (ReadFileData(reinterpret_cast<char*>(block.data()), static_cast<int>(block.size()),
                         static_cast<int>(begin)) != static_cast<int>(block.size()))
            return frame;
        auto headerOf = [&](int i) { return block.data() + (m_Informer.GetFramePointer(i) - begin); };
        const unsigned char* h = headerOf(frame);
        const bool mpeg1 = ((h[1] >> 3) & 3) == 3;
        const unsigned char* info = h + kHeaderBytes + ((h[1] & 1) == 0 ? kCrcBytes : 0);
        int need = mpeg1 ? (info[0] << 1) | (info[1] >> 7) : info[0];
        int at = frame;
        while (need > 0 && at > from)
        {
            const unsigned char* g = headerOf(--at);
            const int length = CMP3Info::FrameLength((MP3FRAMEHEADER(g[0]) << 24) | (MP3FRAMEHEADER(g[1]) << 16) |
                                                     (MP3FRAMEHEADER(g[2]) << 8) | g[3]);
            if (length == 0)
                continue;  // a header the scan refused: no frame, no payload
            need -= length - kHeaderBytes - ((g[1] & 1) == 0 ? kCrcBytes : 0) -
                    CMP3Info::SideInfoBytes(((g[1] >> 3) & 3) == 3, ((g[3] >> 6) & 3) == 3);
        }
        if (need <= 0 || from == 0 || frame - from >= kReservoirFrames)
            return at;
    }
}

double Mp3Controller::GetCleanStart(double ms)
{
    Lock lock(m_Mutex);
    const double fd = m_FileInfo.FrameDuration;
    const int frames = m_Informer.GetFramesCount();
    if (!m_Stream.is_open() || fd <= 0.0 || frames == 0 || ms <= 0.0)
        return ms;
    const int spf = m_nSamplesPerFrames[m_FileInfo.IsLSF ? 1 : 0][2];
    const int transient = (kDecoderDelaySamples + kGranuleSamples + spf - 1) / spf;
    const int sound = static_cast<int>(std::min<double>(frames - 1, std::floor(ms / fd)));
    const int clean = sound - transient;
    if (clean <= 0)
        return 0.0;
    // Frames rebuilt whole decode as the source's: only a muted one from `clean` on needs an
    // earlier start. The latest of these that leaves none: `clean`, then the starts from which
    // the sound's first frames are copied as they are; at the frame that holds the main data
    // of `clean` every rebuilt frame lies before it.
    const int fallback = ReservoirStart(clean);
    int tried = frames;
    for (const int candidate : {clean, ReservoirStart(std::min(sound + 1, frames - 1)), ReservoirStart(sound)})
    {
        const int first = std::min(candidate, clean);
        if (first <= fallback || first >= tried)
            continue;
        tried = first;
        Mp3PartSpan span;
        const double start = std::ceil(first * fd);
        if (GetPartSpan(static_cast<int>(start), static_cast<int>(std::ceil(kReservoirFrames * fd)), span) &&
            span.LastMuted < clean)
            return start;
    }
    return std::ceil(fallback * fd);
}

double Mp3Controller::GetCleanEnd(double ms)
{
    const double fd = m_FileInfo.FrameDuration;
    if (fd <= 0.0)
        return ms;
    // The frame that holds the last ms before `ms`, and the whole frame after it.
    return std::ceil((std::floor(std::max(0.0, ms - 1.0) / fd) + 2.0) * fd);
}

void Mp3Controller::RebuildHead(int end, Mp3PartSpan& span)
{
    ReservoirFreeHead::Build(
        m_Informer, [this](char* dst, int count, int64_t offset) {
            return ReadFileData(dst, count, static_cast<int>(offset));
        },
        end, span);
}

int Mp3Controller::CountPartFrames(int startMs, int lengthMs)
{
    Mp3PartSpan span;
    return GetPartSpan(startMs, lengthMs, span, false) ? span.Frames : 0;
}

bool Mp3Controller::SaveFilePart(int startMs, int lengthMs, std::ostream& out,
                                 const FileInfoStruct& /*target*/, IProgress* progress)
{
    Lock lock(m_Mutex);
    if (!m_Stream.is_open() || !out.good())
        return false;
    Mp3PartSpan span;
    if (!GetPartSpan(startMs, lengthMs, span))
        return false;
    if (span.Frames == 0)
        return true;

    out.write(reinterpret_cast<const char*>(span.Head.data()), static_cast<std::streamsize>(span.Head.size()));
    if (!out)
        return false;
    const int64_t total = (span.AudioEnd - span.CopyFrom) + (span.TailEnd - span.TailFrom);
    if (total <= 0)
        return true;
    // Filled by every read before it is written: no need to clear it first.
    std::unique_ptr<char[]> chunk(new char[static_cast<size_t>(std::min(total, kCopyChunk))]);
    int64_t copied = 0;
    for (const std::pair<int64_t, int64_t>& range :
         {std::make_pair(span.CopyFrom, span.AudioEnd), std::make_pair(span.TailFrom, span.TailEnd)})
    {
        if (range.second <= range.first)
            continue;
        m_Stream.clear();
        m_Stream.seekg(range.first, std::ios::beg);
        if (!m_Stream)
        {
            m_Stream.clear();
            return false;
        }
        for (int64_t at = range.first; at < range.second;)
        {
            const std::streamsize want = static_cast<std::streamsize>(std::min(range.second - at, kCopyChunk));
            m_Stream.read(chunk.get(), want);
            const std::streamsize got = m_Stream.gcount();
            if (got != want)
            {
                // The source ended early (it shrank since it was opened) or could not be
                // read: a part that misses bytes is not a successful copy.
                m_Stream.clear();
                return false;
            }
            out.write(chunk.get(), got);
            if (!out)
                return false;
            at += got;
            copied += got;
            if (progress)
            {
                const int p = progress->GetPos();
                progress->SetPos(p - (p % 100) + static_cast<int>(copied * 100 / total), true);
            }
        }
    }
    // Buffered bytes that cannot be written (a full disk) must show here, not later.
    out.flush();
    return static_cast<bool>(out);
}
