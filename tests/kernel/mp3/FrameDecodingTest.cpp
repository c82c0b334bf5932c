// Frame decoding: sample reduction, feeding listed frames (the last frame, short reads),
// frames rebuilt without their bit reservoir, and corrupt main data.
#include "kernel/mp3/Mp3Controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <numeric>
#include <random>
#include <sstream>

#include "base/StringConversions.h"
#include "decoderstate/Mpg123Decoder.h"
#include "kernel/mp3/CMP3Info.h"
#include "support/TestSupport.h"
#include "support/Mp3Bytes.h"

namespace
{
using testsupport::FixturePath;

struct DecoderDeleter
{
    void operator()(Mpg123Decoder* d) const { Mp3Controller::RemoveMP3Decoder(d); }
};
typedef std::unique_ptr<Mpg123Decoder, DecoderDeleter> DecoderPtr;

// Bytes of one MPEG-1 frame's decoded output, every channel, in full and reduced.
constexpr size_t kFrameBytes = decoderstate::kLevelChannels * 1152;
constexpr size_t kReducedFrameBytes = kFrameBytes / 4;

std::list<int> Range(int first, int count)
{
    std::list<int> frames(static_cast<size_t>(count));
    std::iota(frames.begin(), frames.end(), first);
    return frames;
}

// ---- CreateSamples ----------------------------------------------------------------------

struct StretchCase
{
    int size;
    int count;
    std::vector<int> stretchEnds;  // exclusive end of each expected stretch
};

class CreateSamplesStretches : public ::testing::TestWithParam<StretchCase> {};

// Every expected stretch holds its own constant level, so a boundary off by one byte shows
// as a sample that mixes two levels.
TEST_P(CreateSamplesStretches, SplitsAtTheMultiplesOfSizeOverCount)
{
    const StretchCase& c = GetParam();
    std::vector<unsigned char> pcm(static_cast<size_t>(c.size));
    int from = 0;
    for (size_t s = 0; s < c.stretchEnds.size(); ++s)
    {
        std::fill(pcm.begin() + from, pcm.begin() + c.stretchEnds[s], static_cast<unsigned char>(10 + 20 * s));
        from = c.stretchEnds[s];
    }
    std::list<GraphSample> samples = {GraphSample{1, 2, 3, 4, 5}};
    ASSERT_TRUE(Mp3Controller::CreateSamples(pcm.data(), c.size, samples, c.count, 1));
    ASSERT_EQ(samples.size(), c.stretchEnds.size());
    size_t s = 0;
    for (const GraphSample& g : samples)
    {
        const uint8_t level = static_cast<uint8_t>(10 + 20 * s++);
        EXPECT_EQ(g, (GraphSample{level, level, 0, 0, 0})) << "stretch " << s - 1;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, CreateSamplesStretches,
    ::testing::Values(StretchCase{1152, 4, {288, 576, 864, 1152}},
                      StretchCase{10, 4, {3, 5, 8, 10}},       // step 2.5
                      StretchCase{3, 5, {1, 2, 3}},            // fewer bytes than samples
                      StretchCase{288 * 3, 3, {288, 576, 864}},
                      StretchCase{7, 7, {1, 2, 3, 4, 5, 6, 7}},
                      StretchCase{1000, 3, {334, 667, 1000}}));  // step 333.33

TEST(CreateSamples, MinAndMaxOfEachStretchAndNothingForNoBytes)
{
    unsigned char pcm[8] = {128, 20, 200, 128, 127, 129, 128, 255};
    std::list<GraphSample> samples;
    ASSERT_TRUE(Mp3Controller::CreateSamples(pcm, 8, samples, 2, 1));
    EXPECT_EQ(samples.front(), (GraphSample{20, 200, 0, 0, 0}));
    EXPECT_EQ(samples.back(), (GraphSample{127, 255, 0, 0, 0}));
    EXPECT_FALSE(Mp3Controller::CreateSamples(pcm, 0, samples, 2, 1));
    EXPECT_EQ(samples.size(), 2u);  // untouched
}

// Two channels interleaved: the stretches are whole sample frames, each the lowest and highest
// level of both channels; a mono signal given in both channels yields what it yields alone.
TEST(CreateSamples, StereoStretchesAreWholeFramesOfBothChannels)
{
    struct Case
    {
        std::vector<unsigned char> pcm;
        int count;
        std::vector<GraphSample> expected;
    };
    const Case cases[] = {
        // opposite phase: left 160, right 96
        {{160, 96, 160, 96, 128, 128, 128, 128}, 2, {{96, 160, 0, 0, 0}, {128, 128, 0, 0, 0}}},
        // one channel: the left one silent
        {{128, 90, 128, 170, 128, 128}, 3, {{90, 128, 0, 0, 0}, {128, 170, 0, 0, 0}, {128, 128, 0, 0, 0}}},
        // 5 frames over 2 stretches (2.5 frames each): frames 0-2 and 3-4, never a split pair
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 2, {{1, 6, 0, 0, 0}, {7, 10, 0, 0, 0}}},
        // a byte after the last whole frame is no sample
        {{100, 110, 200}, 2, {{100, 110, 0, 0, 0}}},
    };
    for (const Case& c : cases)
    {
        std::vector<unsigned char> pcm = c.pcm;
        std::list<GraphSample> samples;
        ASSERT_TRUE(Mp3Controller::CreateSamples(pcm.data(), int(pcm.size()), samples, c.count, 2));
        EXPECT_EQ(std::vector<GraphSample>(samples.begin(), samples.end()), c.expected) << int(c.pcm[0]);
    }
    unsigned char one = 128;
    std::list<GraphSample> samples;
    EXPECT_FALSE(Mp3Controller::CreateSamples(&one, 1, samples, 1, 2));

    std::vector<unsigned char> mono(1000);
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = static_cast<unsigned char>((i * 37) % 251);
    std::vector<unsigned char> twice;
    for (unsigned char v : mono)
        twice.insert(twice.end(), {v, v});
    for (int count : {1, 3, 7, 288, 1000})
    {
        std::list<GraphSample> alone;
        std::list<GraphSample> doubled;
        ASSERT_TRUE(Mp3Controller::CreateSamples(mono.data(), int(mono.size()), alone, count, 1));
        ASSERT_TRUE(Mp3Controller::CreateSamples(twice.data(), int(twice.size()), doubled, count, 2));
        EXPECT_EQ(alone, doubled) << count;
    }
}

// ---- Decoding listed frames of a real file ---------------------------------------------

class FrameDecoding : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_path = FixturePath("dec-right-silence-both.mp3");
        ASSERT_TRUE(m_info.Open(UTF82WSTR(m_path), 0, true, nullptr));
        ASSERT_GT(m_info.GetFramesCount(), 400);
        m_decoder.reset(Mp3Controller::CreateMP3Decoder(1));
        ASSERT_TRUE(m_decoder && m_decoder->Handle);
        m_stream.open(m_path, std::ios::binary);
        ASSERT_TRUE(m_stream.is_open());
    }

    std::vector<unsigned char> Decode(const std::list<int>& frames, bool contiguous,
                                      std::istream* stream = nullptr)
    {
        std::vector<unsigned char> out(5000 * std::max<size_t>(frames.size(), 1));
        const int n = Mp3Controller::DecodeFrames(out.data(), static_cast<int>(out.size()), frames,
                                                  contiguous, m_info, stream ? *stream : m_stream,
                                                  m_decoder.get());
        out.resize(static_cast<size_t>(n));
        return out;
    }

    std::string m_path;
    CMP3Info m_info;
    DecoderPtr m_decoder;
    std::ifstream m_stream;
};

