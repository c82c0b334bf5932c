// MPEG audio frame scanner (ISO/IEC 11172-3, 13818-3 and the MPEG-2.5 extension).
#include "kernel/mp3/CMP3Info.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwchar>
#include <iterator>

#include <boost/filesystem/fstream.hpp>

#include "base/FilePaths.h"
#include "base/IProgress.h"
#include "kernel/mp3/MappedFile.h"

const int32_t g_nMP3BitRate[2][3][16] = {
    {
        // MPEG-1
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, -1},  // Layer I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, -1},     // Layer II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1},      // Layer III
    },
    {
        // MPEG-2 and MPEG-2.5 (lower sampling frequencies)
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, -1},     // Layer I
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1},          // Layer II
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1},          // Layer III
    },
};

namespace
{
// Sample rates in Hz by version code (1 MPEG-2.5, 2 MPEG-2, 3 MPEG-1) and index 0..2.
const int32_t kSampleRates[4][3] = {
    {0, 0, 0},
    {11025, 12000, 8000},
    {22050, 24000, 16000},
    {44100, 48000, 32000},
};

// Bytes from a frame's start to the end of the longest side information (CRC included).
const int kSideInfoMax = 4 + 2 + 32;
// Bytes kept in front of the buffer on a refill, so that the scanner can step back.
const int32_t kKeepBytes = 100;
// Bytes of a frame's start read to look for a Xing or Info frame.
const int kXingProbe = 40;
// A run of this many unusable headers ends the scan with a failure at the next header.
const int kMaxRejectedRun = 101;
// Headers between two progress reports.
const int kProgressEvery = 1001;
// Forward moves up to this size are read through; larger ones seek.
const long kReadThrough = 65536;
// Bytes read at a time from the stream by the unbuffered search for a header after a lost
// sync.
const int kSearchBlock = 4096;

int VersionCode(MP3FRAMEHEADER h)
{
    switch ((h >> 19) & 3)
    {
    case 3: return 3;  // MPEG-1
    case 2: return 2;  // MPEG-2
    case 0: return 1;  // MPEG-2.5
    default: return 0; // reserved
    }
}

int LayerCode(MP3FRAMEHEADER h)
{
    switch ((h >> 17) & 3)
    {
    case 1: return 3;
    case 2: return 2;
    case 3: return 1;
    default: return 0;
    }
}

bool IsAcceptable(MP3FRAMEHEADER h)
{
    return (h & 0xFFE00000u) == 0xFFE00000u && ((h >> 19) & 3) != 1 && ((h >> 17) & 3) == 1;
}

// Whether the search for a header must look at the word that starts with these three bytes:
// the start of an ID3v2 tag, or of a header that IsAcceptable takes (which its first two
// bytes decide). Every other word the search would only step over.
bool IsCandidate(const unsigned char* b)
{
    if (b[0] == 0xFF)
        return IsAcceptable(MP3FRAMEHEADER(b[1]) << 16 | 0xFF000000u);
    return b[0] == 'I' && b[1] == 'D' && b[2] == '3';
}

// Sixteen bytes as one vector, which the compiler handles with the processor's vector
// instructions where it has them (SSE2 on x86-64).
typedef unsigned char Lanes __attribute__((vector_size(16)));

Lanes LoadLanes(const unsigned char* p)
{
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

bool AnyLane(Lanes v)
{
    uint64_t halves[2];
    std::memcpy(halves, &v, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

// The lanes of `starts` that may start a candidate, `seconds` holding the byte after each:
// "ID", or 0xFF and a byte with the version and layer bits of a Layer III header (the top
// three bits set, then xx0 1x: (byte & 0xE6) == 0xE2).
Lanes MayStart(Lanes starts, Lanes seconds)
{
    return ((starts == 0xFF) & ((seconds & 0xE6) == 0xE2)) | ((starts == 'I') & (seconds == 'D'));
}

// Offset in b[0, n) of the first candidate whose three bytes lie there, from `from` on; -1
// when none does. Thirty-two start offsets at a time are judged by their first two bytes,
// and only a block where one may start a candidate is looked at byte by byte.
int64_t FindCandidate(const unsigned char* b, int64_t from, int64_t n)
{
    int64_t i = from;
    for (; i + 34 <= n; i += 32)
    {
        const Lanes low = MayStart(LoadLanes(b + i), LoadLanes(b + i + 1));
        const Lanes high = MayStart(LoadLanes(b + i + 16), LoadLanes(b + i + 17));
        if (!AnyLane(low | high))
            continue;
        for (int64_t at = i; at < i + 32; ++at)
            if (IsCandidate(b + at))
                return at;
    }
    for (; i + 3 <= n; ++i)
        if (IsCandidate(b + i))
            return i;
    return -1;
}

}  // namespace

int CMP3Info::FrameLength(MP3FRAMEHEADER h)
{
    const int version = VersionCode(h);
    const int srIndex = (h >> 10) & 3;
    if (version < 1 || LayerCode(h) != 3 || srIndex == 3)
        return 0;
    const int br = g_nMP3BitRate[version == 3 ? 0 : 1][2][(h >> 12) & 15];
    if (br <= 0)
        return 0;
    return (version == 3 ? 144000 : 72000) * br / kSampleRates[version][srIndex] +
           static_cast<int>((h >> 9) & 1);
}

namespace
{

// Version, layer and sample-rate bits: what two frames of one stream share.
const MP3FRAMEHEADER kStreamBits = 0x001E0C00u;
// The same with the channel mode: what a frame must share with the stream established
// before a damaged stretch to be taken without a following header.
const MP3FRAMEHEADER kEstablishedBits = kStreamBits | 0x000000C0u;
// The padding bit of a header.
const MP3FRAMEHEADER kPaddingBit = 0x00000200u;

MP3FRAMEHEADER HeaderWord(const unsigned char* b)
{
    return (MP3FRAMEHEADER(b[0]) << 24) | (MP3FRAMEHEADER(b[1]) << 16) |
           (MP3FRAMEHEADER(b[2]) << 8) | MP3FRAMEHEADER(b[3]);
}

uint32_t LittleEndian32(const unsigned char* b)
{
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

// Bytes of an APEv2 tag's footer (and of its optional header).
const int64_t kApeFooterSize = 32;
// Bytes of an ID3v1 tag.
const int64_t kId3v1Size = 128;

// Offset of the first byte of an APEv2 tag that ends the file (or stands just before an
// ID3v1 tag), found from its footer; size when there is none. The stream is left cleared.
int64_t FindApeTagStart(std::istream& file, int64_t size)
{
    auto readAt = [&file](int64_t at, unsigned char* dst, std::streamsize n) {
        file.clear();
        file.seekg(at, std::ios::beg);
        return file.read(reinterpret_cast<char*>(dst), n) && file.gcount() == n;
    };
    int64_t footerEnd = size;
    unsigned char tag[3];
    if (size >= kId3v1Size && readAt(size - kId3v1Size, tag, 3) && std::memcmp(tag, "TAG", 3) == 0)
        footerEnd = size - kId3v1Size;
    int64_t start = size;
    unsigned char footer[kApeFooterSize];
    if (footerEnd >= kApeFooterSize && readAt(footerEnd - kApeFooterSize, footer, kApeFooterSize) &&
        std::memcmp(footer, "APETAGEX", 8) == 0)
    {
        // The size counts the items and the footer; a header, when the flags announce one,
        // stands in front of the items.
        const int64_t tagSize = LittleEndian32(footer + 12);
        const bool hasHeader = (LittleEndian32(footer + 20) & 0x80000000u) != 0;
        const int64_t whole = tagSize + (hasHeader ? kApeFooterSize : 0);
        if (tagSize >= kApeFooterSize && whole <= footerEnd)
            start = footerEnd - whole;
    }
    file.clear();
    file.seekg(0, std::ios::beg);
    return start;
}

// Offset of the first byte after the side information, counted from the header's start,
// without CRC: where encoders put "Xing" and "Info".
int SideInfoEnd(const unsigned char* data)
{
    bool mpeg1 = (data[1] & 0x08) != 0;
    bool mono = (data[3] & 0xC0) == 0xC0;
    if (mpeg1)
        return mono ? 21 : 36;
    return mono ? 13 : 21;
}

// Reads bits most significant first from a byte string.
class BitReader
{
public:
    explicit BitReader(const unsigned char* data) : m_pData(data), m_nBit(0) {}
    uint32_t Read(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++m_nBit)
            v = (v << 1) | ((m_pData[m_nBit >> 3] >> (7 - (m_nBit & 7))) & 1u);
        return v;
    }
    void Skip(int n) { m_nBit += n; }

private:
    const unsigned char* m_pData;
    int m_nBit;
};

// Bytes from a header's start to the end of its side information, CRC included.
int SideInfoSpan(MP3FRAMEHEADER h)
{
    const bool mpeg1 = ((h >> 19) & 3) == 3;
    const bool mono = ((h >> 6) & 3) == 3;
    return 4 + (((h >> 16) & 1) == 0 ? 2 : 0) + CMP3Info::SideInfoBytes(mpeg1, mono);
}

// Whether the side information of a Layer III frame of `length` bytes could come from an
// encoder: every granule's Huffman data fits what the frame and the bit reservoir hold, its
// big_values stay within the 576 lines, and a switched window names a block type. Audio data
// behind a false sync breaks at least one of these almost always. `frame` holds
// SideInfoSpan(h) bytes from the header's start.
bool SideInfoFits(MP3FRAMEHEADER h, const unsigned char* frame, int length)
{
    const bool mpeg1 = ((h >> 19) & 3) == 3;
    const int channels = ((h >> 6) & 3) == 3 ? 1 : 2;
    const int span = SideInfoSpan(h);
    BitReader bits(frame + (((h >> 16) & 1) == 0 ? 6 : 4));
    const uint32_t reservoir = bits.Read(mpeg1 ? 9 : 8);
    bits.Skip(mpeg1 ? (channels == 1 ? 5 : 3) + 4 * channels : channels);
    const int granules = mpeg1 ? 2 : 1;
    uint32_t huffmanBits = 0;
    for (int gr = 0; gr < granules; ++gr)
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            huffmanBits += bits.Read(12);
            if (bits.Read(9) > 288)
                return false;
            bits.Skip(8 + (mpeg1 ? 4 : 9));
            if (bits.Read(1) != 0)
            {
                if (bits.Read(2) == 0)
                    return false;
                bits.Skip(20);
            }
            else
            {
                bits.Skip(22);
            }
            bits.Skip(mpeg1 ? 3 : 2);
        }
    }
    return huffmanBits <= 8u * (reservoir + static_cast<uint32_t>(std::max(length - span, 0)));
}

// Whether buffered scans may read through a map.
std::atomic<bool> s_bMapFiles{true};

// Whether the progress sink gets a report, and the base of the current stage.
int ProgressBase(IProgress* progress)
{
    return progress ? (progress->GetPos() / 100) * 100 : 0;
}

void Report(IProgress* progress, int pos)
{
    if (progress)
        progress->SetPos(pos, true);
}
}  // namespace

CMP3Info::CMP3Info(std::wstring path)
    : m_pData(nullptr), m_nBufferLength(0), m_nBufferFileOffset(0), m_nBufferPos(0),
      m_nBitRateSum(0), m_nFileSize(-1), m_nApeStart(-1), m_nEstablished(0),
      m_nLastCountedRate(0), m_nLastCountedIndex(0), m_nLastCountedHeader(0),
      m_nLastCountedLength(0), m_nFramesByRate(), m_bXingFrame(false), m_bLastFrameWhole(true)
{
    Clear();
    if (!path.empty())
        Open(path, 0, true, nullptr);
    m_nBufferLength = 0;
    m_nBufferFileOffset = 0;
    m_nBufferPos = 0;
}

CMP3Info::~CMP3Info() {}

void CMP3Info::Clear()
{
    m_sFileName.clear();
    m_nFlags = 0;
    m_nFrames = 0;
    m_nVersion = 0;
    m_nLayer = 0;
    m_bProtection = false;
    m_nBitRate = 0;
    m_nSampleRate = 0;
    m_nChannelMode = 0;
    m_nEmphasis = 0;
    m_bCopyright = false;
    m_bOriginal = false;
    m_bVBR = false;
    m_FrameOffsets.clear();
    m_nEstablished = 0;
    m_nLastCountedRate = 0;
    m_nLastCountedIndex = 0;
    m_nLastCountedHeader = 0;
    std::fill(std::begin(m_nFramesByRate), std::end(m_nFramesByRate), 0);
    m_bXingFrame = false;
    m_bLastFrameWhole = true;
    m_nBitRateSum = 0;
    m_nFileSize = -1;
    m_nApeStart = -1;
}

void CMP3Info::ResetBuffering()
{
    m_nBufferLength = 0;
    m_nBufferPos = 0;
    m_nBufferFileOffset = 0;
}

bool CMP3Info::Open(const std::wstring& path, int start, bool buffered, IProgress* progress)
{
    if (buffered)
        ResetBuffering();
    const bool resume = start >= 1;
    if (!resume)
        Clear();
    const int base = ProgressBase(progress);

    boost::filesystem::ifstream file;
    int64_t size = 0;
    if (!OpenForScan(path, file, size))
    {
        Report(progress, base + 100);
        return false;
    }
    if (buffered)
        MapForScan(path, size);
    if (resume && !m_FrameOffsets.empty())
        ResumeAtLastFrame(file, buffered);
    if (m_pMap)
        m_pMap->Focus(static_cast<size_t>(m_nBufferPos));

    int skip = 0;
    int rejectedRun = 0;
    int counter = 0;
    MP3FRAMEHEADER h = 0;
    while (TakeChainedHeader(h, skip, buffered) || GetNextFrameHeader(file, &h, skip, buffered))
    {
        if (++counter == kProgressEvery)
        {
            counter = 0;
            if (m_pMap)
                m_pMap->Focus(static_cast<size_t>(m_nBufferPos));
            ReportScanProgress(file, buffered, size, base, progress);
        }
        if (rejectedRun >= kMaxRejectedRun)
        {
            ReleaseMap();
            Report(progress, base + 100);
            return false;
        }
        const int length = CountFrame(h);
        if (length <= 0)
        {
            ++rejectedRun;
            continue;
        }
        rejectedRun = 0;
        skip = length - 4;
        // Up to the header of the next progress report, which the loop above counts.
        if (buffered)
            counter += TakeCommonFrames(skip, kProgressEvery - 1 - counter);
    }

    m_bLastFrameWhole = true;
    if (!m_FrameOffsets.empty())
    {
        // A download cut off ends in a partial frame, maybe followed by an ID3v1 tag.
        int64_t audioEnd = GetAudioEnd();
        unsigned char b[4];
        if (audioEnd - kId3v1Size > m_FrameOffsets.back() &&
            PeekAt(file, audioEnd - kId3v1Size, b, 3, buffered) && std::memcmp(b, "TAG", 3) == 0)
            audioEnd -= kId3v1Size;
        const int length = PeekAt(file, m_FrameOffsets.back(), b, 4, buffered) ? FrameLength(HeaderWord(b)) : 0;
        m_bLastFrameWhole = length > 0 && m_FrameOffsets.back() + length <= audioEnd;
    }
    if (!ReleaseMap())
    {
        // The file shrank under the scan: what it read past the new end was no file's.
        Clear();
        Report(progress, base + 100);
        return false;
    }
    FinishScan(path);
    file.close();
    Report(progress, base + 100);
    return true;
}

bool CMP3Info::OpenForScan(const std::wstring& path, boost::filesystem::ifstream& file,
                           int64_t& size)
{
    file.open(ToPath(path), std::ios::in | std::ios::binary);
    if (!file.is_open())
        return false;
    file.seekg(0, std::ios::end);
    size = static_cast<int64_t>(file.tellg());
    file.seekg(0, std::ios::beg);
    // Offsets are 32-bit: a file of 2 GiB or more cannot be described.
    if (size < 0 || static_cast<uint64_t>(size) >= kMaxFileSize || !file)
        return false;
    MeasureAudio(file, size);
    return true;
}

void CMP3Info::SetMappingForTesting(bool map) { s_bMapFiles.store(map); }

void CMP3Info::MapForScan(const std::wstring& path, int64_t size)
{
    if (!s_bMapFiles.load())
        return;
    std::unique_ptr<MappedFile> map(new MappedFile(ToPath(path).string(), kMaxFileSize));
    if (map->Data() == nullptr || static_cast<int64_t>(map->Size()) != size)
        return;
    m_pMap = std::move(map);
    m_pData = m_pMap->Data();
    m_nBufferFileOffset = 0;
    m_nBufferPos = 0;
    m_nBufferLength = static_cast<int32_t>(size);
}

bool CMP3Info::ReleaseMap()
{
    if (!m_pMap)
        return true;
    const bool intact = m_pMap->Intact();
    m_pMap.reset();
    m_pData = m_Buffer.get();
    ResetBuffering();
    return intact;
}

void CMP3Info::ResumeAtLastFrame(std::istream& file, bool buffered)
{
    // The last recorded frame may have been cut short, so it is taken out of the table (and
    // out of the count) and the scan goes on from its header.
    const int32_t last = m_FrameOffsets.back();
    m_FrameOffsets.pop_back();
    m_nLastCountedHeader = 0;
    unsigned char b[4];
    file.seekg(last, std::ios::beg);
    if (file.read(reinterpret_cast<char*>(b), 4) && m_nFrames > 0 && m_nLayer >= 1 &&
        m_nLayer <= 3)
    {
        const MP3FRAMEHEADER h = HeaderWord(b);
        const int br = g_nMP3BitRate[m_nVersion == 3 ? 0 : 1][m_nLayer - 1][(h >> 12) & 15];
        if (IsAcceptable(h) && br > 0 && ((h >> 10) & 3) != 3)
        {
            --m_nFrames;
            m_nBitRateSum -= static_cast<uint64_t>(br);
            int32_t& sameRate = m_nFramesByRate[(h >> 12) & 15];
            sameRate = std::max(sameRate - 1, 0);
        }
    }
    file.clear();
    file.seekg(last, std::ios::beg);
    if (buffered && m_pMap)
        m_nBufferPos = last;
    else if (buffered)
        m_nBufferFileOffset = last;
}

void CMP3Info::ReportScanProgress(std::istream& file, bool buffered, int64_t size, int base,
                                  IProgress* progress)
{
    if (!progress || size <= 0)
        return;
    const int64_t readPos = buffered && !m_pMap
        ? static_cast<int64_t>(m_nBufferFileOffset) + m_nBufferLength
        : Tell(file, buffered);
    progress->SetPos(base + static_cast<int>(readPos * 100 / size), true);
}

int CMP3Info::CountFrame(MP3FRAMEHEADER h)
{
    // The common frame: the header of the frame counted last but for its padding bit, whose
    // format is already taken.
    const MP3FRAMEHEADER unpadded = h & ~kPaddingBit;
    if (unpadded == m_nLastCountedHeader && m_nLastCountedRate > 0 && m_nFrames > 0)
    {
        ++m_nFramesByRate[m_nLastCountedIndex];
        ++m_nFrames;
        m_nBitRateSum += static_cast<uint64_t>(m_nLastCountedRate);
        return m_nLastCountedLength + static_cast<int>((h >> 9) & 1);
    }
    if (m_nFrames == 0)
    {
        m_nVersion = VersionCode(h);
        m_nLayer = LayerCode(h);
        m_bProtection = ((h >> 16) & 1) != 0;
    }
    m_nLastCountedRate = 0;
    if (m_nVersion < 1 || m_nVersion > 3 || m_nLayer < 1 || m_nLayer > 3)
        return 0;
    const int br = g_nMP3BitRate[m_nVersion == 3 ? 0 : 1][m_nLayer - 1][(h >> 12) & 15];
    if (br <= 0)
        return 0;
    const int srIndex = (h >> 10) & 3;
    if (srIndex == 3)
        return 0;
    m_nLastCountedRate = br;
    m_nLastCountedIndex = static_cast<int>((h >> 12) & 15);
    ++m_nFramesByRate[m_nLastCountedIndex];
    const int sr = kSampleRates[m_nVersion][srIndex];
    m_nSampleRate = sr;
    m_nChannelMode = (h >> 6) & 3;
    m_bCopyright = ((h >> 3) & 1) != 0;
    m_bOriginal = ((h >> 2) & 1) != 0;
    m_nEmphasis = h & 3;

    const int padding = (h >> 9) & 1;
    ++m_nFrames;
    m_nBitRateSum += static_cast<uint64_t>(br);
    m_nLastCountedHeader = unpadded;
    m_nLastCountedLength = (m_nVersion == 3 ? 144000 : 72000) * br / sr;
    return m_nLastCountedLength + padding;
}

void CMP3Info::FinishScan(const std::wstring& path)
{
    if (m_nFrames > 0)
    {
        m_nFlags |= 2;
        m_nBitRate = static_cast<int32_t>(m_nBitRateSum / static_cast<uint32_t>(m_nFrames));
    }
    // A stream whose frames do not all share one bit rate is variable, Xing frame or not:
    // players estimate the length of a part without one from its first frame.
    const auto rates = std::count_if(std::begin(m_nFramesByRate), std::end(m_nFramesByRate),
                                     [](int32_t frames) { return frames > 0; });
    m_bVBR = m_bXingFrame || rates > 1;
    m_sFileName = FromPath(ToPath(path).filename());
}

bool CMP3Info::GetGeneralFileInfo(const std::wstring& path)
{
    ResetBuffering();
    Clear();
    boost::filesystem::ifstream file(ToPath(path), std::ios::in | std::ios::binary);
    if (!file.is_open())
        return false;
    file.seekg(0, std::ios::end);
    const int64_t size = static_cast<int64_t>(file.tellg());
    file.seekg(0, std::ios::beg);
    if (size < 0 || static_cast<uint64_t>(size) >= kMaxFileSize || !file)
        return false;
    MeasureAudio(file, size);
    MapForScan(path, size);

    // As the buffered scan reads: before its first header a file may hold any amount of
    // bytes that are no audio, which the search steps over there without a read or a seek
    // at each word it judges.
    MP3FRAMEHEADER h = 0;
    int headers = 0;
    bool found = true;
    while (GetNextFrameHeader(file, &h, 0, true))
    {
        if (++headers > kMaxRejectedRun)
        {
            found = false;
            break;
        }
        m_nVersion = VersionCode(h);
        m_nLayer = LayerCode(h);
        const int srIndex = (h >> 10) & 3;
        if (srIndex == 3 || m_nVersion < 1)
            continue;
        m_nSampleRate = kSampleRates[m_nVersion][srIndex];
        m_nChannelMode = (h >> 6) & 3;
        break;
    }
    return ReleaseMap() && found;
}

bool CMP3Info::GetNextFrameHeader(std::istream& file, MP3FRAMEHEADER* header, int skip,
                                  bool buffered)
{
    if (!header)
        return false;
    *header = 0;
    // Whether the search starts where the frame before it ends by its own header: when
    // no header stands there, that frame may have been cut short.
    bool atBreak = skip >= 1 && !m_FrameOffsets.empty();
    const int64_t expected = atBreak ? Tell(file, buffered) + skip : -1;
    if (skip >= 1 && !Move(file, skip, buffered))
    {
        // A frame that ends where the file ends is whole: only one that runs past the end
        // may hide the start of a shorter last frame.
        if (!atBreak || expected <= m_nFileSize)
            return false;
        file.clear();
        const BreakResult r = RecoverAtBreak(file, buffered, expected, true);
        if (r == BreakResult::Ended)
            return false;
        atBreak = false;
        if (r == BreakResult::Successor)
            return AcceptAt(file, header, buffered);
    }
    // ID3v2 tags in front of the first frame are taken at their word; the tags met later
    // (joined files) must also end where the stream goes on.
    int64_t leadingTagAt = m_FrameOffsets.empty() ? Tell(file, buffered) : -1;

    unsigned char b[kXingProbe];
    MP3FRAMEHEADER h = 0;
    // Whether the search has moved on byte by byte: a header found so does not start where
    // the previous frame ended, and must be confirmed by what follows it.
    bool resynchronised = false;
    // Where the frame after a skipped Xing or Info frame starts; -1 when none was skipped.
    int64_t afterTagFrame = -1;
    // Whether the header found is vouched for by what follows it.
    bool followed = false;
    for (;;)
    {
        if (m_nApeStart >= 0 && Tell(file, buffered) + 4 > m_nApeStart)
            return false;  // the audio ends where the APEv2 tag begins
        if (ReadAt(file, b, 4, buffered) < 4)
            return false;
        const int64_t at = Tell(file, buffered) - 4;
        if (b[0] == 'I' && b[1] == 'D' && b[2] == '3')
        {
            const int64_t end = Id3v2TagEnd(file, at, buffered, at == leadingTagAt);
            if (end >= 0)
            {
                if (!Move(file, static_cast<long>(end - at - 4), buffered))
                    return false;
                if (at == leadingTagAt)
                    leadingTagAt = end;
                resynchronised = false;
                atBreak = false;
                continue;
            }
        }
        h = HeaderWord(b);
        if (!IsAcceptable(h) ||
            (resynchronised && !IsConfirmed(file, h, buffered, afterTagFrame, followed)))
        {
            if (atBreak)
            {
                atBreak = false;
                const BreakResult r = RecoverAtBreak(file, buffered, at, false);
                if (r == BreakResult::Ended)
                    return false;
                if (r == BreakResult::Successor)
                    return AcceptAt(file, header, buffered);
                if (r == BreakResult::Dropped)
                {
                    resynchronised = true;
                    continue;
                }
            }
            // Resynchronise: on from the byte after this word's start, to the next word that
            // could be a tag or a header.
            if (!Move(file, -3, buffered) || !SkipToCandidate(file, buffered))
                return false;
            resynchronised = true;
            continue;
        }
        if (!m_FrameOffsets.empty())
        {
            // A frame that starts where the one before it ended, or that a header of its
            // stream follows, establishes the stream for the damaged stretches after it.
            if ((!resynchronised || followed) && FrameLength(h) > 0)
                m_nEstablished = h & kEstablishedBits;
            break;
        }

        // The first header of the scan may be a Xing or Info frame, which describes the
        // stream instead of carrying audio: look right after its side information.
        if (!Move(file, -4, buffered))
            return false;
        const int64_t frameStart = Tell(file, buffered);
        const unsigned long got = ReadAt(file, b, kXingProbe, buffered);
        if (got == static_cast<unsigned long>(kXingProbe))
        {
            const bool xing = IsXingHeader(b);
            if (xing || std::memcmp(b + SideInfoEnd(b), "Info", 4) == 0)
            {
                if (xing)
                    m_bVBR = m_bXingFrame = true;
                afterTagFrame = frameStart + FrameLength(h);
                resynchronised = true;
                continue;
            }
            if (!Move(file, 4 - kXingProbe, buffered))
                return false;
        }
        else
        {
            // Too close to the end for a Xing frame: accept the header at its own start.
            if (buffered)
            {
                if (!Move(file, 4 - static_cast<long>(got), true))
                    return false;
            }
            else
            {
                file.clear();
                file.seekg(frameStart + 4, std::ios::beg);
                if (!file)
                    return false;
            }
        }
        break;
    }
    *header = h;
    m_FrameOffsets.push_back(static_cast<int32_t>(Tell(file, buffered) - 4));
    return true;
}

bool CMP3Info::TakeChainedHeader(MP3FRAMEHEADER& h, int skip, bool buffered)
{
    if (!buffered || skip < 1 || m_FrameOffsets.empty())
        return false;
    const int64_t at = static_cast<int64_t>(m_nBufferPos) + skip;
    if (at + 4 > m_nBufferLength)
        return false;
    const int64_t offset = m_nBufferFileOffset + at;
    if (m_nApeStart >= 0 && offset + 4 > m_nApeStart)
        return false;
    const unsigned char* p = m_pData + at;
    const MP3FRAMEHEADER word = HeaderWord(p);
    if (!IsAcceptable(word))
        return false;  // "ID3" or anything else: the general search
    m_nBufferPos = static_cast<int32_t>(at + 4);
    // FrameLength(word) > 0, without its division: a usable bit rate and sample rate.
    const unsigned rate = (word >> 12) & 15;
    if (rate != 0 && rate != 15 && ((word >> 10) & 3) != 3)
        m_nEstablished = word & kEstablishedBits;
    m_FrameOffsets.push_back(static_cast<int32_t>(offset));
    h = word;
    return true;
}

int CMP3Info::TakeCommonFrames(int& skip, int limit)
{
    if (m_pData == nullptr || m_nLastCountedHeader == 0 || m_nLastCountedRate <= 0 || m_nFrames == 0 ||
        m_FrameOffsets.empty())
        return 0;
    // A header is read whole before the buffer's end and before the audio's.
    int64_t stop = m_nBufferLength;
    if (m_nApeStart >= 0)
        stop = std::min<int64_t>(stop, m_nApeStart - m_nBufferFileOffset);
    int64_t pos = m_nBufferPos;
    int next = skip;
    int taken = 0;
    while (taken < limit && next >= 1 && pos + next + 4 <= stop)
    {
        const int64_t at = pos + next;
        const MP3FRAMEHEADER word = HeaderWord(m_pData + at);
        if ((word & ~kPaddingBit) != m_nLastCountedHeader)
            break;
        m_FrameOffsets.push_back(static_cast<int32_t>(m_nBufferFileOffset + at));
        pos = at + 4;
        next = m_nLastCountedLength + static_cast<int>((word >> 9) & 1) - 4;
        ++taken;
    }
    if (taken == 0)
        return 0;
    m_nBufferPos = static_cast<int32_t>(pos);
    skip = next;
    m_nFrames += taken;
    m_nBitRateSum += static_cast<uint64_t>(m_nLastCountedRate) * static_cast<uint64_t>(taken);
    m_nFramesByRate[m_nLastCountedIndex] += taken;
    m_nEstablished = m_nLastCountedHeader & kEstablishedBits;
    return taken;
}

bool CMP3Info::AcceptAt(std::istream& file, MP3FRAMEHEADER* header, bool buffered)
{
    unsigned char b[4];
    if (ReadAt(file, b, 4, buffered) < 4)
        return false;
    *header = HeaderWord(b);
    m_nEstablished = *header & kEstablishedBits;
    m_FrameOffsets.push_back(static_cast<int32_t>(Tell(file, buffered) - 4));
    return true;
}

CMP3Info::BreakResult CMP3Info::RecoverAtBreak(std::istream& file, bool buffered,
                                               int64_t expected, bool pastEnd)
{
    const int64_t last = m_FrameOffsets.back();
    unsigned char b[4];
    if (!PeekAt(file, last, b, 4, buffered))
        return pastEnd ? BreakResult::Ended : BreakResult::None;
    const MP3FRAMEHEADER lastHeader = HeaderWord(b);
    if (!IsAcceptable(lastHeader) || FrameLength(lastHeader) <= 0)
        return pastEnd ? BreakResult::Ended : BreakResult::None;

    // A frame cut short (a splice): the next whole frame starts inside its nominal length,
    // and the stream goes on behind it.
    const int64_t end = std::min<int64_t>(expected, GetAudioEnd() - 4);
    if (end > last + 4)
    {
        std::vector<unsigned char> body(static_cast<size_t>(end + 4 - last));
        if (PeekAt(file, last, body.data(), static_cast<int>(body.size()), buffered))
        {
            for (size_t at = 4; at + 4 <= body.size() && static_cast<int64_t>(last + at) < end; ++at)
            {
                if (body[at] != 0xFF)
                    continue;
                const MP3FRAMEHEADER inner = HeaderWord(&body[at]);
                const int64_t start = last + static_cast<int64_t>(at);
                if (IsAcceptable(inner) && ((inner ^ lastHeader) & kStreamBits) == 0 &&
                    FrameLength(inner) > 0 && IsPlausible(file, inner, start, buffered) &&
                    IsFollowed(file, inner, start, buffered))
                {
                    // The frame cut short stays with its real length, unless its side
                    // information, whole before the successor, shows it was a false sync.
                    if (static_cast<int>(at) >= SideInfoSpan(lastHeader) &&
                        !IsPlausible(file, lastHeader, last, buffered))
                        DropLastFrame();
                    SeekTo(file, start, buffered);
                    return BreakResult::Successor;
                }
            }
        }
    }
    // A header whose side information no encoder writes, with no frame of its stream behind
    // it, was a false sync: it leaves the table and the search goes on right after its start.
    if (!IsPlausible(file, lastHeader, last, buffered))
    {
        DropLastFrame();
        SeekTo(file, last + 1, buffered);
        return BreakResult::Dropped;
    }
    return pastEnd ? BreakResult::Ended : BreakResult::None;
}

void CMP3Info::DropLastFrame()
{
    m_FrameOffsets.pop_back();
    if (m_nLastCountedRate > 0 && m_nFrames > 0)
    {
        --m_nFrames;
        m_nBitRateSum -= static_cast<uint64_t>(m_nLastCountedRate);
        int32_t& sameRate = m_nFramesByRate[m_nLastCountedIndex];
        sameRate = std::max(sameRate - 1, 0);
    }
    m_nLastCountedRate = 0;
}

int64_t CMP3Info::Id3v2TagEnd(std::istream& file, int64_t at, bool buffered, bool leading)
{
    unsigned char t[10];
    if (!PeekAt(file, at, t, 10, buffered))
        return -1;
    const int major = t[3];
    // Flags a tag of that version may set: v2.2 unsynchronisation and compression; v2.3 also
    // the extended header and the experimental flag; v2.4 also the footer.
    const unsigned knownFlags = major == 2 ? 0xC0u : major == 3 ? 0xE0u : 0xF0u;
    if (major < 2 || major > 4 || t[4] == 0xFF || (t[5] & ~knownFlags) != 0 ||
        ((t[6] | t[7] | t[8] | t[9]) & 0x80) != 0)
        return -1;
    const int64_t size = (int64_t(t[6]) << 21) | (int64_t(t[7]) << 14) | (int64_t(t[8]) << 7) |
                         int64_t(t[9]);
    const int64_t end = at + 10 + size + (major == 4 && (t[5] & 0x10) != 0 ? 10 : 0);
    if (leading)
        return end;
    if (end == m_nFileSize || end == GetAudioEnd())
        return end;
    unsigned char next[4];
    if (end > m_nFileSize || !PeekAt(file, end, next, 4, buffered))
        return -1;
    if (end + kId3v1Size == m_nFileSize && std::memcmp(next, "TAG", 3) == 0)
        return end;
    const MP3FRAMEHEADER h = HeaderWord(next);
    if (!IsAcceptable(h))
        return -1;
    if (!m_FrameOffsets.empty())
    {
        unsigned char prev[4];
        if (!PeekAt(file, m_FrameOffsets.back(), prev, 4, buffered) ||
            ((HeaderWord(prev) ^ h) & kStreamBits) != 0)
            return -1;
    }
    return end;
}

bool CMP3Info::IsPlausible(std::istream& file, MP3FRAMEHEADER h, int64_t start, bool buffered)
{
    const int length = FrameLength(h);
    if (length <= 0)
        return false;
    unsigned char side[kSideInfoMax];
    const int span = SideInfoSpan(h);
    // A frame that ends before its side information does could not be judged: it stands.
    if (start + span > GetAudioEnd() || !PeekAt(file, start, side, span, buffered))
        return true;
    return SideInfoFits(h, side, length);
}

bool CMP3Info::SkipToCandidate(std::istream& file, bool buffered)
{
    // The word at the audio's end - 4 is the last one the search reads.
    const int64_t lastWord = GetAudioEnd() - 4;
    if (buffered)
    {
        for (;;)
        {
            const int64_t found = FindCandidate(m_pData, m_nBufferPos, m_nBufferLength);
            if (found >= 0)
            {
                if (m_nFileSize >= 0 && m_nBufferFileOffset + found > lastWord)
                    return false;
                m_nBufferPos = static_cast<int32_t>(found);
                return true;
            }
            // The last two bytes may start a candidate that the next block completes.
            m_nBufferPos = std::max(m_nBufferPos, m_nBufferLength - 2);
            if ((m_nFileSize >= 0 && m_nBufferFileOffset + m_nBufferPos > lastWord) ||
                !ReadNextFileBlock(file))
                return false;
        }
    }
    const std::streampos at = file.tellg();
    if (at < 0)
        return false;
    int64_t base = static_cast<int64_t>(at);  // file offset of block[0]
    unsigned char block[kSearchBlock];
    int64_t carried = 0;  // bytes kept in front from the block before
    for (;;)
    {
        file.read(reinterpret_cast<char*>(block + carried), kSearchBlock - carried);
        const int64_t n = carried + std::max<std::streamsize>(file.gcount(), 0);
        const int64_t found = FindCandidate(block, 0, n);
        if (found >= 0)
        {
            if (m_nFileSize >= 0 && base + found > lastWord)
                return false;
            file.clear();
            file.seekg(base + found, std::ios::beg);
            return static_cast<bool>(file);
        }
        if (n < kSearchBlock || (m_nFileSize >= 0 && base + n - 2 > lastWord))
            return false;
        block[0] = block[n - 2];
        block[1] = block[n - 1];
        carried = 2;
        base += n - 2;
    }
}

void CMP3Info::SeekTo(std::istream& file, int64_t offset, bool buffered)
{
    if (buffered)
    {
        const int64_t inBuffer = offset - m_nBufferFileOffset;
        if (inBuffer >= 0 && inBuffer <= m_nBufferLength)
        {
            m_nBufferPos = static_cast<int32_t>(inBuffer);
            return;
        }
        // Before the buffered window: read again from there.
        file.clear();
        file.seekg(offset, std::ios::beg);
        m_nBufferFileOffset = static_cast<int32_t>(offset);
        m_nBufferLength = 0;
        m_nBufferPos = 0;
        return;
    }
    file.clear();
    file.seekg(offset, std::ios::beg);
}

bool CMP3Info::IsXingHeader(const unsigned char* data)
{
    if (!data)
        return false;
    return std::memcmp(data + SideInfoEnd(data), "Xing", 4) == 0;
}

int CMP3Info::GetFramesCount() const { return static_cast<int>(m_FrameOffsets.size()); }

int CMP3Info::GetFramePointer(const int& n) const
{
    if (m_FrameOffsets.empty())
        return -1;
    if (n < 0)
        return m_FrameOffsets.front();
    if (static_cast<size_t>(n) >= m_FrameOffsets.size())
        return m_FrameOffsets.back();
    return m_FrameOffsets[static_cast<size_t>(n)];
}

int CMP3Info::GetDataBegin() const { return m_FrameOffsets.empty() ? 0 : m_FrameOffsets.front(); }

int CMP3Info::GetDataEnd() const { return m_FrameOffsets.empty() ? 0 : m_FrameOffsets.back(); }

int64_t CMP3Info::GetAudioEnd() const { return m_nApeStart >= 0 ? m_nApeStart : m_nFileSize; }

bool CMP3Info::HasApeTag() const { return m_nApeStart >= 0; }

bool CMP3Info::IsLastFrameWhole() const { return m_bLastFrameWhole; }

int CMP3Info::GetWholeFramesCount() const
{
    const int frames = GetFramesCount();
    return m_bLastFrameWhole || frames == 0 ? frames : frames - 1;
}

void CMP3Info::MeasureAudio(std::istream& file, int64_t size)
{
    m_nFileSize = size;
    const int64_t ape = FindApeTagStart(file, size);
    m_nApeStart = ape < size ? ape : -1;
}

bool CMP3Info::IsConfirmed(std::istream& file, MP3FRAMEHEADER h, bool buffered,
                           int64_t expected, bool& followed)
{
    followed = false;
    const int64_t start = Tell(file, buffered) - 4;
    if (start == expected)
        return true;
    const int length = FrameLength(h);
    if (length <= 0)
        return false;
    if (!IsPlausible(file, h, start, buffered))
        return false;
    if (IsFollowed(file, h, start, buffered))
    {
        followed = true;
        return true;
    }
    // A real frame between two damaged stretches has none of its stream behind it. It is
    // taken when it continues the stream established before the damage and no frame that
    // is itself followed starts inside it (a false header in audio data overlaps the real
    // frames around it).
    if (m_nEstablished == 0 || ((h & kEstablishedBits) != m_nEstablished))
        return false;
    const int64_t end = std::min<int64_t>(start + length, GetAudioEnd());
    if (end - start < 8)
        return true;
    std::vector<unsigned char> body(static_cast<size_t>(end - start));
    if (!PeekAt(file, start, body.data(), static_cast<int>(body.size()), buffered))
        return false;
    for (size_t at = 1; at + 4 <= body.size(); ++at)
    {
        const MP3FRAMEHEADER inner = HeaderWord(&body[at]);
        if (IsAcceptable(inner) && ((inner ^ h) & kStreamBits) == 0 && FrameLength(inner) > 0 &&
            IsPlausible(file, inner, start + static_cast<int64_t>(at), buffered) &&
            IsFollowed(file, inner, start + static_cast<int64_t>(at), buffered))
            return false;
    }
    return true;
}

bool CMP3Info::IsFollowed(std::istream& file, MP3FRAMEHEADER h, int64_t start, bool buffered)
{
    const int64_t next = start + FrameLength(h);
    if (next == GetAudioEnd())
        return true;
    unsigned char b[4];
    if (!PeekAt(file, next, b, 4, buffered))
        return false;
    if (next + kId3v1Size == m_nFileSize && std::memcmp(b, "TAG", 3) == 0)
        return true;
    const MP3FRAMEHEADER following = HeaderWord(b);
    return IsAcceptable(following) && ((following ^ h) & kStreamBits) == 0;
}

bool CMP3Info::PeekAt(std::istream& file, int64_t offset, unsigned char* dst, int n, bool buffered)
{
    if (buffered)
    {
        const int64_t inBuffer = offset - m_nBufferFileOffset;
        if (inBuffer >= 0 && inBuffer + n <= m_nBufferLength)
        {
            std::memcpy(dst, m_pData + inBuffer, static_cast<size_t>(n));
            return true;
        }
    }
    // Outside the buffer (or unbuffered): read the stream directly and leave it as it was,
    // its end-of-file state included.
    const std::ios::iostate state = file.rdstate();
    file.clear();
    const std::streampos back = file.tellg();
    if (back < 0)
    {
        file.setstate(state);
        return false;
    }
    file.seekg(offset, std::ios::beg);
    const bool ok = file.read(reinterpret_cast<char*>(dst), n) && file.gcount() == n;
    file.clear();
    file.seekg(back, std::ios::beg);
    const bool restored = static_cast<bool>(file);
    file.setstate(state);
    return ok && restored;
}

bool CMP3Info::ReadNextFileBlock(std::istream& file)
{
    // Nothing more to read: the state stays as it is. A map holds the whole file.
    if (m_pMap || !file.good() || file.peek() == std::char_traits<char>::eof())
        return false;
    if (!m_Buffer)
        m_Buffer.reset(new unsigned char[kBufferSize]);
    m_pData = m_Buffer.get();
    const int32_t oldLength = std::max<int32_t>(m_nBufferLength, 0);
    const int32_t keep = std::min(oldLength, kKeepBytes);
    if (keep > 0)
        std::memmove(m_Buffer.get(), m_Buffer.get() + oldLength - keep, static_cast<size_t>(keep));
    file.read(reinterpret_cast<char*>(m_Buffer.get() + keep), kBufferSize - keep);
    const std::streamsize got = std::max<std::streamsize>(file.gcount(), 0);
    m_nBufferFileOffset += oldLength - keep;
    m_nBufferPos -= oldLength - keep;
    m_nBufferLength = keep + static_cast<int32_t>(got);
    return got > 0;
}

bool CMP3Info::ReadFileBuffered(std::istream& file, void* dst, unsigned long count,
                                unsigned long* got)
{
    if (!dst || !got)
        return false;
    *got = 0;
    if (count == 0)
        return true;
    unsigned char* out = static_cast<unsigned char*>(dst);
    unsigned long avail = m_nBufferLength > m_nBufferPos
        ? static_cast<unsigned long>(m_nBufferLength - m_nBufferPos) : 0;
    if (avail >= count)
    {
        std::memcpy(out, m_pData + m_nBufferPos, count);
        m_nBufferPos += static_cast<int32_t>(count);
        *got = count;
        return true;
    }
    if (avail > 0)
    {
        std::memcpy(out, m_pData + m_nBufferPos, avail);
        m_nBufferPos += static_cast<int32_t>(avail);
        *got = avail;
    }
    if (ReadNextFileBlock(file))
    {
        unsigned long more = m_nBufferLength > m_nBufferPos
            ? static_cast<unsigned long>(m_nBufferLength - m_nBufferPos) : 0;
        more = std::min(more, count - *got);
        std::memcpy(out + *got, m_pData + m_nBufferPos, more);
        m_nBufferPos += static_cast<int32_t>(more);
        *got += more;
    }
    return *got > 0;
}

int CMP3Info::SetFilePointerBuffered(std::istream& file, long delta)
{
    int64_t target = static_cast<int64_t>(m_nBufferPos) + delta;
    if (target < 0)
        return -1;
    while (target >= m_nBufferLength)
    {
        const int32_t before = m_nBufferPos;
        if (!ReadNextFileBlock(file))
            return -1;
        target -= before - m_nBufferPos;
    }
    m_nBufferPos = static_cast<int32_t>(target);
    return m_nBufferFileOffset + m_nBufferPos;
}

void CMP3Info::ChangeEndian(void* data, int length)
{
    if (!data || length <= 0)
        return;
    unsigned char* p = static_cast<unsigned char*>(data);
    std::reverse(p, p + length);
}

std::wstring CMP3Info::GetGenreString(int) const { return std::wstring(); }

std::wstring CMP3Info::GetLengthString(int seconds) const
{
    wchar_t buf[64];
    std::swprintf(buf, sizeof(buf) / sizeof(buf[0]), L"%d:%02d", seconds / 60, seconds % 60);
    return buf;
}

unsigned long CMP3Info::ReadAt(std::istream& file, void* dst, unsigned long n, bool buffered)
{
    if (buffered)
    {
        unsigned long got = 0;
        ReadFileBuffered(file, dst, n, &got);
        return got;
    }
    file.read(static_cast<char*>(dst), static_cast<std::streamsize>(n));
    return static_cast<unsigned long>(std::max<std::streamsize>(file.gcount(), 0));
}

bool CMP3Info::Move(std::istream& file, long delta, bool buffered)
{
    if (delta == 0)
        return true;
    if (buffered)
        return SetFilePointerBuffered(file, delta) >= 0;
    if (!file.good())
        return false;
    std::streambuf* sb = file.rdbuf();
    if (delta < 0)
    {
        // Short steps back stay inside the stream's own buffer where they can.
        long back = -delta;
        while (back > 0 && sb->sungetc() != std::char_traits<char>::eof())
            --back;
        if (back == 0)
            return true;
        file.seekg(-back, std::ios::cur);
        return static_cast<bool>(file);
    }
    if (delta <= kReadThrough)
    {
        file.ignore(delta);
        return file.gcount() == delta;
    }
    const std::streampos before = file.tellg();
    file.seekg(delta, std::ios::cur);
    return file && file.tellg() != before;
}

int64_t CMP3Info::Tell(std::istream& file, bool buffered)
{
    if (buffered)
        return static_cast<int64_t>(m_nBufferFileOffset) + m_nBufferPos;
    return static_cast<int64_t>(file.tellg());
}
