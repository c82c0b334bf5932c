// The MP3 controller: description, frame-exact part copies, bad input and the 2 GiB limit.
#include "kernel/mp3/Mp3Controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <unistd.h>

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>

#include "base/StringConversions.h"
#include "support/Mp3Bytes.h"
#include "kernel/mp3/Mp3Judge.h"
#include "support/Mp3Walk.h"
#include "support/TestSupport.h"

using testsupport::FixturePath;

namespace
{
struct DescribeCase
{
    const char* File;
    const wchar_t* Version;
    int VersionNum;
    int SampleRate;
    const wchar_t* Mode;
    int Channels;
    double FrameDuration;
    bool Vbr;
};

class Describe : public ::testing::TestWithParam<DescribeCase>
{
};

// Expected frame positions come from ffprobe, which does not count a Xing/Info frame as a packet.
// So BeginData is the first audio frame, EndData is the start of the last frame rather than the
// end of the file, and NumFrames leaves the Info frame out.
TEST_P(Describe, FillsTheDescriptionFromTheFrames)
{
    const DescribeCase& c = GetParam();
    const std::string path = FixturePath(c.File);
    const std::vector<int32_t> packets = mp3judge::PacketPositions(path);
    ASSERT_FALSE(packets.empty());

    Mp3Controller ctrl;
    ASSERT_TRUE(ctrl.OpenFile(UTF82WSTR(path), true, nullptr));
    const FileInfoStruct& fi = *ctrl.GetFileInfo();
    EXPECT_EQ(fi.FileType, FileTypeMP3);
    EXPECT_TRUE(fi.IsOpen);
    EXPECT_EQ(fi.FilePath, UTF82WSTR(path));
    EXPECT_EQ(fi.FileName, UTF82WSTR(c.File));
    EXPECT_EQ(fi.FileSize, static_cast<int32_t>(testsupport::ReadFileBytes(path).size()));
    EXPECT_EQ(fi.MPEGVersion, c.Version);
    EXPECT_EQ(fi.MPEGVersionNum, c.VersionNum);
    // IsLSF is expected for MPEG 2 and 2.5, that is for VersionNum 2 or 25, and for nothing else.
    EXPECT_EQ(fi.IsLSF, c.VersionNum != 1);
    EXPECT_EQ(fi.MPEGLayer, 3);
    EXPECT_EQ(fi.SampleRate, c.SampleRate);
    EXPECT_EQ(fi.ChannelMode, c.Mode);
    EXPECT_EQ(fi.ChannelCount, c.Channels);
    EXPECT_DOUBLE_EQ(fi.FrameDuration, c.FrameDuration);
    EXPECT_EQ(fi.IsVBR, c.Vbr);
    EXPECT_EQ(fi.BeginData, static_cast<uint32_t>(packets.front()));
    EXPECT_EQ(fi.EndData, static_cast<uint32_t>(packets.back()));
    EXPECT_EQ(fi.NumFrames, packets.size());
    // Length is whole milliseconds rounded up. For example, 100 frames of 26.122 ms give 2612.2,
    // which is expected as 2613.
    EXPECT_EQ(fi.Length, static_cast<uint32_t>(std::ceil(packets.size() * c.FrameDuration)));
    EXPECT_EQ(fi.Validity, 2u);
    EXPECT_EQ(fi.Emphasis, L"None");
    EXPECT_GT(fi.BitRate, 0);
    EXPECT_EQ(ctrl.GetInformer()->GetFramesCount(), static_cast<int>(packets.size()));
}

// Frame durations are in milliseconds: 1152 samples per frame for MPEG 1 and 576 for MPEG 2 and
// 2.5. Both 1152/44100 and 576/22050 come to about 26.122 ms.
const double kFd44 = 1152 * 1000.0 / 44100;
const double kFd22 = 576 * 1000.0 / 22050;
// Each row is one fixture. At 8000 Hz, 576 × 1000 / 8000 is exactly 72 ms. The tagged file carries
// both ID3 tags yet is expected to describe like the plain constant-rate one.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, Describe,
    ::testing::Values(
        DescribeCase{"mp3-cbr128-44k-stereo.mp3", L"1", 1, 44100, L"Join Stereo", 2, kFd44, false},
        DescribeCase{"mp3-vbr-44k-stereo.mp3", L"1", 1, 44100, L"Join Stereo", 2, kFd44, true},
        DescribeCase{"mp3-cbr64-44k-mono.mp3", L"1", 1, 44100, L"Mono", 1, kFd44, false},
        DescribeCase{"mp3-cbr64-22k-mono.mp3", L"2", 2, 22050, L"Mono", 1, kFd22, false},
        DescribeCase{"mp3-vbr-22k-mono.mp3", L"2", 2, 22050, L"Mono", 1, kFd22, true},
        DescribeCase{"mp3-cbr32-11k-mono.mp3", L"2.5", 25, 11025, L"Mono", 1, 576 * 1000.0 / 11025, false},
        DescribeCase{"mp3-cbr16-8k-mono-noinfo.mp3", L"2.5", 25, 8000, L"Mono", 1, 72.0, false},
        DescribeCase{"mp3-tags-v1v2.mp3", L"1", 1, 44100, L"Join Stereo", 2, kFd44, false}));

