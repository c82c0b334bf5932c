// The Xing frame in front of parts of VBR sources, judged by an independent frame walk,
// ffprobe and mp3val.
#include <cmath>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "kernel/mp3/Mp3Controller.h"
#include "kernel/save/XingFrame.h"
#include "support/Mp3Walk.h"
#include "support/TestSupport.h"

using testsupport::FixturePath;
using testsupport::FixturePathW;
using testsupport::ReadFileBytes;

namespace
{
struct Range
{
    int Start;
    int Length;
};

struct XingCase
{
    const char* Fixture;
    size_t TagOffset;            ///< where "Xing" must stand
    std::vector<Range> Parts;    ///< each written as one output
};

std::ostream& operator<<(std::ostream& os, const XingCase& c) { return os << c.Fixture; }

std::unique_ptr<Mp3Controller> Open(const std::string& fixture)
{
    auto c = std::make_unique<Mp3Controller>();
    if (!c->OpenFile(FixturePathW(fixture), false, nullptr))
        return nullptr;
    return c;
}

/// Writes the Xing frame and then the audio of the fragments, as the save pipeline does.
bool WritePart(const std::string& path, const std::vector<AudioFragment>& fragments)
{
    std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
    if (!CreateXing(out, fragments))
        return false;
    FileInfoStruct target;
    for (const AudioFragment& f : fragments)
        if (!f.Ctrlr->SaveFilePart(f.Start, f.Length, out, target, nullptr))
            return false;
    out.close();
    return !out.fail();
}

/// The source's audio frames as the walk sees them (its own Xing/Info frame left out).
std::vector<mp3walk::Frame> SourceFrames(const std::vector<uint8_t>& src)
{
    mp3walk::Walk w = mp3walk::WalkFrames(src);
    std::vector<mp3walk::Frame> frames = w.Frames;
    if (!frames.empty() && (mp3walk::HasTag(src, frames[0], "Xing") || mp3walk::HasTag(src, frames[0], "Info")))
        frames.erase(frames.begin());
    return frames;
}

double FrameMs(const std::vector<uint8_t>& src, const mp3walk::Frame& f)
{
    const uint8_t* h = &src[f.Offset];
    static const int kRates[3] = {44100, 48000, 32000};
    int v = mp3walk::Version(h);
    int sr = kRates[(h[2] >> 2) & 3] >> (v == 3 ? 0 : v == 2 ? 1 : 2);
    return (v == 3 ? 1152.0 : 576.0) * 1000.0 / sr;
}

class XingFrameTest : public ::testing::TestWithParam<XingCase>
{
};

TEST_P(XingFrameTest, PartsCarryAXingFrameThatDescribesThem)
{
    const XingCase& c = GetParam();
    std::unique_ptr<Mp3Controller> source = Open(c.Fixture);
    ASSERT_TRUE(source);
    ASSERT_TRUE(source->GetFileInfo()->IsVBR);
    const std::vector<uint8_t> src = ReadFileBytes(FixturePath(c.Fixture));
    const std::vector<mp3walk::Frame> srcFrames = SourceFrames(src);
    ASSERT_EQ(srcFrames.size(), static_cast<size_t>(source->GetInformer()->GetFramesCount()));
    const double fd = FrameMs(src, srcFrames[0]);
    const size_t n = srcFrames.size();

    testsupport::ScopedTempDir dir;
    for (const Range& part : c.Parts)
    {
        SCOPED_TRACE(std::to_string(part.Start) + "+" + std::to_string(part.Length));
        const std::string path = dir.File("part.mp3");
        ASSERT_TRUE(WritePart(path, {AudioFragment{source.get(), part.Start, part.Length}}));
        const std::vector<uint8_t> out = ReadFileBytes(path);

        // The part is the Xing frame and then exactly frames [f0, f1) of the source.
        size_t f0 = static_cast<size_t>(part.Start / fd);
        size_t f1 = static_cast<size_t>((part.Start + part.Length) / fd);
        if (f0 >= n)
            f0 = n - 1;
        size_t from = srcFrames[f0].Offset;
        size_t to = f0 >= f1 ? from : f1 < n ? srcFrames[f1].Offset : src.size();
        ASSERT_GE(out.size(), 4u);
        const size_t xingLength = mp3walk::FrameLength(&out[0]);
        if (to > from)
            EXPECT_GE(mp3walk::RebuiltHead(out, xingLength, out.size(), src, from, to), 0);
        else
            EXPECT_EQ(out.size(), xingLength);

        // Its own header: the source's version, sample rate, channel mode and flags, no CRC,
        // no padding, at the lowest bit rate whose frame holds the payload.
        const uint8_t* sh = &src[srcFrames[0].Offset];
        EXPECT_EQ(out[0], 0xFF);
        EXPECT_EQ(out[1], sh[1] | 0x01);
        EXPECT_EQ(out[2] & 0x0F, sh[2] & 0x0C);
        EXPECT_EQ(out[3], sh[3] & 0xCF);
        EXPECT_GE(xingLength, c.TagOffset + 116);
        std::vector<uint8_t> lower(out.begin(), out.begin() + 4);
        lower[2] = static_cast<uint8_t>(lower[2] - 0x10);
        EXPECT_LT(mp3walk::FrameLength(lower.data()), c.TagOffset + 116) << "a lower bit rate holds it";
        ASSERT_EQ(std::string(out.begin() + c.TagOffset, out.begin() + c.TagOffset + 4), "Xing");
        const uint8_t* x = &out[c.TagOffset];
        EXPECT_EQ(mp3walk::BigEndian32(x + 4), 7u);

        // Frame and byte counts against a walk over the written file.
        mp3walk::Walk w = mp3walk::WalkFrames(out);
        ASSERT_GE(w.Frames.size(), 1u);
        const size_t audioFrames = w.Frames.size() - 1;
        EXPECT_EQ(audioFrames, f0 >= f1 ? 0 : std::min(f1, n) - f0);
        EXPECT_EQ(mp3walk::BigEndian32(x + 8), audioFrames);
        EXPECT_EQ(mp3walk::BigEndian32(x + 12), w.End);

        // The seek table: entry i points at output frame floor(i% of the frames).
        const double audioBytes = static_cast<double>(w.End - xingLength);
        EXPECT_EQ(x[16], 0);
        for (int i = 1; i < 100; ++i)
        {
            int expected = 0;
            if (audioFrames > 0)
            {
                size_t k = static_cast<size_t>(std::floor((i * 0.01) * audioFrames));
                double off = static_cast<double>(w.Frames[1 + k].Offset - xingLength);
                double v = off * 256.0 / audioBytes;
                expected = v > 255.0 ? 255 : static_cast<int>(v);
            }
            EXPECT_EQ(x[16 + i], expected) << "entry " << i;
        }

        // Outside judges: ffprobe's duration from the Xing count (its demuxer wants two
        // frames behind the Xing frame), mp3val's verdict.
        if (audioFrames > 1 && testsupport::HaveTool("ffprobe"))
        {
            std::string probe;
            ASSERT_EQ(testsupport::RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 " +
                                                  testsupport::ShellQuote(path),
                                              &probe, false),
                      0);
            EXPECT_NEAR(std::stod(probe) * 1000.0, audioFrames * fd, fd);
            // Within a frame of the part's length (cut at the source's end).
            EXPECT_NEAR(std::stod(probe) * 1000.0, std::min<double>(part.Length, n * fd - part.Start), 2 * fd);
        }
        if (audioFrames > 1 && testsupport::HaveTool("mp3val"))
        {
            std::string verdict;
            testsupport::RunCommand("mp3val " + testsupport::ShellQuote(path) + " | grep -v 'No supported tags'", &verdict);
            EXPECT_EQ(verdict.find("WARNING"), std::string::npos) << verdict;
            EXPECT_EQ(verdict.find("ERROR"), std::string::npos) << verdict;
        }
    }
}

