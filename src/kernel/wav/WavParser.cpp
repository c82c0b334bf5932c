// WAV controller: RIFF header reading, levels of the first channel, and range conversion.
#include "kernel/wav/WavParser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/FilePaths.h"

namespace
{
// Reads stay bounded whatever the channel count: at most this many bytes per chunk.
const size_t kMaxChunkBytes = 4u << 20;
// Frames per chunk of a range copy (as many as fit in kMaxChunkBytes).
const uint64_t kCopyChunkFrames = 100000;

// The tail of the KSDATAFORMAT_SUBTYPE GUIDs: the first two bytes hold the format code.
const unsigned char kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                          0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

const uint16_t kFormatPcm = 1;
const uint16_t kFormatFloat = 3;
const uint16_t kFormatExtensible = 0xFFFE;

uint16_t LE16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t LE32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool IsFloat(const FileInfoStruct& info)
{
    return info.WaveType == kFormatFloat || info.WaveType == kFormatExtensible;
}

int BytesPerSample(const FileInfoStruct& info) { return info.BitsPerSample / 8; }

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
        pos += 8 + static_cast<uint64_t>(size) + (size & 1u);
    }

    const size_t kBlock = 64 * 1024;
    std::vector<unsigned char> buffer(kBlock + 8);
    uint64_t offset = first;
    while (offset + 8 <= fileSize)
    {
        size_t got = read(offset, buffer.data(), buffer.size());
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
        if (got < buffer.size())
            return false;
        offset += got - 7;
    }
    return false;
}

// The running bucket boundaries of the level walk: a position p closes bucket k when
// p >= k x step, with step = data length / points.
class LevelBuckets
{
public:
    LevelBuckets(uint64_t length, int points, GraphSampleVector& out)
        : m_dStep(static_cast<double>(length) / points), m_nPoints(static_cast<size_t>(points)),
          m_Out(out)
    {
        m_nNext = Boundary();
    }

    void Add(uint64_t position, uint8_t level)
    {
        if (!m_bStarted)
        {
            m_bStarted = true;
            m_nMin = m_nMax = level;
            return;
        }
        if (position >= m_nNext)
        {
            m_Out.push_back(GraphSample{m_nMin, m_nMax, 0, 0, 0});
            ++m_nBucket;
            m_nNext = Boundary();
            m_nMin = m_nMax = level;
        }
        else
        {
            m_nMin = std::min(m_nMin, level);
            m_nMax = std::max(m_nMax, level);
        }
    }

    void Finish()
    {
        if (m_bStarted && m_Out.size() < m_nPoints)
            m_Out.push_back(GraphSample{m_nMin, m_nMax, 0, 0, 0});
    }

private:
    // The first whole position at or beyond bucket x step.
    uint64_t Boundary() const
    {
        double b = std::ceil(static_cast<double>(m_nBucket) * m_dStep);
        if (!(b < 1.8e19))
            return std::numeric_limits<uint64_t>::max();
        return static_cast<uint64_t>(b);
    }

    double m_dStep;
    size_t m_nPoints;
    GraphSampleVector& m_Out;
    uint64_t m_nBucket = 1;
    uint64_t m_nNext = 0;
    bool m_bStarted = false;
    uint8_t m_nMin = 128;
    uint8_t m_nMax = 128;
};

// Walks the first-channel sample positions of one block of bytes that starts at `base`
// bytes into the range.
void AddLevels(const unsigned char* data, size_t length, uint64_t base, int bytes, size_t stride,
               bool isFloat, LevelBuckets& buckets)
{
    if (isFloat)
    {
        for (size_t p = 0; p + 4 <= length; p += stride)
        {
            float v;
            std::memcpy(&v, data + p, 4);
            buckets.Add(base + p, WavParser::FloatLevel(v));
        }
    }
    else if (bytes == 1)
    {
        for (size_t p = 0; p < length; p += stride)
            buckets.Add(base + p, data[p]);
    }
    else
    {
        for (size_t p = static_cast<size_t>(bytes - 1); p < length; p += stride)
            buckets.Add(base + p, static_cast<uint8_t>(data[p] ^ 0x80));
    }
}

int32_t FloatToInt32(float value)
{
    double v = static_cast<double>(value) * 2147483648.0;
    if (!(v == v))
        return 0;
    if (v >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}
}  // namespace

