// global_gain rewriting of single Layer III frames and of a frame stream.
#include "kernel/gain/MP3GainFrames.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <streambuf>

#include "base/IProgress.h"

using namespace mp3gain;

namespace
{
typedef std::vector<unsigned char> Bytes;

// One header kind to test: the three header bytes after the 0xFF sync byte, and the frame length
// in bytes that MakeFrame allocates and ProcessFrame is told.
struct FrameKind
{
    const char* name;
    unsigned char byte1;  // version, layer, protection
    unsigned char byte2;  // bit-rate and sample-rate index, padding
    unsigned char byte3;  // channel mode
    long size;
};

// Each reads the field straight from the header bytes: version bits 3-4 of byte1 equal 3 for
// MPEG-1, channel-mode bits 6-7 of byte3 equal 3 for mono, and a protection bit of 0 means a
// 16-bit CRC follows the header.
bool IsMpeg1(const FrameKind& k) { return ((k.byte1 >> 3) & 3) == 3; }
bool IsMono(const FrameKind& k) { return (k.byte3 >> 6) == 3; }
bool HasCrc(const FrameKind& k) { return (k.byte1 & 1) == 0; }

// Bit positions (from the frame's first bit) of every global_gain field of a frame.
std::vector<long> GainBits(const FrameKind& k)
{
    SideInfoLayout l = LayoutFor(IsMpeg1(k), IsMono(k));
    std::vector<long> bits;
    // Side information starts after the 4-byte header (32 bits), or after header plus CRC (48
    // bits); each block's global_gain starts 21 bits into its block.
    long side = HasCrc(k) ? 48 : 32;
    for (int b = 0; b < l.Blocks; ++b)
        bits.push_back(side + l.FirstBlockBit + b * l.BlockBits + 21);
    return bits;
}

// A field may straddle two bytes: bit 13 is read from byte 1 at offset 5 on into byte 2, so the
// byte after bit / 8 must exist.
int ReadField(const Bytes& f, long bit) { return Peek8Bits(&f[bit / 8], bit % 8); }
void WriteField(Bytes& f, long bit, int v) { Set8Bits(static_cast<unsigned short>(v), &f[bit / 8], bit % 8); }

Bytes MakeFrame(const FrameKind& k, std::mt19937& rng, const std::vector<int>& gains)
{
    // Random bytes fill the frame; only the sync byte, the three header bytes and the gain fields
    // are set, the gains cycling through the list, so a one-entry list gives every field the same
    // value.
    Bytes f(static_cast<size_t>(k.size));
    for (auto& b : f)
        b = static_cast<unsigned char>(rng());
    f[0] = 0xFF;
    f[1] = k.byte1;
    f[2] = k.byte2;
    f[3] = k.byte3;
    std::vector<long> bits = GainBits(k);
    for (size_t i = 0; i < bits.size(); ++i)
        WriteField(f, bits[i], gains[i % gains.size()]);
    if (HasCrc(k))
        CrcWriteHeader(LayoutFor(IsMpeg1(k), IsMono(k)).CrcRangeLength, f.data());
    return f;
}

// Recomputes the CRC byte by byte from the raw frame: header bytes 2-3, then bytes 6 to length -
// 1, leaving out the sync bytes 0-1 and the stored CRC in bytes 4-5.
int BitwiseCrc(const Bytes& f, int length)
{
    int crc = 0xFFFF;
    crc = CrcUpdate(f[2], crc);
    crc = CrcUpdate(f[3], crc);
    for (int i = 6; i < length; ++i)
        crc = CrcUpdate(f[static_cast<size_t>(i)], crc);
    return crc;
}

// Each name states the version, channel layout and CRC presence its header bytes select; IsMpeg1,
// IsMono and HasCrc must read the same from byte1 and byte3. The stream tests use entries 0 and 1.
const FrameKind kKinds[] = {
    {"Mpeg1Stereo", 0xFB, 0x90, 0x00, 417},       {"Mpeg1StereoCrc", 0xFA, 0x90, 0x00, 417},
    {"Mpeg1JointStereo", 0xFB, 0x92, 0x40, 418},  {"Mpeg1JointCrc", 0xFA, 0x92, 0x40, 418},
    {"Mpeg1Mono", 0xFB, 0x50, 0xC0, 208},         {"Mpeg1MonoCrc", 0xFA, 0x50, 0xC0, 208},
    {"Mpeg2Stereo", 0xF3, 0x80, 0x00, 208},       {"Mpeg2MonoCrc", 0xF2, 0x80, 0xC0, 208},
    {"Mpeg2Mono", 0xF3, 0x80, 0xC0, 208},         {"Mpeg2StereoCrc", 0xF2, 0x80, 0x00, 208},
    {"Mpeg25Stereo", 0xE3, 0x80, 0x00, 417},      {"Mpeg25MonoCrc", 0xE2, 0x88, 0xC0, 600},
};
}  // namespace