// ---- part copies ----

struct RangeCase
{
    // Name becomes the test's suffix through the instantiation's name generator; StartMs and
    // LengthMs are milliseconds of the source.
    const char* Name;
    int StartMs;
    int LengthMs;
};

class SavePart : public ::testing::TestWithParam<RangeCase>
{
};

// The part is the source's bytes from the frame in which the start lies up to the frame in
// which the end lies, computed here from ffprobe's packet positions; a range reaching the
// last frame carries the rest of the file, the ID3v1 tag included.
TEST_P(SavePart, IsTheSourceSliceOfWholeFrames)
{
    const RangeCase& c = GetParam();
    const std::string path = FixturePath("mp3-tags-v1v2.mp3");
    const std::vector<uint8_t> source = testsupport::ReadFileBytes(path);
    const std::vector<int32_t> frames = mp3judge::PacketPositions(path);
    ASSERT_FALSE(frames.empty());

    Mp3Controller ctrl;
    ASSERT_TRUE(ctrl.OpenFile(UTF82WSTR(path), true, nullptr));
    testsupport::ScopedTempDir dir;
    const std::string outPath = dir.File("part.mp3");
    {
        std::ofstream out(outPath, std::ios::binary);
        out << "AB";  // the part goes at the stream's position
        ASSERT_TRUE(ctrl.SaveFilePart(c.StartMs, c.LengthMs, out, *ctrl.GetFileInfo(), nullptr));
    }
    const int n = static_cast<int>(frames.size());
    const double fd = ctrl.GetFileInfo()->FrameDuration;
    // Frame indices are found by truncation. With fd ≈ 26.122, MidFile gives f0 = 1234 / 26.122 →
    // 47 and f1 = 1801 / 26.122 → 68.
    int f0 = static_cast<int>(c.StartMs / fd);
    const int f1 = static_cast<int>((c.StartMs + c.LengthMs) / fd);
    // The start is clamped to the last frame. When the end also lies beyond that frame, a start
    // past the stream still expects the last frame and the tail.
    if (f0 >= n)
        f0 = n - 1;
    const std::vector<uint8_t> written = testsupport::ReadFileBytes(outPath);
    ASSERT_GE(written.size(), 2u);
    EXPECT_EQ(written[0], 'A');
    EXPECT_EQ(written[1], 'B');
    // When start and end fall in one frame, nothing but the "AB" prefix may be written.
    // InsideOneFrame gives 1000 → 38 and 1010 → 38, and Empty gives 1500 → 57 twice.
    if (f0 < f1)
    {
        // The source's frames [f0, f1), the first ones rebuilt where they reach back before f0.
        const size_t to = f1 < n ? static_cast<size_t>(frames[f1]) : source.size();
        // Any non-negative result is accepted. A part starting at frame 0 must match the source
        // with no frame rebuilt, since nothing lies before it to reach back into.
        const int rebuilt = mp3walk::RebuiltHead(written, 2, written.size(), source, frames[f0], to);
        EXPECT_GE(rebuilt, 0);
        if (f0 == 0)
        {
            EXPECT_EQ(rebuilt, 0);
        }
    }
    else
    {
        EXPECT_EQ(written.size(), 2u);
    }

    if (written.size() > 2)
    {
        // The file is rewritten without the "AB" prefix so mp3val judges only the audio the
        // controller wrote.
        const std::vector<uint8_t> audio(written.begin() + 2, written.end());
        ASSERT_TRUE(testsupport::WriteFileBytes(outPath, audio));
        // A rebuilt first frame of another bit rate makes the frames vary: the Xing frame
        // that says so is the save pipeline's, not the copy's.
        std::istringstream lines(mp3judge::Mp3valProblems(outPath));
        std::string problems;
        // The missing-VBR-header warning is forgiven only for parts that start after frame 0,
        // where a rebuilt first frame can differ in bit rate.
        for (std::string line; std::getline(lines, line);)
            if (f0 == 0 || line.find("VBR detected, but no VBR header") == std::string::npos)
                problems += line + "\n";
        EXPECT_EQ(problems, "");
    }
}