WavParser::WavParser() : m_nMin(-1), m_nMax(-1) { m_FileInfo.FileType = FileTypeWAV; }

WavParser::~WavParser() { CloseFile(); }

uint8_t WavParser::FloatLevel(float value)
{
    if (!(value == value))
        return 128;
    double level = std::floor(static_cast<double>(value) * 128.0) + 128.0;
    if (level < 0.0)
        return 0;
    if (level > 255.0)
        return 255;
    return static_cast<uint8_t>(level);
}

bool WavParser::ParseHeader(const ReadAt& read, uint64_t fileSize, FileInfoStruct& info)
{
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
        if (fmtSize < 40 || read(44, guid, sizeof(guid)) != sizeof(guid) ||
            std::memcmp(guid + 2, kSubFormatTail, sizeof(kSubFormatTail)) != 0)
            return false;
        code = LE16(guid);
    }
    if (code != kFormatPcm && code != kFormatFloat)
        return false;
    if (code == kFormatFloat && bits != 32)
        return false;

    uint64_t dataHeader = 0;
    if (!FindDataChunk(read, 20 + static_cast<uint64_t>(fmtSize), (fmtSize & 1u) != 0, fileSize,
                       dataHeader))
        return false;
    unsigned char sizeField[4];
    if (read(dataHeader + 4, sizeField, 4) != 4)
        return false;
    uint64_t begin = dataHeader + 8;
    uint64_t dataLength = std::min<uint64_t>(LE32(sizeField), fileSize - begin);

    info.WaveType = code;
    info.ChannelCount = channels;
    info.SampleRate = static_cast<int32_t>(std::min<uint32_t>(rate, 0x7FFFFFFF));
    info.AvgBytesPerSec = byteRate;
    info.BlockAlign = LE16(h + 32);
    info.BitsPerSample = static_cast<uint16_t>(bits);
    info.FmtBlockSize = fmtSize;
    info.BeginData = static_cast<uint32_t>(begin);
    info.DataLength = static_cast<uint32_t>(dataLength);
    info.Length = static_cast<uint32_t>(static_cast<double>(dataLength) / (byteRate / 1000.0));
    return true;
}

bool WavParser::OpenFile(const std::wstring& path, bool /*predecode*/, IProgress* progress)
{
    if (progress)
        progress->SetPos(progress->GetPos() + 100, true);
    CloseFile();
    m_PredecodedData.clear();
    m_nMin = m_nMax = -1;

    int64_t size = FileSizeOf(path);
    if (size < 0 || static_cast<uint64_t>(size) >= kMaxFileSize)
        return false;
    m_Stream.clear();
    m_Stream.open(ToPath(path).string(), std::ios::in | std::ios::binary);
    if (!m_Stream.is_open())
        return false;

    bool temp = m_FileInfo.IsTemp;
    m_FileInfo = FileInfoStruct();
    m_FileInfo.IsTemp = temp;
    m_FileInfo.FileType = FileTypeWAV;
    m_FileInfo.FilePath = path;
    m_FileInfo.FileName = FromPath(ToPath(path).filename());
    m_FileInfo.FileSize = static_cast<int32_t>(size);

    ReadAt read = [this](uint64_t offset, unsigned char* buffer, size_t n) {
        return ReadAtOffset(offset, buffer, n);
    };
    if (!ParseHeader(read, static_cast<uint64_t>(size), m_FileInfo))
        return false;
    return CreatePredecodedData();
}

void WavParser::CloseFile()
{
    if (m_Stream.is_open())
        m_Stream.close();
    m_Stream.clear();
}

size_t WavParser::ReadAtOffset(uint64_t offset, unsigned char* buffer, size_t n)
{
    if (!m_Stream.is_open() || n == 0)
        return 0;
    m_Stream.clear();
    m_Stream.seekg(static_cast<std::streamoff>(offset), std::ios::beg);
    if (!m_Stream)
    {
        m_Stream.clear();
        return 0;
    }
    m_Stream.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(n));
    size_t got = static_cast<size_t>(m_Stream.gcount());
    m_Stream.clear();
    return got;
}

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
    return static_cast<uint64_t>(ms / (1000.0 / m_FileInfo.SampleRate));
}