// Parts: from the start, inside, reaching the end (the source's last frame and its ID3v1
// tag are copied and the last frame counted), one frame, shorter than one frame.
const std::vector<Range> kParts = {{0, 1000}, {700, 2100}, {2500, 100000}, {1000, 27}, {1000, 10}};

INSTANTIATE_TEST_SUITE_P(
    Sources, XingFrameTest,
    ::testing::Values(XingCase{"save-vbr-stereo.mp3", 36, kParts},
                      XingCase{"save-vbr-mono.mp3", 21, kParts},
                      XingCase{"save-vbr-mpeg2-stereo.mp3", 21, kParts},
                      XingCase{"save-vbr-mpeg2-mono.mp3", 13, kParts},
                      XingCase{"save-vbr-mpeg25-stereo.mp3", 21, {{0, 1500}, {1000, 100000}}},
                      XingCase{"save-vbr-crc.mp3", 36, {{0, 4000}, {500, 1000}}},
                      // Its frames 2 and on are too short for the payload at first.
                      XingCase{"save-vbr-quietstart.mp3", 36, {{0, 5000}, {200, 1300}}}));

TEST(XingFrameCountTest, ManyFragmentsAreCountedInOrderAndTheirOffsetsFollowOneAnother)
{
    std::unique_ptr<Mp3Controller> a = Open("save-vbr-stereo.mp3");
    std::unique_ptr<Mp3Controller> b = Open("save-vbr-mono.mp3");
    ASSERT_TRUE(a && b);
    // Two ranges of a, one reaching its end (its ID3v1 tag lands in the middle of the
    // output), then one of b.
    std::vector<AudioFragment> fragments = {{a.get(), 2000, 500}, {a.get(), 3500, 10000}, {b.get(), 0, 800}};
    int bytes = 0, frames = 0;
    ASSERT_TRUE(CalculateSizeAndFramesCount(fragments, bytes, frames));

    testsupport::ScopedTempDir dir;
    FileInfoStruct target;
    std::fstream out(dir.File("x"), std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
    std::vector<int> starts;  // output offsets of each fragment's first frame
    for (const AudioFragment& f : fragments)
    {
        starts.push_back(static_cast<int>(out.tellp()));
        ASSERT_TRUE(f.Ctrlr->SaveFilePart(f.Start, f.Length, out, target, nullptr));
    }
    out.close();
    const std::vector<uint8_t> written = ReadFileBytes(dir.File("x"));
    const std::vector<uint8_t> tail = ReadFileBytes(FixturePath("save-vbr-stereo.mp3"));

    // Frames: those of every fragment. Bytes: everything written, the first source's tag in
    // the middle included, up to the end of b's last frame.
    int f = 0;
    for (const AudioFragment& fr : fragments)
    {
        XingFragmentRange r;
        ASSERT_TRUE(GetXingFragmentRange(fr, r));
        EXPECT_EQ(GetFrameOffset(fragments, f), starts[&fr - &fragments[0]]);
        f += r.Frames;
    }
    EXPECT_EQ(frames, f);
    EXPECT_EQ(bytes, static_cast<int>(written.size()));
    EXPECT_EQ(GetFrameOffset(fragments, frames), bytes);
    EXPECT_TRUE(mp3walk::WalkFrames(tail).HasId3v1);
}

TEST(XingFrameFailureTest, NothingIsWrittenWithoutAnMp3Source)
{
    // A VBR source of three frames, too short to lend one of them as a template: the Xing
    // frame is built from its own header all the same.
    const std::vector<uint8_t> src = ReadFileBytes(FixturePath("save-vbr-stereo.mp3"));
    mp3walk::Walk w = mp3walk::WalkFrames(src);
    ASSERT_GE(w.Frames.size(), 4u);
    std::vector<uint8_t> tiny(src.begin() + w.Frames[0].Offset, src.begin() + w.Frames[3].Offset + w.Frames[3].Length);
    testsupport::ScopedTempDir dir;
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.File("tiny.mp3"), tiny));
    Mp3Controller c;
    ASSERT_TRUE(c.OpenFile(dir.FileW("tiny.mp3"), false, nullptr));
    ASSERT_TRUE(c.GetFileInfo()->IsVBR);
    ASSERT_EQ(c.GetInformer()->GetFramesCount(), 3);
    {
        std::fstream out(dir.File("xing"), std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
        EXPECT_TRUE(CreateXing(out, {AudioFragment{&c, 0, 1000}}));
    }
    const std::vector<uint8_t> xing = ReadFileBytes(dir.File("xing"));
    ASSERT_GE(xing.size(), 4u);
    EXPECT_EQ(xing.size(), mp3walk::FrameLength(xing.data()));
    EXPECT_TRUE(mp3walk::HasTag(xing, mp3walk::Frame{0, xing.size()}, "Xing"));

    // A fragment without an MP3 source, and an empty list, write nothing.
    std::fstream out(dir.File("out"), std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
    EXPECT_FALSE(CreateXing(out, {AudioFragment{nullptr, 0, 1000}}));
    EXPECT_FALSE(CreateXing(out, std::vector<AudioFragment>()));
    out.close();
    EXPECT_EQ(ReadFileBytes(dir.File("out")).size(), 0u);
}
}  // namespace
