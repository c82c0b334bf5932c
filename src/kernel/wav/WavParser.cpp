// WAV controller: opening, RIFF header reading and reads at file offsets.
#include "kernel/wav/WavParser.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/FilePaths.h"
#include "kernel/wav/WavFormat.h"

using wavformat::BytesPerSample;
using wavformat::kFormatExtensible;
using wavformat::kFormatFloat;
using wavformat::kFormatPcm;

namespace
{
// The tail of the KSDATAFORMAT_SUBTYPE GUIDs: the first two bytes hold the format code.
const unsigned char kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                          0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

uint16_t LE16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t LE32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// A chunk id is four printable ASCII bytes; anything else ends the walk over chunks and hands over
// to the byte search.
bool IsChunkId(const unsigned char* id)
{
    for (int i = 0; i < 4; ++i)
        if (id[i] < 0x20 || id[i] > 0x7E)
            return false;
    return true;
}

// Finds the "data" chunk header at or after `first`. A walk over well-formed chunks comes
// first, so that "data" inside another chunk's text is never taken for the data chunk; when
// the chunks do not chain (a size that runs off the file, an odd chunk left unpadded, a
// damaged id), a byte-by-byte search for "data" from `first` decides.
bool FindDataChunk(const WavParser::ReadAt& read, uint64_t first, bool padded, uint64_t fileSize,
                   uint64_t& found)
{
    unsigned char head[8];
    // An odd-sized fmt chunk is followed by a pad byte: fmtSize 17 gives first 37, and the walk
    // starts at 38.
    uint64_t pos = first + (padded ? 1 : 0);
    while (pos + 8 <= fileSize && read(pos, head, 8) == 8)
    {
        if (std::memcmp(head, "data", 4) == 0)
        {
            found = pos;
            return true;
        }
        if (!IsChunkId(head))
            break;
        uint32_t size = LE32(head + 4);
        // Skips the chunk body and, for an odd size, its pad byte; size 5 advances 14 bytes.
        pos += 8 + static_cast<uint64_t>(size) + (size & 1u);
    }

    const size_t kBlock = 64 * 1024;
    // Each position with 8 bytes after it (an id and a size field) is a candidate, so a block of
    // 64 KiB + 8 bytes tests 65537 positions.
    std::vector<unsigned char> buffer(kBlock + 8);
    uint64_t offset = first;
    while (offset + 8 <= fileSize)
    {
        size_t got = read(offset, buffer.data(), buffer.size());
        // Fewer than 8 bytes cannot hold a chunk header.
        if (got < 8)
            return false;
        for (size_t i = 0; i + 8 <= got; ++i)
        {
            if (buffer[i] == 'd' && std::memcmp(&buffer[i], "data", 4) == 0)
            {
                found = offset + i;
                return true;
            }
        }
        // A short read means the end of the file was reached.
        if (got < buffer.size())
            return false;
        // The next block starts at the first position this one could not test (got − 7), so no
        // candidate is skipped or tested twice.
        offset += got - 7;
    }
    return false;
}
}  // namespace

// Min and max start at -1; FileType is set so that it is known before any file is opened.
WavParser::WavParser() : m_nMin(-1), m_nMax(-1) { m_FileInfo.FileType = FileTypeWAV; }

WavParser::~WavParser() { CloseFile(); }
bool WavParser::ParseHeader(const ReadAt& read, uint64_t fileSize, FileInfoStruct& info)
{
    // Holds the RIFF header (12 bytes), the fmt chunk header (8) and the 16 fixed fmt fields, so
    // the fmt chunk must come first, at offset 12.
    unsigned char h[36];
    if (fileSize < sizeof(h) || read(0, h, sizeof(h)) != sizeof(h))
        return false;
    if (std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVE", 4) != 0 ||
        std::memcmp(h + 12, "fmt ", 4) != 0)
        return false;
    uint32_t fmtSize = LE32(h + 16);
    if (fmtSize < 16)
        return false;
    uint16_t tag = LE16(h + 20);
    uint16_t channels = LE16(h + 22);
    uint32_t rate = LE32(h + 24);
    uint32_t byteRate = LE32(h + 28);
    if (channels == 0 || rate == 0 || byteRate == 0)
        return false;
    // The width follows the byte rate, not the stored bits-per-sample field.
    uint64_t bits = static_cast<uint64_t>(byteRate) * 8 / (static_cast<uint64_t>(channels) * rate);
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return false;

    uint16_t code = tag;
    if (tag == kFormatExtensible)
    {
        // WAVE_FORMAT_EXTENSIBLE: the SubFormat GUID at offset 24 of the fmt chunk says
        // whether the samples are integers or floats.
        unsigned char guid[16];
        // The fmt data starts at file offset 20, so its offset 24 is file offset 44, and the
        // extensible fields need a fmtSize of 40 or more. Bytes 2 to 15 must match the tail, and
        // bytes 0–1 carry the format code.
        if (fmtSize < 40 || read(44, guid, sizeof(guid)) != sizeof(guid) ||
            std::memcmp(guid + 2, kSubFormatTail, sizeof(kSubFormatTail)) != 0)
            return false;
        code = LE16(guid);
    }
    if (code != kFormatPcm && code != kFormatFloat)
        return false;
    // Float is accepted only as 32-bit samples.
    if (code == kFormatFloat && bits != 32)
        return false;

    uint64_t dataHeader = 0;
    // The fmt data ends at 20 + fmtSize, which is where the search starts.
    if (!FindDataChunk(read, 20 + static_cast<uint64_t>(fmtSize), (fmtSize & 1u) != 0, fileSize,
                       dataHeader))
        return false;
    unsigned char sizeField[4];
    if (read(dataHeader + 4, sizeField, 4) != 4)
        return false;
    uint64_t begin = dataHeader + 8;
    // Clamped to the bytes the file holds: a declared 1000000 with 500000 bytes after begin gives
    // 500000.
    uint64_t dataLength = std::min<uint64_t>(LE32(sizeField), fileSize - begin);

    info.WaveType = code;
    info.ChannelCount = channels;
    // Clamped so that it fits int32_t.
    info.SampleRate = static_cast<int32_t>(std::min<uint32_t>(rate, 0x7FFFFFFF));
    info.AvgBytesPerSec = byteRate;
    // Stored as the file gives it, while BitsPerSample comes from the byte rate.
    info.BlockAlign = LE16(h + 32);
    info.BitsPerSample = static_cast<uint16_t>(bits);
    info.FmtBlockSize = fmtSize;
    info.BeginData = static_cast<uint32_t>(begin);
    info.DataLength = static_cast<uint32_t>(dataLength);
    // Length in ms: 176400 data bytes at 176400 bytes/s give 1000.
    info.Length = static_cast<uint32_t>(static_cast<double>(dataLength) / (byteRate / 1000.0));
    return true;
}

