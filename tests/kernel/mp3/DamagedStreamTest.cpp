// The frame scanner on streams damaged by byte surgery on encoder output: splices of frames
// cut short, junk with fake headers and "ID3" in it, a real frame with a false sync inside,
// leading garbage and a truncated last frame. The expected table is where the surgery put
// the frames of a header walk over the intact source.
#include "kernel/mp3/CMP3Info.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/StringConversions.h"
#include "kernel/app/SplitApp.h"
#include "kernel/gain/GainModifier.h"
#include "kernel/gain/MP3GainTestUtil.h"
#include "support/KernelLeakCheck.h"
#include "support/Mp3Walk.h"
#include "support/ScopedTempFolder.h"
#include "support/TestSupport.h"

namespace
{
// One step of the surgery.
struct Piece
{
    enum Kind
    {
        Frames,     ///< source frames [A, B), whole
        Cut,        ///< the first B bytes of source frame A: a frame cut short
        Junk,       ///< A bytes of pseudo-random junk (seed B)
        FakeSync,   ///< a header of the stream's own fields in front of A bytes of junk (seed B)
        JunkId3,    ///< "ID3", a valid tag header declaring B bytes, then A bytes of junk
        FalseSync,  ///< source frame A whole, a header of its stream written B bytes into it
    };
    Kind What;
    int A;
    int B;
};

struct DamagedCase
{
    const char* Name;
    const char* Source;
    std::vector<Piece> Pieces;
    bool Id3v1;  ///< an ID3v1 tag closes the file
};

// Junk without any sync pattern of its own unless a row asks for one: each byte's high bit
// pattern is kept away from 0xFF, so that what the scanner must refuse is what the row put.
std::vector<uint8_t> JunkBytes(int n, int seed)
{
    std::vector<uint8_t> out(static_cast<size_t>(n));
    uint32_t x = 2463534242u + static_cast<uint32_t>(seed) * 2654435761u;
    for (uint8_t& b : out)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x >> 24);
        if (b == 0xFF)
            b = 0xFE;
    }
    return out;
}

// Builds the damaged stream; `expected` gets the offset of every source frame it holds whole,
// and of every frame cut short that still has its header.
std::vector<uint8_t> Build(const DamagedCase& c, std::vector<int32_t>& expected)
{
    const std::vector<uint8_t> src = testsupport::ReadFileBytes(testsupport::FixturePath(c.Source));
    mp3walk::Walk walk = mp3walk::WalkFrames(src);
    EXPECT_GT(walk.Frames.size(), 40u);
    // An encoder's Info frame is no audio frame of the table.
    if (mp3walk::HasTag(src, walk.Frames[0], "Info") || mp3walk::HasTag(src, walk.Frames[0], "Xing"))
        walk.Frames.erase(walk.Frames.begin());
    auto frame = [&](int i) {
        return walk.Frames.at(static_cast<size_t>(i < 0 ? static_cast<int>(walk.Frames.size()) + i : i));
    };
    std::vector<uint8_t> out;
    auto append = [&out](const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); };
    const uint8_t* head = src.data() + frame(0).Offset;
    for (const Piece& p : c.Pieces)
    {
        switch (p.What)
        {
        case Piece::Frames:
            for (int i = p.A; i < (p.B <= 0 ? static_cast<int>(walk.Frames.size()) + p.B : p.B); ++i)
            {
                expected.push_back(static_cast<int32_t>(out.size()));
                append(src.data() + frame(i).Offset, frame(i).Length);
            }
            break;
        case Piece::Cut:
        {
            // Shorter than the frame, whatever its length in a VBR stream.
            const size_t keep = std::min(static_cast<size_t>(p.B), frame(p.A).Length - 1);
            if (keep >= 4)
                expected.push_back(static_cast<int32_t>(out.size()));
            append(src.data() + frame(p.A).Offset, keep);
            break;
        }
        case Piece::Junk:
        {
            const std::vector<uint8_t> junk = JunkBytes(p.A, p.B);
            append(junk.data(), junk.size());
            break;
        }
        case Piece::FakeSync:
        {
            append(head, 4);
            const std::vector<uint8_t> junk = JunkBytes(p.A, p.B);
            append(junk.data(), junk.size());
            break;
        }
        case Piece::JunkId3:
        {
            const uint8_t tag[10] = {'I', 'D', '3', 3, 0, 0,
                                     uint8_t((p.B >> 21) & 0x7F), uint8_t((p.B >> 14) & 0x7F),
                                     uint8_t((p.B >> 7) & 0x7F), uint8_t(p.B & 0x7F)};
            append(tag, sizeof(tag));
            const std::vector<uint8_t> junk = JunkBytes(p.A, 99);
            append(junk.data(), junk.size());
            break;
        }
        case Piece::FalseSync:
        {
            const size_t at = out.size();
            expected.push_back(static_cast<int32_t>(at));
            append(src.data() + frame(p.A).Offset, frame(p.A).Length);
            std::copy(head, head + 4, out.begin() + static_cast<std::ptrdiff_t>(at) + p.B);
            break;
        }
        }
    }
    if (c.Id3v1)
    {
        const uint8_t tag[3] = {'T', 'A', 'G'};
        append(tag, 3);
        out.resize(out.size() + 125, 0);
    }
    return out;
}