// FromStart ends at 1000 / 26.122 → frame 38, so frames 0..37 are copied. WholeFile's end lies
// past every frame, so it copies the rest of the file.
INSTANTIATE_TEST_SUITE_P(
    Ranges, SavePart,
    ::testing::Values(RangeCase{"FromStart", 0, 1000},        // frames 0..37
                      RangeCase{"MidFile", 1234, 567},
                      RangeCase{"ReachesTheEnd", 2900, 500},  // tail with the ID3v1 tag
                      RangeCase{"WholeFile", 0, 1000000},
                      RangeCase{"StartPastTheEnd", 10000, 100},
                      RangeCase{"Empty", 1500, 0},
                      RangeCase{"InsideOneFrame", 1000, 10}),
    [](const ::testing::TestParamInfo<RangeCase>& i) { return std::string(i.param.Name); });

// A part that starts where GetCleanStart says, for the sound of frame f on, decodes that frame
// as the source does: the decoder's transient (529 + 576 samples) ends before it, and so do the
// frames the part mutes among those it rebuilds because they reach back into the bit reservoir
// before it; a part that ends where GetCleanEnd says holds the frame before f and frame f. At
// many positions of constant- and variable-rate streams of each MPEG version.
TEST(Mp3ControllerCleanEdges, TheTransientAndTheRebuiltFramesLieBeforeTheSound)
{
    // The fixtures span MPEG 1, 2 and 2.5, constant and variable rates, a file without an Info
    // frame and one with CRC.
    for (const char* name : {"mp3-cbr128-44k-stereo.mp3", "mp3-vbr-44k-stereo.mp3", "mp3-vbr-22k-mono.mp3",
                             "save-vbr-mpeg25-stereo.mp3", "mp3-cbr16-8k-mono-noinfo.mp3", "save-vbr-crc.mp3"})
    {
        Mp3Controller ctrl;
        ASSERT_TRUE(ctrl.OpenFile(UTF82WSTR(FixturePath(name)), false, nullptr)) << name;
        const FileInfoStruct& info = *ctrl.GetFileInfo();
        const double fd = info.FrameDuration;
        const int spf = info.IsLSF ? 576 : 1152;
        const int frames = static_cast<int>(info.NumFrames);
        // f steps by 3 from frame 4 and stops two frames before the end, so each position has
        // frames on both sides to work with.
        for (int f = 4; f + 2 < frames; f += 3)
        {
            // Rounding up puts ms at, or just inside, the start of frame f.
            const double ms = std::ceil(f * fd);
            const double start = ctrl.GetCleanStart(ms);
            EXPECT_LE(start, ms) << name << " frame " << f;
            const int first = static_cast<int>(start / fd);
            // The transient is 529 + 576 = 1105 samples. At 1152 samples per frame the part must
            // start at least one frame before f; at 576 it must start at least two frames before
            // f, since 1105 > 576.
            EXPECT_LE(first * spf + 529 + 576, f * spf) << name << " frame " << f;
            Mp3PartSpan span;
            // The length reaches 1000 ms beyond ms, so the span covers frame f and what follows
            // it.
            ASSERT_TRUE(ctrl.GetPartSpan(static_cast<int>(start), static_cast<int>(ms - start) + 1000, span));
            EXPECT_EQ(first, span.FirstFrame) << name << " frame " << f;
            // (1105 + spf − 1) / spf rounds up, giving 1 for 1152 and 2 for 576. Every muted frame
            // must lie before that many frames ahead of f.
            EXPECT_LT(span.LastMuted, f - (529 + 576 + spf - 1) / spf) << name << " frame " << f;
            const double end = ctrl.GetCleanEnd(ms);
            // The end must fall inside frame f + 1. Parts stop before the frame holding their end,
            // so the part keeps frames up to f.
            EXPECT_EQ(f + 1, static_cast<int>(end / fd)) << name << " frame " << f;
        }
    }
}