bool WavParser::OpenFile(const std::wstring& path, bool /*predecode*/, IProgress* progress)
{
    // Progress moves by 100 before any work, whether or not the open succeeds.
    if (progress)
        progress->SetPos(progress->GetPos() + 100, true);
    // Reopening drops the previous stream, the predecoded data and the levels.
    CloseFile();
    m_PredecodedData.clear();
    m_nMin = m_nMax = -1;

    int64_t size = FileSizeOf(path);
    // A negative size means the size could not be read.
    if (size < 0 || static_cast<uint64_t>(size) >= kMaxFileSize)
        return false;
    // Without this, flags left from earlier use would carry over to the newly opened stream.
    m_Stream.clear();
    m_Stream.open(ToPath(path).string(), std::ios::in | std::ios::binary);
    if (!m_Stream.is_open())
        return false;

    // IsTemp survives the reset of the file info, so a controller marked temporary stays temporary
    // across a reopen.
    bool temp = m_FileInfo.IsTemp;
    m_FileInfo = FileInfoStruct();
    m_FileInfo.IsTemp = temp;
    m_FileInfo.FileType = FileTypeWAV;
    m_FileInfo.FilePath = path;
    m_FileInfo.FileName = FromPath(ToPath(path).filename());
    m_FileInfo.FileSize = static_cast<int32_t>(size);

    // ParseHeader sees the file only through this callback, which reads at absolute offsets.
    ReadAt read = [this](uint64_t offset, unsigned char* buffer, size_t n) {
        return ReadAtOffset(offset, buffer, n);
    };
    if (!ParseHeader(read, static_cast<uint64_t>(size), m_FileInfo))
        return false;
    // The open succeeds only if the predecoded data can be built as well.
    return CreatePredecodedData();
}

void WavParser::CloseFile()
{
    if (m_Stream.is_open())
        m_Stream.close();
    // Clears the flags so that a later open starts from a good stream.
    m_Stream.clear();
}

size_t WavParser::ReadAtOffset(uint64_t offset, unsigned char* buffer, size_t n)
{
    if (!m_Stream.is_open() || n == 0)
        return 0;
    // An earlier read that hit the end leaves eofbit and failbit set, which would make seekg fail.
    m_Stream.clear();
    m_Stream.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
    if (!m_Stream)
    {
        m_Stream.clear();
        return 0;
    }
    m_Stream.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(n));
    // This can be fewer than n bytes near the end of the file; the count actually read is what is
    // returned.
    size_t got = static_cast<size_t>(m_Stream.gcount());
    // Leaves the stream usable for the next call.
    m_Stream.clear();
    return got;
}

// offset is an absolute file offset in bytes, not an offset into the data chunk; invalid arguments
// or a closed stream give 0.
int WavParser::readDataInCurrentFormat(unsigned char* buffer, int length, int offset)
{
    if (!m_Stream.is_open() || !buffer || length <= 0 || offset < 0)
        return 0;
    return static_cast<int>(
        ReadAtOffset(static_cast<uint64_t>(offset), buffer, static_cast<size_t>(length)));
}

uint64_t WavParser::FramesIn(int ms) const
{
    if (ms <= 0 || m_FileInfo.SampleRate <= 0)
        return 0;
    // Truncates: at 8000 Hz one frame lasts 0.125 ms, so 10 ms give 80 frames.
    return static_cast<uint64_t>(ms / (1000.0 / m_FileInfo.SampleRate));
}

uint64_t WavParser::FrameOffset(int ms) const
{
    // One frame holds one sample of every channel, derived from the width rather than BlockAlign:
    // 16-bit stereo gives 4 bytes, so 10 ms at 8000 Hz lie 320 bytes after BeginData.
    uint64_t frame = static_cast<uint64_t>(m_FileInfo.ChannelCount) * BytesPerSample(m_FileInfo);
    return m_FileInfo.BeginData + frame * FramesIn(ms);
}

uint64_t WavParser::DataEnd() const
{
    // Summed in 64 bits so that the end cannot wrap.
    return static_cast<uint64_t>(m_FileInfo.BeginData) + m_FileInfo.DataLength;
}