TEST_F(FrameDecoding, EachFrameGivesItsSamplesAndTheLastFrameNone)
{
    const int n = m_info.GetFramesCount();
    EXPECT_EQ(Decode(Range(100, 20), true).size(), 20u * kFrameBytes);
    m_decoder->SetOptimizationState(m_decoder->Handle, 1);
    EXPECT_EQ(Decode(Range(100, 20), true).size(), 20u * kReducedFrameBytes);
    // The last frame of the table has no length: five listed, four decoded.
    EXPECT_EQ(Decode(Range(n - 5, 5), true).size(), 4u * kReducedFrameBytes);
    // Only the last frame, or only frames past the table: nothing to feed.
    EXPECT_TRUE(Decode(Range(n - 1, 1), true).empty());
    EXPECT_TRUE(Decode(Range(n + 3, 4), true).empty());
    // Unusable arguments.
    std::vector<unsigned char> out(5000);
    EXPECT_EQ(Mp3Controller::DecodeFrames(out.data(), 0, Range(1, 1), true, m_info, m_stream, m_decoder.get()), 0);
    EXPECT_EQ(Mp3Controller::DecodeFrames(nullptr, 5000, Range(1, 1), true, m_info, m_stream, m_decoder.get()), 0);
    EXPECT_EQ(Mp3Controller::DecodeFrames(out.data(), 5000, Range(1, 1), true, m_info, m_stream, nullptr), 0);
    Mpg123Decoder noHandle = *m_decoder;
    noHandle.Handle = nullptr;
    EXPECT_EQ(Mp3Controller::DecodeFrames(out.data(), 5000, Range(1, 1), true, m_info, m_stream, &noHandle), 0);
}

