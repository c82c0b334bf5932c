// WAV controller: levels of every channel (predecoded data, draw data, extremes). A frame's
// level is the range of its channels' levels together: the loudest channel shows, so a sound
// in any channel counts as sound, and the extremes give the headroom of every channel.
#include "kernel/wav/WavParser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "kernel/wav/WavFormat.h"

using wavformat::BytesPerSample;
using wavformat::IsFloat;
using wavformat::kMaxChunkBytes;

namespace
{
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

    /// One frame at `position`: the lowest and highest level of its channels.
    void Add(uint64_t position, uint8_t low, uint8_t high)
    {
        if (!m_bStarted)
        {
            m_bStarted = true;
            m_nMin = low;
            m_nMax = high;
            return;
        }
        if (position >= m_nNext)
        {
            m_Out.push_back(GraphSample{m_nMin, m_nMax, 0, 0, 0});
            ++m_nBucket;
            m_nNext = Boundary();
            m_nMin = low;
            m_nMax = high;
        }
        else
        {
            m_nMin = std::min(m_nMin, low);
            m_nMax = std::max(m_nMax, high);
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

// The level of the sample at `sample` (its first byte).
uint8_t SampleLevel(const unsigned char* sample, int bytes, bool isFloat)
{
    if (isFloat)
    {
        float v;
        std::memcpy(&v, sample, 4);
        return WavParser::FloatLevel(v);
    }
    if (bytes == 1)
        return sample[0];
    return static_cast<uint8_t>(sample[bytes - 1] ^ 0x80);
}

// Walks the frames of one block of bytes that starts at `base` bytes into the range. A frame
// is placed at its first channel's level position (the first byte of a float or 8-bit
// sample, the most significant byte of a wider one) and counts when that position lies in
// the data; its channels' levels are those of the samples that lie wholly in the data.
void AddLevels(const unsigned char* data, size_t length, uint64_t base, int bytes, int channels,
               bool isFloat, LevelBuckets& buckets)
{
    const size_t width = static_cast<size_t>(isFloat ? 4 : bytes);
    const size_t stride = static_cast<size_t>(bytes) * static_cast<size_t>(channels);
    const size_t first = isFloat ? 0 : static_cast<size_t>(bytes - 1);
    for (size_t frame = 0; frame + first < length && (!isFloat || frame + 4 <= length); frame += stride)
    {
        uint8_t low = SampleLevel(data + frame, bytes, isFloat);
        uint8_t high = low;
        for (size_t c = 1, at = frame + static_cast<size_t>(bytes);
             c < static_cast<size_t>(channels) && at + width <= length; ++c, at += static_cast<size_t>(bytes))
        {
            const uint8_t level = SampleLevel(data + at, bytes, isFloat);
            low = std::min(low, level);
            high = std::max(high, level);
        }
        buckets.Add(base + frame + first, low, high);
    }
}
}  // namespace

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
        AddLevels(buffer.data(), got, done, bytes, m_FileInfo.ChannelCount, isFloat, buckets);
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
    AddLevels(data, static_cast<size_t>(length), 0, bytes, m_FileInfo.ChannelCount,
              IsFloat(m_FileInfo), buckets);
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