// A stream that fails once `room` bytes were written.
class FullBuffer : public std::streambuf
{
public:
    // room counts the bytes still accepted. Once it runs short, writes fail, and the ostream sets
    // badbit.
    explicit FullBuffer(size_t room) : m_nRoom(room) {}

protected:
    std::streamsize xsputn(const char*, std::streamsize n) override
    {
        // Writes are all or nothing. A block larger than the remaining room writes nothing and
        // returns 0, so a write that straddles the limit fails whole.
        if (static_cast<size_t>(n) > m_nRoom)
            return 0;
        m_nRoom -= static_cast<size_t>(n);
        return n;
    }
    int_type overflow(int_type c) override
    {
        // Single-character writes fail with eof once no room is left.
        if (m_nRoom == 0)
            return traits_type::eof();
        --m_nRoom;
        return traits_type::not_eof(c);
    }

private:
    size_t m_nRoom;
};

struct TruncatedCase
{
    const char* Name;
    size_t CutTo;    ///< bytes left of the source's last frame; 0 keeps it whole
    bool Id3v1;      ///< an ID3v1 tag behind the partial frame
    int StartMs;     ///< the last part's start
};

class TruncatedDownload : public ::testing::TestWithParam<TruncatedCase>
{
};

// A download cut off in its last frame: the last part ends with the last whole frame, without
// the partial one and what stands behind it, and decodes clean; a whole last frame still
// carries the tail.
TEST_P(TruncatedDownload, LastPartEndsWithTheLastWholeFrame)
{
    const TruncatedCase& c = GetParam();
    // The fixture has no Info frame, so ffprobe's packets are every frame in the file.
    const std::vector<uint8_t> whole = testsupport::ReadFileBytes(FixturePath("mp3-cbr128-44k-stereo-noinfo.mp3"));
    const std::vector<int32_t> frames = mp3judge::PacketPositions(FixturePath("mp3-cbr128-44k-stereo-noinfo.mp3"));
    ASSERT_GT(frames.size(), 10u);
    const size_t lastStart = static_cast<size_t>(frames.back());
    // keep is how many bytes of the last frame stay. CutTo 0 keeps the frame whole, so keep equals
    // its full size and nothing counts as partial.
    const size_t keep = c.CutTo == 0 ? whole.size() - lastStart : c.CutTo;
    // With Id3v1 set, "TAG" and 125 zero bytes form a 128-byte ID3v1 tag right after the kept
    // bytes.
    std::vector<uint8_t> source(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(lastStart + keep));
    if (c.Id3v1)
    {
        source.insert(source.end(), {'T', 'A', 'G'});
        source.resize(source.size() + 125, 0);
    }
    testsupport::ScopedTempDir dir;
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.File("cut.mp3"), source));
    Mp3Controller ctrl;
    ASSERT_TRUE(ctrl.OpenFile(dir.FileW("cut.mp3"), false, nullptr));
    // The frame count still matches ffprobe's, so the partial last frame is counted, and only
    // IsLastFrameWhole marks it.
    ASSERT_EQ(ctrl.GetInformer()->GetFramesCount(), static_cast<int>(frames.size()));
    const bool partial = keep < whole.size() - lastStart;
    EXPECT_EQ(ctrl.GetInformer()->IsLastFrameWhole(), !partial);
    {
        std::ofstream out(dir.File("part.mp3"), std::ios::binary);
        ASSERT_TRUE(ctrl.SaveFilePart(c.StartMs, 1000000, out, *ctrl.GetFileInfo(), nullptr));
    }
    const double fd = ctrl.GetFileInfo()->FrameDuration;
    // from is the frame holding the start. For 2000 ms, 2000 / 26.122 → frame 76, and for 0 ms it
    // is frame 0.
    const size_t from = static_cast<size_t>(frames[static_cast<size_t>(c.StartMs / fd)]);
    // A partial frame ends the expected slice at its own start, which drops it and any tag behind
    // it. A whole last frame keeps everything to the file's end.
    const size_t to = partial ? lastStart : source.size();
    const std::vector<uint8_t> written = testsupport::ReadFileBytes(dir.File("part.mp3"));
    EXPECT_GE(mp3walk::RebuiltHead(written, 0, written.size(), source, from, to), 0);
    // The count runs from the start frame to the end, less one when the last frame is partial.
    EXPECT_EQ(ctrl.CountPartFrames(c.StartMs, 1000000),
              static_cast<int>(frames.size()) - static_cast<int>(c.StartMs / fd) - (partial ? 1 : 0));
    std::string errors;
    // ffmpeg logs only errors and decodes to a null sink, so any output means the part does not
    // decode clean.
    testsupport::RunCommand("ffmpeg -nostdin -v error -i " + testsupport::ShellQuote(dir.File("part.mp3")) +
                                " -f null - 2>&1",
                            &errors);
    EXPECT_EQ(errors, "");
}