// The file shrank after it was scanned: only the bytes that are still there are fed, and the
// stream stays usable.
TEST_F(FrameDecoding, AShortReadFeedsOnlyTheBytesRead)
{
    const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(m_path);
    const int cut = m_info.GetFramePointer(203) + 100;
    std::istringstream shrunk(std::string(bytes.begin(), bytes.begin() + cut));

    std::list<FrameFileInfo> frames;
    Mp3Controller::GetFramesOffsets(frames, Range(200, 10), m_info);
    ASSERT_EQ(frames.size(), 10u);
    EXPECT_EQ(frames.front().Offset, m_info.GetFramePointer(200));
    EXPECT_EQ(frames.front().Length, m_info.GetFramePointer(201) - m_info.GetFramePointer(200));
    unsigned char* buffer = nullptr;
    int size = 0;
    ASSERT_TRUE(Mp3Controller::FillInputBuffer(frames, &buffer, size, true, shrunk, m_info));
    EXPECT_EQ(size, cut - m_info.GetFramePointer(200));
    EXPECT_TRUE(std::equal(buffer, buffer + size, bytes.begin() + m_info.GetFramePointer(200)));
    delete[] buffer;
    EXPECT_TRUE(shrunk.good());

    // Decoding the same list gives the three whole frames, not ten frames of stale memory.
    const std::vector<unsigned char> pcm = Decode(Range(200, 10), true, &shrunk);
    EXPECT_LE(pcm.size(), 4u * kFrameBytes);
    EXPECT_GE(pcm.size(), 3u * kFrameBytes);
}