class ScanDamagedStream : public ::testing::TestWithParam<DamagedCase>
{
};

// Every real frame is in the table, at the offset the surgery gave it, and nothing else is;
// the buffered and the unbuffered reader agree.
TEST_P(ScanDamagedStream, KeepsEveryRealFrameAndNoFalseOne)
{
    const DamagedCase& c = GetParam();
    std::vector<int32_t> expected;
    const std::vector<uint8_t> bytes = Build(c, expected);
    testsupport::ScopedTempDir dir;
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.File("damaged.mp3"), bytes));
    for (bool buffered : {true, false})
    {
        SCOPED_TRACE(buffered ? "buffered" : "unbuffered");
        CMP3Info info;
        ASSERT_TRUE(info.Open(dir.FileW("damaged.mp3"), 0, buffered, nullptr));
        EXPECT_EQ(info.m_FrameOffsets, expected);
        for (size_t i = 0; i < std::max(info.m_FrameOffsets.size(), expected.size()); ++i)
            if (i >= info.m_FrameOffsets.size() || i >= expected.size() || info.m_FrameOffsets[i] != expected[i])
            {
                ADD_FAILURE() << "first difference at " << i << ": "
                              << (i < info.m_FrameOffsets.size() ? info.m_FrameOffsets[i] : -1) << " vs "
                              << (i < expected.size() ? expected[i] : -1);
                break;
            }
        EXPECT_EQ(info.m_nFrames, static_cast<int>(expected.size()));
    }
}

const char* const kCbr = "mp3-cbr128-44k-stereo-noinfo.mp3";
const char* const kVbr = "mp3-vbr-44k-stereo-noxing.mp3";
const char* const kLsf = "mp3-cbr16-8k-mono-noinfo.mp3";

using P = Piece;

INSTANTIATE_TEST_SUITE_P(
    Surgery, ScanDamagedStream,
    ::testing::Values(
        DamagedCase{"SpliceEarly", kVbr, {{P::Frames, 0, 3}, {P::Cut, 3, 150}, {P::Frames, 4, 0}}, false},
        DamagedCase{"SpliceLate", kVbr, {{P::Frames, 0, -12}, {P::Cut, -12, 300}, {P::Frames, -11, 0}}, true},
        DamagedCase{"SpliceRightAfterSideInfo", kCbr, {{P::Frames, 0, 20}, {P::Cut, 20, 40}, {P::Frames, 21, 0}}, false},
        DamagedCase{"SpliceInsideSideInfo", kCbr, {{P::Frames, 0, 20}, {P::Cut, 20, 12}, {P::Frames, 21, 0}}, false},
        DamagedCase{"ThreeSplices", kVbr,
                    {{P::Frames, 0, 10}, {P::Cut, 10, 333}, {P::Frames, 30, 40}, {P::Cut, 40, 77},
                     {P::Frames, 41, 60}, {P::Cut, 60, 201}, {P::Frames, 80, 0}}, false},
        DamagedCase{"SpliceOfSmallFrames", kLsf, {{P::Frames, 0, 20}, {P::Cut, 20, 20}, {P::Frames, 21, 0}}, false},
        DamagedCase{"JunkWithFakeHeaders", kVbr,
                    {{P::Frames, 0, 20}, {P::FakeSync, 300, 1}, {P::FakeSync, 417, 2}, {P::FakeSync, 90, 3},
                     {P::Frames, 20, 0}}, false},
        DamagedCase{"FalseSyncInIsolatedFrame", kCbr,
                    {{P::Frames, 0, 20}, {P::Junk, 300, 4}, {P::FalseSync, 40, 150}, {P::FakeSync, 500, 5},
                     {P::Frames, 60, 0}}, false},
        DamagedCase{"Id3InJunk", kCbr,
                    {{P::Frames, 0, 20}, {P::JunkId3, 200, 16000}, {P::Frames, 20, 0}}, false},
        DamagedCase{"Id3InJunkDeclaringLessThanTheJunk", kVbr,
                    {{P::Frames, 0, 20}, {P::JunkId3, 900, 417}, {P::Frames, 20, 0}}, false},
        DamagedCase{"Id3v2TagBetweenJoinedFiles", kCbr,
                    {{P::Frames, 0, 20}, {P::JunkId3, 700, 700}, {P::Frames, 20, 0}}, false},
        DamagedCase{"LeadingGarbage", kCbr, {{P::Junk, 2048, 6}, {P::Frames, 0, 0}}, false},
        DamagedCase{"LeadingGarbageWithFakeHeader", kVbr,
                    {{P::Junk, 1000, 7}, {P::FakeSync, 1044, 8}, {P::Frames, 0, 0}}, false},
        DamagedCase{"LeadingGarbageEndingInAFakeFrame", kCbr,
                    {{P::Junk, 2000, 9}, {P::FakeSync, 413, 10}, {P::Frames, 0, 0}}, false},
        DamagedCase{"LeadingTailOfACutStream", kCbr,
                    {{P::Frames, 90, 95}, {P::Cut, 95, 250}, {P::Frames, 0, 0}}, false},
        DamagedCase{"TruncatedLastFrame", kVbr, {{P::Frames, 0, -1}, {P::Cut, -1, 150}}, true}),
    [](const ::testing::TestParamInfo<DamagedCase>& i) { return std::string(i.param.Name); });