INSTANTIATE_TEST_SUITE_P(
    Tails, TruncatedDownload,
    ::testing::Values(TruncatedCase{"CutInTheAudio", 200, false, 2000},
                      TruncatedCase{"CutInTheSideInformation", 20, false, 2000},
                      TruncatedCase{"CutBeforeAnId3v1Tag", 300, true, 2000},
                      TruncatedCase{"WholePart", 250, true, 0},
                      TruncatedCase{"WholeLastFrameKeepsTheTag", 0, true, 2000}),
    [](const ::testing::TestParamInfo<TruncatedCase>& i) { return std::string(i.param.Name); });

TEST(SavePartFailures, WriteErrorsAndShortReadsAreNotSuccess)
{
    testsupport::ScopedTempDir dir;
    const std::string path = dir.File("src.mp3");
    ASSERT_TRUE(testsupport::WriteFileBytes(path, testsupport::ReadFileBytes(FixturePath("mp3-cbr128-44k-stereo.mp3"))));
    Mp3Controller ctrl;
    ASSERT_TRUE(ctrl.OpenFile(UTF82WSTR(path), true, nullptr));
    const FileInfoStruct& fi = *ctrl.GetFileInfo();

    // 1000 bytes is far less than a 2000 ms part needs, so the save must report the failed write.
    FullBuffer full(1000);
    std::ostream out(&full);
    EXPECT_FALSE(ctrl.SaveFilePart(0, 2000, out, fi, nullptr));

    // On Linux, every write to /dev/full fails. The check is skipped where that device cannot be
    // opened.
    std::ofstream devFull("/dev/full", std::ios::binary);
    if (devFull.is_open())
    {
        EXPECT_FALSE(ctrl.SaveFilePart(0, 2000, devFull, fi, nullptr));
    }

    // The source shrank since it was opened: the part would miss its end.
    ASSERT_EQ(::truncate(path.c_str(), 20000), 0);
    std::ostringstream sink;
    // A 100000 ms part reaches past the 20000 bytes still on disk, so the short read must fail the
    // save.
    EXPECT_FALSE(ctrl.SaveFilePart(0, 100000, sink, fi, nullptr));
    std::ostringstream head;
    // 100 ms ends in frame 100 / 26.122 → 3, so frames 0..2 are copied. That is why the size is
    // pointer(3) − pointer(0).
    EXPECT_TRUE(ctrl.SaveFilePart(0, 100, head, fi, nullptr));  // still readable
    EXPECT_EQ(head.str().size(), static_cast<size_t>(ctrl.GetInformer()->GetFramePointer(3) -
                                                     ctrl.GetInformer()->GetFramePointer(0)));

    // After CloseFile, the save fails and the stream stays empty.
    ctrl.CloseFile();
    std::ostringstream closed;
    EXPECT_FALSE(ctrl.SaveFilePart(0, 100, closed, fi, nullptr));
    EXPECT_TRUE(closed.str().empty());
}

TEST(Mp3ControllerReads, ReadFileData)
{
    const std::string path = FixturePath("mp3-cbr128-44k-stereo.mp3");
    const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
    Mp3Controller ctrl;
    char buf[16];
    // ReadFileData returns −1 when no file is open.
    EXPECT_EQ(ctrl.ReadFileData(buf, 4, 0), -1);  // not open
    ASSERT_TRUE(ctrl.OpenFile(UTF82WSTR(path), true, nullptr));
    ASSERT_EQ(ctrl.ReadFileData(buf, 16, 417), 16);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 16), std::vector<uint8_t>(bytes.begin() + 417, bytes.begin() + 433));
    // It returns a short count when fewer bytes remain, and 0 at the end of the file.
    EXPECT_EQ(ctrl.ReadFileData(buf, 16, static_cast<int>(bytes.size()) - 5), 5);
    EXPECT_EQ(ctrl.ReadFileData(buf, 16, static_cast<int>(bytes.size())), 0);
    EXPECT_EQ(ctrl.ReadFileData(buf, 4, 0), 4);  // the end-of-file state was cleared
    EXPECT_EQ(ctrl.CalculateDecodedDataSize(3), 15000);
}