// Frames rebuilt without the bit reservoir decode on their own. A frame whose main data fits
// its own payload is rebuilt exactly: where it and the frame before are such frames, the
// samples equal those of the frames decoded in sequence. (A frame whose main data outgrows
// its payload is replaced by its neighbour.)
TEST_F(FrameDecoding, ReservoirFreeFramesDecodeLikeTheStreamWhereTheirMainDataFits)
{
    std::vector<uint8_t> bytes = testsupport::ReadFileBytes(m_path);
    std::vector<char> raw(bytes.begin(), bytes.end());
    auto fits = [&](int k) {
        const int e = m_info.GetFramePointer(k);
        const int d = m_info.GetFramePointer(k + 1);
        const int a = Mp3Controller::GetBitReservoirOffset(e, raw.data(), int(raw.size()), 0, m_info);
        const int b = Mp3Controller::GetBitReservoirOffset(d, raw.data(), int(raw.size()), 0, m_info);
        const int s = Mp3Controller::GetHeaderInfoSize(e, m_info, raw.data(), int(raw.size()), 0);
        return a + (d - s - e) - b <= d - s - e;
    };
    // Enough frames that several of them carry main data that fits in the frame itself.
    const int kSpan = 160;
    const std::vector<unsigned char> contiguous = Decode(Range(20, kSpan), true);
    ASSERT_EQ(contiguous.size(), size_t(kSpan) * kFrameBytes);
    const std::vector<unsigned char> rebuilt = Decode(Range(20, kSpan), false);
    ASSERT_EQ(rebuilt.size(), size_t(kSpan) * kFrameBytes);
    int compared = 0;
    for (int f = 2; f < kSpan; ++f)
    {
        if (!fits(20 + f) || !fits(20 + f - 1))
            continue;
        ++compared;
        EXPECT_TRUE(std::equal(contiguous.begin() + f * kFrameBytes, contiguous.begin() + (f + 1) * kFrameBytes,
                               rebuilt.begin() + f * kFrameBytes)) << "frame " << 20 + f;
    }
    EXPECT_GE(compared, 5);

    std::list<int> everyOther;
    for (int f = 20; f < 60; f += 2)
        everyOther.push_back(f);
    const std::vector<unsigned char> sparse = Decode(everyOther, false);
    EXPECT_EQ(sparse.size(), 20u * kFrameBytes);
}

// ---- The reservoir-free form on hand-made frames ---------------------------------------

// MPEG-1 stereo frames without CRC: 36 bytes of header and side information. Frames 1 and 2
// are 208 bytes (64 kbit/s), frame 3 is 1044 (320 kbit/s), frame 4 closes the table.
class NullReservoirFrame : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mp3bytes::Frame small;
        small.BitRateIndex = 5;
        small.Mode = 0;
        mp3bytes::Frame large = small;
        large.BitRateIndex = 14;
        m_stream.Add(small);
        m_stream.Add(small);
        m_stream.Add(small);
        m_stream.Add(large);
        m_stream.Add(small);
        m_stream.Add(small);
        std::vector<uint8_t>& b = m_stream.Bytes();
        // Payload bytes carry their file offset's low byte, headers stay as made.
        for (size_t f = 0; f < m_stream.Frames().size(); ++f)
        {
            const size_t begin = size_t(m_stream.Frames()[f]) + 36;
            const size_t end = f + 1 < m_stream.Frames().size() ? size_t(m_stream.Frames()[f + 1]) : b.size();
            for (size_t i = begin; i < end; ++i)
                b[i] = static_cast<uint8_t>(i * 7 + 3);
        }
        m_info.m_nVersion = 3;
        m_info.m_nChannelMode = 0;
        m_info.m_FrameOffsets = m_stream.Frames();
    }
    void SetMainDataBegin(int frame, int value)
    {
        std::vector<uint8_t>& b = m_stream.Bytes();
        const size_t at = size_t(m_stream.Frames()[size_t(frame)]) + 4;
        b[at] = static_cast<uint8_t>(value >> 1);
        b[at + 1] = static_cast<uint8_t>((b[at + 1] & 0x7F) | ((value & 1) << 7));
    }
    int Off(int n) const { return m_stream.Frames()[size_t(n)]; }
    FrameFileInfo Frame(int n) const { return FrameFileInfo{n, Off(n), Off(n + 1) - Off(n)}; }
    int Rebuild(int n, std::vector<char>& out)
    {
        out.assign(6000, 'x');
        std::vector<char> raw(m_stream.Bytes().begin(), m_stream.Bytes().end());
        return Mp3Controller::GetNullReservoirFrame(Frame(n), out.data(), static_cast<int>(out.size()),
                                                    raw.data(), static_cast<int>(raw.size()), 0, m_info);
    }

    mp3bytes::Stream m_stream;
    CMP3Info m_info;
};