uint64_t WavParser::FrameOffset(int ms) const
{
    uint64_t frame = static_cast<uint64_t>(m_FileInfo.ChannelCount) * BytesPerSample(m_FileInfo);
    return m_FileInfo.BeginData + frame * FramesIn(ms);
}

uint64_t WavParser::DataEnd() const
{
    return static_cast<uint64_t>(m_FileInfo.BeginData) + m_FileInfo.DataLength;
}

bool WavParser::LevelsOfRange(uint64_t offset, uint64_t count, int points, GraphSampleVector& out)
{
    int bytes = BytesPerSample(m_FileInfo);
    if (count == 0 || bytes < 1 || bytes > 4 || m_FileInfo.ChannelCount == 0)
        return false;
    out.clear();
    if (points <= 0)
        return true;
    size_t stride = static_cast<size_t>(bytes) * m_FileInfo.ChannelCount;
    size_t chunk = std::max<size_t>(1, kMaxChunkBytes / stride) * stride;
    std::vector<unsigned char> buffer(static_cast<size_t>(std::min<uint64_t>(chunk, count)));
    LevelBuckets buckets(count, points, out);
    bool isFloat = IsFloat(m_FileInfo);
    uint64_t done = 0;
    while (done < count)
    {
        size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), count - done));
        size_t got = ReadAtOffset(offset + done, buffer.data(), n);
        AddLevels(buffer.data(), got, done, bytes, stride, isFloat, buckets);
        done += got;
        if (got < n)
            break;
    }
    buckets.Finish();
    return true;
}

bool WavParser::CreateSamples(const unsigned char* data, int length, GraphSampleList& out,
                              int points)
{
    int bytes = BytesPerSample(m_FileInfo);
    if (!data || length <= 0 || bytes < 1 || bytes > 4 || m_FileInfo.ChannelCount == 0)
        return false;
    out.clear();
    if (points <= 0)
        return true;
    GraphSampleVector samples;
    LevelBuckets buckets(static_cast<uint64_t>(length), points, samples);
    AddLevels(data, static_cast<size_t>(length), 0, bytes,
              static_cast<size_t>(bytes) * m_FileInfo.ChannelCount, IsFloat(m_FileInfo), buckets);
    buckets.Finish();
    out.assign(samples.begin(), samples.end());
    return true;
}

bool WavParser::GetDrawData(int fromMs, int toMs, GraphSampleList& out, int columns,
                            double /*msPerColumn*/)
{
    out.clear();
    if (!m_Stream.is_open() || fromMs < 0)
        return false;
    uint64_t start = FrameOffset(fromMs);
    if (start > DataEnd())
        return false;
    uint64_t frame = static_cast<uint64_t>(m_FileInfo.ChannelCount) * BytesPerSample(m_FileInfo);
    uint64_t count = toMs > fromMs ? frame * FramesIn(toMs - fromMs) : 0;
    count = std::min(count, DataEnd() - start);
    if (count < 1)
        return false;
    GraphSampleVector samples;
    if (!LevelsOfRange(start, count, columns, samples))
        return false;
    out.assign(samples.begin(), samples.end());
    return true;
}

bool WavParser::CreatePredecodedData()
{
    m_PredecodedData.clear();
    int length = static_cast<int>(std::min<uint32_t>(m_FileInfo.Length, 0x7FFFFFFF));
    if (!m_Stream.is_open())
        return false;
    uint64_t frame = static_cast<uint64_t>(m_FileInfo.ChannelCount) * BytesPerSample(m_FileInfo);
    uint64_t start = m_FileInfo.BeginData;
    uint64_t count = std::min(frame * FramesIn(length), DataEnd() - start);
    if (count < 1)
        return false;
    return LevelsOfRange(start, count, length / 10, m_PredecodedData);
}

void WavParser::CalculateMinMax()
{
    if (!m_Stream.is_open() || static_cast<uint64_t>(m_FileInfo.FileSize) < m_FileInfo.BeginData)
        return;
    uint64_t frame = static_cast<uint64_t>(m_FileInfo.ChannelCount) * BytesPerSample(m_FileInfo);
    if (frame == 0)
        return;
    uint64_t count = (DataEnd() - m_FileInfo.BeginData) / frame * frame;
    GraphSampleVector one;
    if (count == 0 || !LevelsOfRange(m_FileInfo.BeginData, count, 1, one) || one.empty())
        return;
    m_nMin = one.front().Min;
    m_nMax = one.front().Max;
}