// ---- bad input ----

enum class Expect
{
    // Either leaves the outcome open, for input such as random bytes where a header may or may not
    // be found.
    Fails,
    Opens,
    Either
};

struct BadCase
{
    const char* Name;
    // Make builds the file's bytes afresh for each run.
    std::vector<uint8_t> (*Make)();
    Expect Result;
};

std::vector<uint8_t> Empty() { return {}; }
std::vector<uint8_t> RandomBytes()
{
    // The fixed seed gives the same 65536 bytes on every run.
    std::mt19937 rng(12345);
    std::vector<uint8_t> b(65536);
    for (auto& x : b)
        x = static_cast<uint8_t>(rng());
    return b;
}
std::vector<uint8_t> Truncated()
{
    std::vector<uint8_t> b = testsupport::ReadFileBytes(FixturePath("mp3-tags-v1v2.mp3"));
    b.resize(1000);  // the ID3v2 tag, the Info frame and a bit of audio
    return b;
}
std::vector<uint8_t> TagOnly()
{
    std::vector<uint8_t> b = testsupport::ReadFileBytes(FixturePath("mp3-tags-v1v2.mp3"));
    b.resize(100);  // cut inside the ID3v2 tag
    return b;
}
std::vector<uint8_t> Id3SizePastEnd()
{
    mp3bytes::Stream s;
    s.AddId3v2(0);
    // Bytes 6..9 of an ID3v2 header hold its syncsafe size. 0x7F in the top byte alone makes at
    // least 0x7F × 2^21 = 266,338,304 bytes, far past the file's end.
    s.Bytes()[6] = 0x7F;
    s.Add(mp3bytes::Frame());
    return s.Bytes();
}
std::vector<uint8_t> LayerTwoOnly()
{
    mp3bytes::Stream s;
    mp3bytes::Frame f;
    // In an MPEG header, layer bits 2 mean Layer II, so the file has no Layer III frame.
    f.LayerBits = 2;
    for (int i = 0; i < 30; ++i)
        s.Add(f, 418);
    return s.Bytes();
}
// A free-format stream: every header has bit-rate index 0, so no frame has a length that
// the header tells; with lame's Info frame in front, or without one (lame -t).
std::vector<uint8_t> FreeFormat(bool infoFrame)
{
    mp3bytes::Stream s;
    mp3bytes::Frame f;
    f.BitRateIndex = 0;
    for (int i = 0; i < 40; ++i)
        s.Add(f, 1253);
    if (infoFrame)
        std::copy_n("Info", 4, s.Bytes().begin() + mp3bytes::SideInfoEnd(f));
    return s.Bytes();
}
std::vector<uint8_t> FreeFormatBehindInfo() { return FreeFormat(true); }
std::vector<uint8_t> FreeFormatAlone() { return FreeFormat(false); }
std::vector<uint8_t> ZerosThenOneFrame()
{
    mp3bytes::Stream s;
    // 5000 zero bytes come before the only frame; the file is still expected to open.
    s.AddBytes(std::vector<uint8_t>(5000, 0));
    s.Add(mp3bytes::Frame());
    return s.Bytes();
}

class BadInput : public ::testing::TestWithParam<BadCase>
{
};