TEST_F(NullReservoirFrame, AFrameWithoutReservoirIsCopiedUnchanged)
{
    std::vector<char> out;
    ASSERT_EQ(Rebuild(1, out), 208);
    EXPECT_TRUE(std::equal(m_stream.Bytes().begin() + Off(1), m_stream.Bytes().begin() + Off(2),
                           reinterpret_cast<const uint8_t*>(out.data())));
    std::vector<char> raw(m_stream.Bytes().begin(), m_stream.Bytes().end());
    EXPECT_EQ(Mp3Controller::GetBitReservoirOffset(Off(1), raw.data(), int(raw.size()), 0, m_info), 0);
    EXPECT_EQ(Mp3Controller::GetHeaderInfoSize(Off(1), m_info, raw.data(), int(raw.size()), 0), 36);
}

// Frame 3's main data starts 50 bytes before the end of frame 1's payload (172 + 50 back)
// and ends 300 bytes before frame 4's header.
TEST_F(NullReservoirFrame, MainDataReachingBackOverTwoFramesIsGatheredInOrder)
{
    SetMainDataBegin(3, 172 + 50);
    SetMainDataBegin(4, 300);
    std::vector<char> out;
    ASSERT_EQ(Rebuild(3, out), 1044);
    const std::vector<uint8_t>& b = m_stream.Bytes();
    std::vector<uint8_t> expected;
    expected.reserve(1044);
    expected.assign(b.begin() + Off(3), b.begin() + Off(3) + 36);
    expected[4] = 0;
    expected[5] &= 0x7F;
    expected.insert(expected.end(), b.begin() + Off(2) - 50, b.begin() + Off(2));           // frame 1's tail
    expected.insert(expected.end(), b.begin() + Off(2) + 36, b.begin() + Off(3));           // frame 2's payload
    expected.insert(expected.end(), b.begin() + Off(3) + 36, b.begin() + Off(4) - 300);     // frame 3's start
    expected.resize(1044, 0);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), reinterpret_cast<const uint8_t*>(out.data())));
    std::vector<char> rebuilt(out.begin(), out.begin() + 1044);
    EXPECT_EQ(Mp3Controller::GetBitReservoirOffset(0, rebuilt.data(), 1044, 0, m_info), 0);

    // Reaching before the first frame, or a span that misses the bytes: no frame.
    SetMainDataBegin(0, 100);
    SetMainDataBegin(1, 100);
    EXPECT_EQ(Rebuild(0, out), -1);
    std::vector<char> raw(b.begin(), b.begin() + Off(3) + 10);
    EXPECT_EQ(Mp3Controller::GetNullReservoirFrame(Frame(3), out.data(), 6000, raw.data(),
                                                   int(raw.size()), 0, m_info), -1);
    EXPECT_EQ(Mp3Controller::GetNullReservoirFrame(Frame(3), out.data(), 1000, raw.data(),
                                                   int(raw.size()), 0, m_info), -1);
}

TEST(RawSpan, StartsAtZeroNearTheStartAndCopiesOnlyWhatLiesInside)
{
    std::string file(30000, '\0');
    for (size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<char>(i % 251);
    std::istringstream in(file);
    std::list<FrameFileInfo> frames = {FrameFileInfo{0, 4000, 400}, FrameFileInfo{1, 4400, 400}};
    char* raw = nullptr;
    int size = 0;
    int pos = -1;
    ASSERT_TRUE(Mp3Controller::ReadRawData(frames, &raw, size, pos, in));
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(size, 4800 + 10000);
    frames = {FrameFileInfo{5, 15000, 400}, FrameFileInfo{6, 25000, 400}};
    ASSERT_TRUE(Mp3Controller::ReadRawData(frames, &raw, size, pos, in));
    EXPECT_EQ(pos, 5000);
    EXPECT_EQ(size, 25000);  // the file ends first
    EXPECT_TRUE(in.good());
    char got[4];
    EXPECT_TRUE(Mp3Controller::ReadDataFromRawData(29996, got, 4, raw, size, pos));
    EXPECT_EQ(got[3], file[29999]);
    EXPECT_FALSE(Mp3Controller::ReadDataFromRawData(29997, got, 4, raw, size, pos));
    EXPECT_FALSE(Mp3Controller::ReadDataFromRawData(4999, got, 4, raw, size, pos));
    delete[] raw;
}
}  // namespace