std::pair<int, int> WavParser::GetMinMax()
{
    if (m_nMin < 0 && m_nMax < 0)
        CalculateMinMax();
    return std::make_pair(m_nMin, m_nMax);
}

int WavParser::CalculateResBufferSize(int length, const FileInfoStruct& target) const
{
    if (length < 0 || target.SampleRate <= 0 || target.ChannelCount == 0 ||
        m_FileInfo.BitsPerSample == 0 || m_FileInfo.ChannelCount == 0 || m_FileInfo.SampleRate <= 0)
        return -1;
    double size = static_cast<double>(target.BitsPerSample) / m_FileInfo.BitsPerSample *
                  (static_cast<double>(target.ChannelCount) / m_FileInfo.ChannelCount *
                   (length * (static_cast<double>(target.SampleRate) / m_FileInfo.SampleRate)));
    size = std::ceil(size);
    if (size > 0x7FFFFFFF)
        return -1;
    return static_cast<int>(size);
}

bool WavParser::ConvertSample(const char* source, const FileInfoStruct& sourceInfo,
                              char* destination, const FileInfoStruct& targetInfo)
{
    if (!source || !destination)
        return false;
    int sb = BytesPerSample(sourceInfo);
    int tb = BytesPerSample(targetInfo);
    if (sb < 1 || sb > 4 || tb < 1 || tb > 4 || sourceInfo.ChannelCount == 0 ||
        targetInfo.ChannelCount == 0)
        return false;

    int sourceChannels = sourceInfo.ChannelCount;
    char floatFrame[8];
    if (IsFloat(sourceInfo))
    {
        // Float samples become 32-bit integers (x 2^31, truncated, saturated).
        if (sourceInfo.BitsPerSample != 32)
            return false;
        int channels = std::min(sourceChannels, 2);
        for (int c = 0; c < channels; ++c)
        {
            float v;
            std::memcpy(&v, source + 4 * c, 4);
            uint32_t u = static_cast<uint32_t>(FloatToInt32(v));
            for (int b = 0; b < 4; ++b)
                floatFrame[4 * c + b] = static_cast<char>((u >> (8 * b)) & 0xFF);
        }
        source = floatFrame;
        sourceChannels = channels;
        sb = 4;
    }

    int targetChannels = targetInfo.ChannelCount;
    std::memset(destination, 0, static_cast<size_t>(targetChannels) * tb);
    int copy = std::min(sb, tb);
    bool flip = (sb == 1) != (tb == 1);
    int converted = std::min(targetChannels, 2);
    for (int c = 0; c < converted; ++c)
    {
        int from = (c == 1 && sourceChannels >= 2) ? 1 : 0;
        const char* s = source + from * sb + (sb - copy);
        char* d = destination + c * tb + (tb - copy);
        std::memcpy(d, s, static_cast<size_t>(copy));
        if (flip)
            destination[c * tb + tb - 1] = static_cast<char>(destination[c * tb + tb - 1] ^ 0x80);
    }
    return true;
}

bool WavParser::ConvertFrames(const char* data, uint64_t firstFrame, uint64_t frames,
                              const FileInfoStruct& source, const FileInfoStruct& target,
                              Resampler& next, std::vector<char>& result)
{
    result.clear();
    if (source.SampleRate <= 0 || target.SampleRate <= 0)
        return false;
    size_t fs = static_cast<size_t>(source.ChannelCount) * BytesPerSample(source);
    size_t ft = static_cast<size_t>(target.ChannelCount) * BytesPerSample(target);
    uint64_t sr = static_cast<uint64_t>(source.SampleRate);
    uint64_t tr = static_cast<uint64_t>(target.SampleRate);
    uint64_t end = firstFrame + frames;
    if (next.Frame < end && next.Frame >= firstFrame)
        result.reserve(static_cast<size_t>(((end - next.Frame) * tr / sr + 1) * ft));
    while (next.Frame < end)
    {
        if (next.Frame < firstFrame)
            return false;
        size_t at = result.size();
        result.resize(at + ft);
        if (!ConvertSample(data + (next.Frame - firstFrame) * fs, source, &result[at], target))
            return false;
        next.Remainder += sr;
        next.Frame += next.Remainder / tr;
        next.Remainder %= tr;
    }
    return true;
}