class FrameLayouts : public ::testing::TestWithParam<FrameKind> {};

// Every global_gain field moves by the steps; no other bit but the CRC changes, and the CRC is
// the bitwise CRC-16 over header bytes 2-3 and the side information.
TEST_P(FrameLayouts, ChangesOnlyGlobalGainAndCrc)
{
    const FrameKind& k = GetParam();
    // Seeded once, outside the step loop, so each step value gets a different but reproducible
    // frame.
    std::mt19937 rng(1234);
    for (int steps : {2, -3, 40})
    {
        // The values cover a middle value, 0 (which AdjustGlobalGain keeps at 0), a low one and
        // 240, which +40 steps clamps to 255; layouts with fewer blocks use only the first values.
        Bytes before = MakeFrame(k, rng, {100, 0, 17, 240});
        Bytes after = before;
        ASSERT_TRUE(ProcessFrame(after.data(), k.size, steps));
        std::vector<long> bits = GainBits(k);
        // One mask bit per global_gain bit, most significant bit first: bit j marks 0x80 >> (j %
        // 8) in byte j / 8, so j = 45 marks 0x04 in byte 5.
        Bytes mask(before.size(), 0);
        for (long b : bits)
            for (long j = b; j < b + 8; ++j)
                mask[static_cast<size_t>(j / 8)] |= static_cast<unsigned char>(0x80 >> (j % 8));
        if (HasCrc(k))
            mask[4] = mask[5] = 0xFF;
        for (size_t i = 0; i < before.size(); ++i)
            ASSERT_EQ(before[i] & ~mask[i], after[i] & ~mask[i]) << "byte " << i;
        for (long b : bits)
            EXPECT_EQ(ReadField(after, b), AdjustGlobalGain(ReadField(before, b), steps));
        if (HasCrc(k))
        {
            // The stored CRC must equal the one recomputed over the rewritten frame.
            int crc = BitwiseCrc(after, LayoutFor(IsMpeg1(k), IsMono(k)).CrcRangeLength);
            EXPECT_EQ(after[4], crc >> 8);
            EXPECT_EQ(after[5], crc & 0xFF);
        }
        else
        {
            EXPECT_EQ(before[4], after[4]);
            EXPECT_EQ(before[5], after[5]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, FrameLayouts, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<FrameKind>& i) { return std::string(i.param.name); });

TEST(MP3GainFrames, FieldCountsPerLayout)
{
    // MPEG-1 frames carry two granules and MPEG-2/2.5 frames one, each with one block per channel:
    // 2×2, 2×1, 1×2 and 1×1.
    EXPECT_EQ(LayoutFor(true, false).Blocks, 4);
    EXPECT_EQ(LayoutFor(true, true).Blocks, 2);
    EXPECT_EQ(LayoutFor(false, false).Blocks, 2);
    EXPECT_EQ(LayoutFor(false, true).Blocks, 1);
}

TEST(MP3GainFrames, CrcIsTheMpegCrc16)
{
    // CRC-16 with polynomial 0x8005, initial 0xFFFF, unreflected: check value of "123456789".
    int crc = 0xFFFF;
    for (char c : std::string("123456789"))
        crc = CrcUpdate(static_cast<unsigned char>(c), crc);
    EXPECT_EQ(crc, 0xAEE7);
}

class FieldAtBit : public ::testing::TestWithParam<unsigned long> {};

// Exactly the 8 field bits change, wherever the field starts within a byte.
TEST_P(FieldAtBit, KeepsNeighbouringBits)
{
    const unsigned long k = GetParam();
    // Each fill is written over with its inverse, so every field bit flips and any write outside
    // the field shows in the compared word.
    for (unsigned char fill : {0x00, 0xFF, 0xA5})
    {
        unsigned char p[2] = {fill, fill};
        unsigned short value = static_cast<unsigned short>(fill ^ 0xFF);
        Set8Bits(value, p, k);
        EXPECT_EQ(Peek8Bits(p, k), value);
        unsigned int word = (p[0] << 8) | p[1];
        unsigned int orig = (fill << 8) | fill;
        // Field bits in the 16-bit word of both bytes: for k = 3, 0xFF << 5 gives 0x1FE0, the last
        // five bits of p[0] and the first three of p[1].
        unsigned int fieldMask = (0xFFu << (8 - k)) & 0xFFFF;
        EXPECT_EQ(word & ~fieldMask & 0xFFFF, orig & ~fieldMask & 0xFFFF);
    }
}

INSTANTIATE_TEST_SUITE_P(Positions, FieldAtBit, ::testing::Range(0ul, 8ul));

struct RoundCase
{
    double gainDb;
    int steps;
};

class GainRounding : public ::testing::TestWithParam<RoundCase> {};

// The cases fit 1.5 dB per step, rounded to nearest with halves going up: 0.75 gives 0.5, rounded
// to 1; -0.75 gives -0.5, rounded to 0; -2.25 gives -1.5, rounded to -1; -40 gives -26.7, rounded
// to -27.
TEST_P(GainRounding, NearestStepHalvesUp) { EXPECT_EQ(StepsForGain(GetParam().gainDb), GetParam().steps); }

INSTANTIATE_TEST_SUITE_P(Values, GainRounding,
                         ::testing::Values(RoundCase{-40.0, -27}, RoundCase{-0.75, 0}, RoundCase{-0.76, -1},
                                           RoundCase{0.75, 1}, RoundCase{0.74, 0}, RoundCase{3.0, 2},
                                           RoundCase{-2.25, -1}, RoundCase{0.0, 0}));

struct ClampCase
{
    int value, steps, expected;
};

class GlobalGainClamp : public ::testing::TestWithParam<ClampCase> {};

TEST_P(GlobalGainClamp, ClampsAndKeepsZero)
{
    EXPECT_EQ(AdjustGlobalGain(GetParam().value, GetParam().steps), GetParam().expected);
}

// Results stay within 0-255: 250 + 10 and 246 + 9 stop at 255, 3 - 5 and 1 - 1 stop at 0, and a
// field already 0 stays 0 in either direction.
INSTANTIATE_TEST_SUITE_P(Values, GlobalGainClamp,
                         ::testing::Values(ClampCase{0, 5, 0}, ClampCase{0, -5, 0}, ClampCase{250, 10, 255},
                                           ClampCase{255, 1, 255}, ClampCase{3, -5, 0}, ClampCase{1, -1, 0},
                                           ClampCase{100, -2, 98}, ClampCase{245, 10, 255},
                                           ClampCase{246, 9, 255}, ClampCase{150, 2, 152}));

class UnusableFrames : public ::testing::TestWithParam<FrameKind> {};

// A damaged table entry is left as it is and nothing beyond its bytes is touched.
TEST_P(UnusableFrames, LeftUntouched)
{
    const FrameKind& k = GetParam();
    std::mt19937 rng(7);
    Bytes f(64);
    for (auto& b : f)
        b = static_cast<unsigned char>(rng());
    f[0] = 0xFF;
    f[1] = k.byte1;
    f[2] = k.byte2;
    f[3] = k.byte3;
    // The whole 64-byte buffer, header included, must come out equal to this copy.
    Bytes copy = f;
    EXPECT_FALSE(ProcessFrame(f.data(), k.size, 5));
    EXPECT_EQ(f, copy);
}

// Each case breaks one thing the header or size must satisfy; the Short cases pass a size too
// small for the side information of their layout, with and without CRC.
INSTANTIATE_TEST_SUITE_P(
    Kinds, UnusableFrames,
    ::testing::Values(FrameKind{"FreeFormat", 0xFB, 0x00, 0x00, 417}, FrameKind{"BitRate15", 0xFB, 0xF0, 0x00, 417},
                      FrameKind{"SampleRate3", 0xFB, 0x9C, 0x00, 417}, FrameKind{"LayerII", 0xFD, 0x90, 0x00, 417},
                      FrameKind{"ReservedVersion", 0xEB, 0x90, 0x00, 417},
                      FrameKind{"ShortStereo", 0xFB, 0x90, 0x00, 35}, FrameKind{"ShortStereoCrc", 0xFA, 0x90, 0x00, 37},
                      FrameKind{"ShortMpeg2Mono", 0xF3, 0x80, 0xC0, 12}),
    [](const ::testing::TestParamInfo<FrameKind>& i) { return std::string(i.param.name); });

namespace
{
// Records every SetPos in order; GetPos returns the last value set, 250 before any.
class RecordingProgress : public IProgress
{
public:
    int pos = 250;
    std::vector<int> seen;
    int GetPos() override { return pos; }
    void SetPos(int p, bool) override
    {
        pos = p;
        seen.push_back(p);
    }
};

// A stream that accepts `limit` bytes and then fails, like a full file system.
class LimitedBuf : public std::streambuf
{
public:
    explicit LimitedBuf(size_t limit) : m_nLimit(limit) {}
    std::string data;

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        // room cannot underflow: both writing paths stop at m_nLimit, so data.size() never exceeds
        // it. Taking fewer bytes than asked, or returning eof from overflow, makes the ostream set
        // badbit.
        size_t room = m_nLimit - data.size();
        size_t take = std::min(room, static_cast<size_t>(n));
        data.append(s, take);
        return static_cast<std::streamsize>(take);
    }
    int_type overflow(int_type c) override
    {
        // overflow takes single characters; an eof passed in is refused as well as any character
        // past the limit.
        if (data.size() >= m_nLimit || traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::eof();
        data.push_back(static_cast<char>(c));
        return c;
    }

private:
    size_t m_nLimit;
};
}  // namespace

// Thousands of frames across several read blocks, with bytes before the first frame and a tag
// after the last: every frame is changed, the last one included; everything else is copied.
TEST(MP3GainFrames, StreamRewritesEveryFrameAcrossBlocks)
{
    std::mt19937 rng(99);
    const FrameKind kind = kKinds[1];  // MPEG-1 stereo with CRC, 417 bytes
    Bytes file(1000, 0x11);            // stands for an ID3v2 tag
    std::vector<int32_t> offsets;
    // 7000 frames of 417 bytes make about 2.9 MB, enough to cross several read blocks; offsets
    // records where each frame starts after the 1000-byte lead.
    for (int i = 0; i < 7000; ++i)
    {
        offsets.push_back(static_cast<int32_t>(file.size()));
        Bytes f = MakeFrame(kind, rng, {120, 121, 122, 123});
        file.insert(file.end(), f.begin(), f.end());
    }
    Bytes tag(128, 0x22);
    tag[0] = 'T';
    file.insert(file.end(), tag.begin(), tag.end());

    // Both ends are string streams, so the whole rewrite happens in memory.
    std::istringstream in(std::string(file.begin(), file.end()));
    std::ostringstream out;
    RecordingProgress progress;
    // -2 steps for every frame, so the fields 120..123 must come out as 118..121.
    std::vector<int> steps(offsets.size(), -2);
    ASSERT_EQ(RewriteFrames(in, out, offsets, steps, &progress), L"");
    std::string s = out.str();
    Bytes result(s.begin(), s.end());
    ASSERT_EQ(result.size(), file.size());
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + 1000, result.begin()));
    EXPECT_TRUE(std::equal(file.end() - 128, file.end(), result.end() - 128));
    std::vector<long> bits = GainBits(kind);
    for (size_t i = 0; i < offsets.size(); ++i)
    {
        Bytes f(result.begin() + offsets[i], result.begin() + offsets[i] + kind.size);
        for (size_t b = 0; b < bits.size(); ++b)
            ASSERT_EQ(ReadField(f, bits[b]), 118 + static_cast<int>(b)) << "frame " << i;
        // 38 bytes: the 4-byte header, the 2 CRC bytes and 32 bytes of MPEG-1 stereo side
        // information; BitwiseCrc skips bytes 0-1 and 4-5 within it.
        int crc = BitwiseCrc(f, 38);
        ASSERT_EQ((f[4] << 8) | f[5], crc) << "frame " << i;
    }
    // RewriteFrames must report at least once, starting at 200, ending at 300 and never going
    // back, whatever pos held before.
    ASSERT_FALSE(progress.seen.empty());
    EXPECT_EQ(progress.seen.front(), 200);
    EXPECT_EQ(progress.seen.back(), 300);
    for (size_t i = 1; i < progress.seen.size(); ++i)
        EXPECT_LE(progress.seen[i - 1], progress.seen[i]);
}