int GlobalGain(const std::vector<uint8_t>& bytes, int32_t at)
{
    const gaintest::FrameFields f = gaintest::FieldsOf(bytes.data() + at);
    if (!f.valid || f.gainBits.empty())
        return -1;
    const long bit = f.gainBits[0];
    const uint8_t* p = bytes.data() + at + bit / 8;
    return ((p[0] << 8 | p[1]) >> (8 - bit % 8)) & 0xFF;
}

class FadeOverSplices : public testsupport::KernelLeakCheck
{
};

// A 3 s fade-out over a stream with two splices in it: every frame of the ramp, the frames
// after the cuts and the cut-short ones too, is turned down by its share of the ramp, so that
// no frame stands out of it (a frame left out of the table would keep its full level).
TEST_F(FadeOverSplices, EveryFrameOfTheRampIsFaded)
{
    const DamagedCase c{"", "gain-tone-16s.mp3",
                        {{P::Frames, 0, -80}, {P::Cut, -80, 200}, {P::Frames, -79, -30},
                         {P::Cut, -30, 300}, {P::Frames, -29, 0}}, false};
    std::vector<int32_t> table;
    const std::vector<uint8_t> before = Build(c, table);
    testsupport::ScopedTempDir dir;
    testsupport::ScopedTempFolder temp{dir.Path()};
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.File("part.mp3"), before));
    {
        CMP3Info info;
        ASSERT_TRUE(info.Open(dir.FileW("part.mp3"), 0, true, nullptr));
        EXPECT_EQ(info.m_FrameOffsets, table);
    }
    ASSERT_TRUE(wxGetApp()->GetGainModifier()->ApplyFade(dir.FileW("part.mp3"), 0, 3000));
    const std::vector<uint8_t> after = testsupport::ReadFileBytes(dir.File("part.mp3"));
    ASSERT_EQ(after.size(), before.size());

    // The ramp runs over the last 3 s, some 115 frames; its last 100 are judged.
    std::vector<int> steps;
    for (size_t i = table.size() - 100; i < table.size(); ++i)
    {
        const int g0 = GlobalGain(before, table[i]);
        const int g1 = GlobalGain(after, table[i]);
        ASSERT_GE(g0, 0) << "frame " << i;
        steps.push_back(g1 - g0);
    }
    // The ramp falls, and every frame lies on it: within a step and a half of the middle of
    // its neighbours (a frame left out keeps its level, several steps above them).
    for (size_t i = 1; i < steps.size(); ++i)
        EXPECT_LE(steps[i], steps[i - 1]) << "frame " << table.size() - 100 + i;
    for (size_t i = 1; i + 1 < steps.size(); ++i)
        EXPECT_LE(std::abs(2 * steps[i] - steps[i - 1] - steps[i + 1]), 3) << "frame " << table.size() - 100 + i;
    EXPECT_LE(steps.back(), -20);
}
}  // namespace