// Opening, saving and Update on broken input must not crash. A saved part may be no larger than
// the input, and the source bytes must be unchanged afterwards.
TEST_P(BadInput, NeverCrashesNorWritesTheSource)
{
    const BadCase& c = GetParam();
    testsupport::ScopedTempDir dir;
    const std::vector<uint8_t> bytes = c.Make();
    const std::string path = dir.File("bad.mp3");
    ASSERT_TRUE(testsupport::WriteFileBytes(path, bytes));
    {
        // The controller lives in an inner scope so it is destroyed before the source bytes are
        // compared.
        Mp3Controller ctrl;
        const bool opened = ctrl.OpenFile(UTF82WSTR(path), true, nullptr);
        if (c.Result == Expect::Fails)
        {
            EXPECT_FALSE(opened);
        }
        if (c.Result == Expect::Opens)
        {
            EXPECT_TRUE(opened);
        }
        if (opened)
        {
            std::ostringstream out;
            EXPECT_TRUE(ctrl.SaveFilePart(0, 100000, out, *ctrl.GetFileInfo(), nullptr));
            EXPECT_LE(out.str().size(), bytes.size());
        }
        // Update must succeed whenever the open did.
        EXPECT_TRUE(ctrl.Update() || !opened);
    }
    EXPECT_EQ(testsupport::ReadFileBytes(path), bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadInput,
    ::testing::Values(BadCase{"ZeroBytes", Empty, Expect::Fails},
                      BadCase{"RandomBytes", RandomBytes, Expect::Either},
                      BadCase{"Truncated", Truncated, Expect::Opens},
                      BadCase{"CutInsideTheId3v2Tag", TagOnly, Expect::Fails},
                      BadCase{"Id3v2SizePastTheEnd", Id3SizePastEnd, Expect::Fails},
                      BadCase{"LayerTwoOnly", LayerTwoOnly, Expect::Fails},
                      BadCase{"FreeFormatBehindInfo", FreeFormatBehindInfo, Expect::Fails},
                      BadCase{"FreeFormat", FreeFormatAlone, Expect::Fails},
                      BadCase{"ZerosThenOneFrame", ZerosThenOneFrame, Expect::Opens}),
    [](const ::testing::TestParamInfo<BadCase>& i) { return std::string(i.param.Name); });

TEST(Mp3ControllerPaths, Utf8NamesMissingFilesAndThe2GiBLimit)
{
    testsupport::ScopedTempDir dir;
    // The name mixes Cyrillic, a Latin accent, an emoji, spaces and apostrophes, so the file name
    // must survive the UTF-8 to wide conversion.
    const std::string name = "Тест ñ 😀 'x'.mp3";
    const std::string path = dir.File(name);
    ASSERT_TRUE(testsupport::WriteFileBytes(path, testsupport::ReadFileBytes(FixturePath("mp3-cbr128-44k-stereo.mp3"))));
    Mp3Controller ctrl;
    ASSERT_TRUE(ctrl.OpenFile(UTF82WSTR(path), true, nullptr));
    EXPECT_EQ(ctrl.GetFileInfo()->FileName, UTF82WSTR(name));
    EXPECT_GT(ctrl.GetFileInfo()->NumFrames, 100u);

    Mp3Controller missing;
    EXPECT_FALSE(missing.OpenFile(dir.FileW("missing.mp3"), true, nullptr));

    const std::string big = dir.File("big.mp3");
    ASSERT_TRUE(testsupport::WriteFileBytes(big, testsupport::ReadFileBytes(FixturePath("mp3-cbr128-44k-stereo.mp3"))));
    // truncate extends the file to exactly 2^31 bytes without writing them. That is one past the
    // largest int32, and the open must refuse it.
    ASSERT_EQ(::truncate(big.c_str(), 0x80000000LL), 0);  // sparse
    Mp3Controller huge;
    EXPECT_FALSE(huge.OpenFile(dir.FileW("big.mp3"), true, nullptr));
}

TEST(Mp3ControllerUpdate, RescansAGrownFile)
{
    testsupport::ScopedTempDir dir;
    const std::vector<uint8_t> full = testsupport::ReadFileBytes(FixturePath("mp3-cbr128-44k-stereo-noinfo.mp3"));
    const std::string path = dir.File("grow.mp3");
    ASSERT_TRUE(testsupport::WriteFileBytes(path, std::vector<uint8_t>(full.begin(), full.begin() + 20000)));
    Mp3Controller ctrl;
    ASSERT_TRUE(ctrl.OpenFile(UTF82WSTR(path), true, nullptr));
    // The file grows to its full size after it was opened with only 20000 bytes.
    ASSERT_TRUE(testsupport::WriteFileBytes(path, full));
    ASSERT_TRUE(ctrl.Update());
    // After Update, the rescanned frame offsets must equal ffprobe's packet positions for the full
    // file.
    EXPECT_EQ(ctrl.GetInformer()->m_FrameOffsets, mp3judge::PacketPositions(path));
    EXPECT_EQ(ctrl.GetFileInfo()->FileSize, static_cast<int32_t>(full.size()));
    EXPECT_EQ(ctrl.GetFileInfo()->NumFrames, mp3judge::PacketPositions(path).size());
}
}  // namespace