// Entries past the end, out of order, or with a size that leaves no room for the side
// information, leave the bytes as they are.
TEST(MP3GainFrames, StreamSkipsEntriesOutsideTheFile)
{
    std::mt19937 rng(5);
    const FrameKind kind = kKinds[0];
    Bytes a = MakeFrame(kind, rng, {100});
    Bytes b = MakeFrame(kind, rng, {100});
    Bytes file = a;
    file.insert(file.end(), b.begin(), b.begin() + 20);  // a cut-off last frame
    // Offset 0 is the whole first frame and is rewritten (100 + 3 = 103); 417 points at the
    // 20-byte cut-off frame, 10 goes backwards and 100000 lies past the end, so every byte from
    // 417 on must be copied unchanged.
    std::vector<int32_t> offsets = {0, 417, 10, 100000};
    std::istringstream in(std::string(file.begin(), file.end()));
    std::ostringstream out;
    ASSERT_EQ(RewriteFrames(in, out, offsets, std::vector<int>(4, 3), nullptr), L"");
    std::string s = out.str();
    Bytes result(s.begin(), s.end());
    ASSERT_EQ(result.size(), file.size());
    EXPECT_EQ(ReadField(result, GainBits(kind)[0]), 103);
    EXPECT_TRUE(std::equal(file.begin() + 417, file.end(), result.begin() + 417));
}

TEST(MP3GainFrames, StreamReportsAFailedWrite)
{
    std::mt19937 rng(3);
    Bytes file;
    std::vector<int32_t> offsets;
    for (int i = 0; i < 3000; ++i)
    {
        offsets.push_back(static_cast<int32_t>(file.size()));
        Bytes f = MakeFrame(kKinds[0], rng, {100});
        file.insert(file.end(), f.begin(), f.end());
    }
    std::istringstream in(std::string(file.begin(), file.end()));
    // Only half the file fits, so the write fails partway through and RewriteFrames must return
    // kWriteFailedMessage instead of an empty string.
    LimitedBuf buf(file.size() / 2);
    std::ostream out(&buf);
    EXPECT_EQ(RewriteFrames(in, out, offsets, std::vector<int>(offsets.size(), 1), nullptr),
              std::wstring(kWriteFailedMessage));
}