bool WavParser::ConvertToFormat(const char* data, int length, const FileInfoStruct& target,
                                std::vector<char>& result, int& resultLength)
{
    resultLength = 0;
    result.clear();
    if (!data || length < 1)
        return false;
    if (CalculateResBufferSize(length, target) < 1)
        return false;
    int sb = BytesPerSample(m_FileInfo);
    int tb = BytesPerSample(target);
    if (sb < 1 || sb > 4 || tb < 1 || tb > 4)
        return false;
    uint64_t frames = static_cast<uint64_t>(length) / (static_cast<uint64_t>(sb) * m_FileInfo.ChannelCount);
    Resampler next;
    if (frames == 0 || !ConvertFrames(data, 0, frames, m_FileInfo, target, next, result))
        return false;
    resultLength = static_cast<int>(result.size());
    return resultLength > 0;
}

bool WavParser::SaveFilePart(int startMs, int lengthMs, std::ostream& out,
                             const FileInfoStruct& target, IProgress* progress)
{
    if (!m_Stream.is_open() || !out.good() || startMs < 0 || lengthMs < 0)
        return false;
    int sb = BytesPerSample(m_FileInfo);
    int tb = BytesPerSample(target);
    if (sb < 1 || sb > 4 || tb < 1 || tb > 4 || target.ChannelCount == 0 ||
        target.SampleRate <= 0 || m_FileInfo.ChannelCount == 0)
        return false;
    uint64_t frame = static_cast<uint64_t>(m_FileInfo.ChannelCount) * sb;
    uint64_t start = FrameOffset(startMs);
    if (start > DataEnd())
        return false;
    uint64_t count = std::min(frame * FramesIn(lengthMs), DataEnd() - start) / frame * frame;

    bool same = !IsFloat(m_FileInfo) && target.SampleRate == m_FileInfo.SampleRate &&
                target.ChannelCount == m_FileInfo.ChannelCount && tb == sb;
    uint64_t chunkFrames = std::min<uint64_t>(kCopyChunkFrames, std::max<uint64_t>(1, kMaxChunkBytes / frame));
    std::vector<unsigned char> buffer(static_cast<size_t>(std::min(chunkFrames * frame, std::max<uint64_t>(count, 1))));
    std::vector<char> converted;
    Resampler next;
    int base = progress ? progress->GetPos() : 0;
    base -= base % 100;
    uint64_t done = 0;
    while (done < count)
    {
        size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), count - done));
        size_t got = ReadAtOffset(start + done, buffer.data(), n);
        uint64_t frames = got / frame;
        if (frames == 0)
            break;
        if (same)
        {
            out.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(frames * frame));
        }
        else
        {
            if (!ConvertFrames(reinterpret_cast<const char*>(buffer.data()), done / frame, frames,
                               m_FileInfo, target, next, converted))
                break;
            out.write(converted.data(), static_cast<std::streamsize>(converted.size()));
        }
        if (!out)
            return false;
        done += frames * frame;
        if (progress)
            progress->SetPos(base + static_cast<int>(static_cast<uint64_t>(done) * 100 / count), true);
        if (got < n)
            break;
    }
    return done >= count;
}

bool WavParser::CreateWaveHeader(std::ostream& out, int dataSize)
{
    if (!m_Stream.is_open() || m_FileInfo.BeginData < 4 || !out.good())
        return false;
    std::vector<unsigned char> header(m_FileInfo.BeginData - 4);
    if (ReadAtOffset(0, header.data(), header.size()) != header.size())
        return false;
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    uint32_t size = static_cast<uint32_t>(dataSize);
    unsigned char le[4] = {static_cast<unsigned char>(size & 0xFF), static_cast<unsigned char>((size >> 8) & 0xFF),
                           static_cast<unsigned char>((size >> 16) & 0xFF), static_cast<unsigned char>(size >> 24)};
    out.write(reinterpret_cast<const char*>(le), 4);
    return out.good();
}
