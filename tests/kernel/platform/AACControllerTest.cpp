// AAC controller against ffprobe and ffmpeg: description and predecoded data of every kind
// of source, draw data, lossless range writes and removals, and files that must not open.
#include "kernel/platform/AACController.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <utility>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "AACProbe.h"
#include "base/FilePaths.h"
#include "base/StringConversions.h"
#include "base/TempFiles.h"
#include "kernel/platform/AACMovie.h"
#include "kernel/platform/AudioExtractor.h"
#include "support/TestSupport.h"

using testsupport::FixturePath;
using testsupport::FixturePathW;
using testsupport::ReadFileBytes;
using testsupport::ScopedTempDir;
using testsupport::WriteFileBytes;

namespace
{
// One AAC frame of 1024 samples at 44.1 kHz, about 0.02322 s. It serves as the tolerance for
// durations and as the step of the sample index, even for the 48 kHz sources.
const double kFrameSeconds = 1024.0 / 44100.0;

// Opens with predecoding and returns null when the open fails, so each caller must check the
// pointer before use.
std::unique_ptr<AACController> Open(const std::string& path)
{
    std::unique_ptr<AACController> c(new AACController);
    if (!c->OpenFile(UTF82WSTR(path), true, nullptr))
        return nullptr;
    return c;
}

/// Duration of a source as the reference tools see it: the container's, or for an ADTS
/// stream (whose container duration is an estimate) the sum of its packets.
double ReferenceSeconds(const std::string& path, bool adts)
{
    // An ADTS stream goes by its packets' total because its container duration is only estimated;
    // any other source goes by the container's duration.
    return adts ? aacprobe::PacketDuration(path) : aacprobe::Duration(path);
}

/// The packets that a write keeping the given source ranges (seconds, [from, to)) must hold:
/// those whose middle lies in a kept range, and the priming packets before time 0 when the
/// start is kept.
std::vector<std::string> ExpectedPackets(const std::vector<aacprobe::Packet>& source, double tb,
                                         const std::vector<std::pair<double, double>>& kept)
{
    // Hashes are appended range by range and, within a range, in source packet order. The result
    // matches the written file only if the kept ranges are listed in source order and do not
    // overlap.
    std::vector<std::string> hashes;
    for (const auto& range : kept)
        for (const aacprobe::Packet& p : source)
        {
            // The packet's middle in seconds is its pts plus half its duration, scaled by the time
            // base. For example, with tb = 1/44100, pts 44100 and duration 1024 give a middle of
            // 45612 / 44100 ≈ 1.034 s, which falls in a range starting at 1.0.
            const double middle = (p.pts + p.duration / 2.0) * tb;
            // Packets with a negative pts are kept only by a range that starts at 0, so a range
            // beginning later never picks up the priming packets.
            if ((middle >= range.first && middle < range.second) || (range.first == 0 && p.pts < 0))
                hashes.push_back(p.hash);
        }
    return hashes;
}

/// Opens the file without predecoding beside a full open: the description must be the same,
/// and an MP4 file must be described without decoding.
void ExpectScanMatchesFullOpen(const std::string& path, const AACController& full, bool adts)
{
    // The extraction counter is read before the scan, so the difference counts only this scan's
    // decodes: one for an ADTS stream and none for MP4.
    const int before = AudioExtractor::ExtractionRuns();
    AACController scan;
    ASSERT_TRUE(scan.OpenFile(UTF82WSTR(path), false, nullptr));
    EXPECT_EQ(AudioExtractor::ExtractionRuns() - before, adts ? 1 : 0) << path;
    const FileInfoStruct& a = *scan.GetFileInfo();
    // The cast lets GetFileInfo be called through the const reference to the full-open controller.
    const FileInfoStruct& b = *const_cast<AACController&>(full).GetFileInfo();
    EXPECT_EQ(a.Length, b.Length) << path;
    EXPECT_EQ(a.SampleRate, b.SampleRate);
    EXPECT_EQ(a.ChannelCount, b.ChannelCount);
    EXPECT_EQ(a.FileSize, b.FileSize);
    EXPECT_EQ(a.FileName, b.FileName);
    EXPECT_EQ(a.Title, b.Title);
    // An open without predecoding leaves no samples for MP4. An ADTS scan still has samples,
    // because describing that stream requires decoding it.
    EXPECT_EQ(scan.GetSamples()->empty(), !adts);
}

bool IsMP4(const std::string& path)
{
    // Any format name from the probe that contains "mp4" counts as MP4.
    return aacprobe::FormatName(path).find("mp4") != std::string::npos;
}
}  // namespace

// --- Opening: description and predecoded data --------------------------------------------

struct OpenCase
{
    const char* file;
    int rate;
    int channels;
    bool toneSilenceTone;  ///< 1 s tone, 1 s silence, 1 s tone
    // This selects the packet-sum reference duration, and it sets the expectation that a scan
    // decodes once.
    bool adts;
};

class AACOpen : public ::testing::TestWithParam<OpenCase>
{
};

TEST_P(AACOpen, DescribesTheSourceAndFollowsItsAudio)
{
    ASSERT_TRUE(aacprobe::HaveTools());
    const OpenCase& c = GetParam();
    const std::string path = FixturePath(c.file);
    std::unique_ptr<AACController> ctrl = Open(path);
    ASSERT_TRUE(ctrl);
    const FileInfoStruct& info = *ctrl->GetFileInfo();
    EXPECT_EQ(info.FileType, FileTypeAAC);
    EXPECT_TRUE(info.IsOpen);
    EXPECT_EQ(info.FilePath, UTF82WSTR(path));
    EXPECT_EQ(info.FileName, UTF82WSTR(c.file));
    EXPECT_EQ(info.FileSize, FileSizeOf(UTF82WSTR(path)));
    EXPECT_EQ(info.SampleRate, c.rate);
    EXPECT_EQ(info.ChannelCount, c.channels);
    // Every case expects 1024/44100 s expressed in ms, the 48 kHz sources included.
    EXPECT_DOUBLE_EQ(info.FrameDuration, 23.219954648526077);
    EXPECT_DOUBLE_EQ(ctrl->GetSampleLength(), 23.219954648526077);
    EXPECT_FALSE(info.IsTemp);

    // Length lies within one 1024-sample frame of the reference duration, and is the count
    // of predecoded samples times their length.
    const double reference = ReferenceSeconds(path, c.adts);
    ASSERT_GT(reference, 0);
    // Length is in ms and must lie within one frame of the reference seconds.
    EXPECT_NEAR(info.Length / 1000.0, reference, kFrameSeconds);
    const GraphSampleVector& samples = *ctrl->GetSamples();
    // GetSampleData must return the very same vector as GetSamples, not a copy.
    EXPECT_EQ(ctrl->GetSampleData(), &samples);
    // Length is the sample count times the frame length in ms, truncated. For example, 130 samples
    // give 130 × 23.21995 = 3018.59, which becomes 3018.
    EXPECT_EQ(info.Length, static_cast<uint32_t>(samples.size() * 0.023219954648526078 * 1000.0));
    ExpectScanMatchesFullOpen(path, *ctrl, c.adts);

    if (c.toneSilenceTone)
    {
        // Converts a time to the index of the frame that contains it, by truncation. For example,
        // 1.15 s gives 49, 1.85 s gives 79 and 2.9 s gives 124.
        auto index = [](double seconds) { return static_cast<size_t>(seconds / kFrameSeconds); };
        ASSERT_GT(samples.size(), index(2.9));
        // Only the middle of the silent second is checked, with 0.15 s off each edge, so frames
        // that overlap the tone's edges are skipped.
        for (size_t i = index(1.15); i < index(1.85); ++i)
            EXPECT_EQ(samples[i], kFillerSample) << "silent sample " << i;
        // These times lie inside the two tone seconds, away from their edges.
        for (double t : {0.1, 0.5, 0.9, 2.1, 2.5, 2.9})
        {
            const GraphSample& s = samples[index(t)];
            // A tone must spread the level well below and above the silent value on both sides.
            EXPECT_LT(s.Min, 90) << t;
            EXPECT_GT(s.Max, 166) << t;
            EXPECT_EQ(s.Reserved1 | s.Reserved2 | s.Reserved3, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, AACOpen,
    ::testing::Values(OpenCase{"aac-44k-stereo.m4a", 44100, 2, true, false},
                      OpenCase{"aac-44k-mono.m4a", 44100, 1, true, false},
                      OpenCase{"aac-48k-stereo.m4a", 48000, 2, true, false},
                      OpenCase{"aac-48k-mono.m4a", 48000, 1, true, false},
                      OpenCase{"aac-44k-stereo-faststart.m4a", 44100, 2, true, false},
                      OpenCase{"aac-10s-44k-stereo.m4a", 44100, 2, false, false},
                      OpenCase{"aac-44k-stereo.aac", 44100, 2, true, true}));

TEST(AACController, ReadsTagsAndLeavesAbsentOnesEmpty)
{
    // A tagged file with a non-Latin title and a symbol checks that tags come through as wide
    // strings intact.
    std::unique_ptr<AACController> tagged = Open(FixturePath("aac-44k-stereo-tags.m4a"));
    ASSERT_TRUE(tagged);
    const FileInfoStruct& t = *tagged->GetFileInfo();
    EXPECT_EQ(t.Title, L"Заголовок ♪");
    EXPECT_EQ(t.Artist, L"Artist");
    EXPECT_EQ(t.Album, L"Album");
    EXPECT_EQ(t.Composer, L"Composer");
    EXPECT_EQ(t.Comment, L"A comment");
    EXPECT_EQ(t.GenreString, L"Jazz");
    EXPECT_EQ(t.Year, L"1999");
    EXPECT_EQ(t.Copyright, L"(c) Owner");

    for (const char* name : {"aac-44k-stereo.m4a", "aac-44k-stereo.aac"})
    {
        std::unique_ptr<AACController> plain = Open(FixturePath(name));
        ASSERT_TRUE(plain) << name;
        const FileInfoStruct& p = *plain->GetFileInfo();
        // Both an MP4 file and an ADTS stream without tags must leave every text field empty and
        // the genre index at 0.
        EXPECT_TRUE(p.Title.empty() && p.Artist.empty() && p.Album.empty() && p.Composer.empty() &&
                    p.Comment.empty() && p.GenreString.empty() && p.Year.empty() && p.Copyright.empty())
            << name;
        EXPECT_EQ(p.GenreIndex, 0);
    }
}

TEST(AACController, DrawDataCondensesPredecodedData)
{
    std::unique_ptr<AACController> ctrl = Open(FixturePath("aac-44k-stereo.m4a"));
    ASSERT_TRUE(ctrl);
    const GraphSampleVector& samples = *ctrl->GetSamples();
    const int length = static_cast<int>(ctrl->GetFileInfo()->Length);
    GraphSampleList out;

    // Zero columns is a success that produces nothing, while a negative count fails. In both cases
    // the output list stays empty.
    EXPECT_TRUE(ctrl->GetDrawData(0, length, out, 0, 1.0));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(ctrl->GetDrawData(0, length, out, -1, 1.0));
    EXPECT_TRUE(out.empty());

    // Coarse columns: each spans several samples and takes their lowest and highest level.
    ASSERT_TRUE(ctrl->GetDrawData(0, 3000, out, 30, 100.0));
    // Thirty columns of 100 ms cover 0 to 3000 ms.
    ASSERT_EQ(out.size(), 30u);
    int column = 0;
    for (const GraphSample& point : out)
    {
        // Column c covers samples from floor(100c / 23.22) up to, but not including, floor(100(c +
        // 1) / 23.22). For example, column 0 covers samples 0 to 3 and column 1 covers samples 4
        // to 7.
        const size_t g = static_cast<size_t>(100.0 * column / 23.219954648526077);
        const size_t h = static_cast<size_t>(100.0 * (column + 1) / 23.219954648526077);
        // Starting at the extremes ensures that any sample in the column replaces both values.
        uint8_t lo = 255, hi = 0;
        for (size_t k = g; k < h; ++k)
        {
            // Indices past the data are clamped to the last sample, which mirrors how draw data
            // repeats the last sample.
            const GraphSample& s = samples[std::min(k, samples.size() - 1)];
            lo = std::min(lo, s.Min);
            hi = std::max(hi, s.Max);
        }
        EXPECT_EQ(point.Min, lo) << column;
        EXPECT_EQ(point.Max, hi) << column;
        ++column;
    }
    auto it = out.begin();
    // Column 15 spans 1.5 to 1.6 s, which is samples 64 to 68, all inside the silence.
    std::advance(it, 15);  // 1.5 s: the silent second
    EXPECT_EQ(*it, kFillerSample);

    // Fine columns within one sample copy it; beyond the data the last sample repeats.
    out.clear();
    // Columns of 5 ms are narrower than a sample, so each column copies the sample at floor(5c /
    // 23.22). Columns 0 to 4 copy sample 0, and column 5 copies sample 1.
    ASSERT_TRUE(ctrl->GetDrawData(0, 100, out, 20, 5.0));
    column = 0;
    for (const GraphSample& point : out)
        EXPECT_EQ(point, samples[static_cast<size_t>(5.0 * column++ / 23.219954648526077)]);
    out.clear();
    // A request that lies wholly past the end still succeeds, and all 8 columns repeat the last
    // sample.
    ASSERT_TRUE(ctrl->GetDrawData(length + 1000, length + 5000, out, 8, 500.0));
    ASSERT_EQ(out.size(), 8u);
    for (const GraphSample& point : out)
        EXPECT_EQ(point, samples.back());
}

// --- Writing a range ------------------------------------------------------------------------

struct RangeCase
{
    const char* file;
    int startMs;
    int lengthMs;  ///< -1: to the end of the source
    bool adts;
};

class AACSavePart : public ::testing::TestWithParam<RangeCase>
{
};

TEST_P(AACSavePart, WritesTheRangesPacketsAsMP4)
{
    ASSERT_TRUE(aacprobe::HaveTools());
    const RangeCase& c = GetParam();
    const std::string source = FixturePath(c.file);
    std::unique_ptr<AACController> ctrl = Open(source);
    ASSERT_TRUE(ctrl);
    // A negative lengthMs becomes the rest of the file, that is, Length minus the start.
    const int length = c.lengthMs >= 0 ? c.lengthMs : static_cast<int>(ctrl->GetFileInfo()->Length) - c.startMs;

    ScopedTempDir dir;
    FileInfoStruct target;
    target.FilePath = dir.FileW("part.m4a");
    // The stream argument must stay empty because the part is written to target.FilePath.
    std::ostringstream unused;
    ASSERT_TRUE(ctrl->SaveFilePart(c.startMs, length, unused, target, nullptr));
    EXPECT_TRUE(unused.str().empty());
    const std::string out = dir.File("part.m4a");

    EXPECT_EQ(aacprobe::AudioCodec(out), "aac");
    EXPECT_TRUE(IsMP4(out)) << aacprobe::FormatName(out);
    const double sourceSeconds = ReferenceSeconds(source, c.adts);
    const double start = c.startMs / 1000.0;
    // 1e9 stands for an open end; it is clipped to the source's duration on the next line.
    const double end = c.lengthMs >= 0 ? start + c.lengthMs / 1000.0 : 1e9;
    // The written duration may differ from the requested range by up to two frames, because whole
    // packets are kept.
    EXPECT_NEAR(aacprobe::Duration(out), std::min(end, sourceSeconds) - start, 2 * kFrameSeconds);

    double tb = 0;
    // The probe also fills in tb, the time base that ExpectedPackets needs to place each packet.
    const std::vector<aacprobe::Packet> packets = aacprobe::Packets(source, &tb, c.adts);
    ASSERT_FALSE(packets.empty());
    // Equal hashes in equal order show that the write copies compressed packets without
    // re-encoding them.
    EXPECT_EQ(aacprobe::PacketHashes(out), ExpectedPackets(packets, tb, {{start, end}}));
    // The source's metadata comes along.
    EXPECT_EQ(aacprobe::Tags(out)["title"], aacprobe::Tags(source)["title"]);

    // A fade opens the written part without decoding it and must measure the same length.
    std::unique_ptr<AACController> part = Open(out);
    ASSERT_TRUE(part);
    ExpectScanMatchesFullOpen(out, *part, false);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, AACSavePart,
    ::testing::Values(RangeCase{"aac-44k-stereo.m4a", 0, -1, false},
                      RangeCase{"aac-44k-stereo.m4a", 0, 1000, false},
                      RangeCase{"aac-44k-stereo.m4a", 1000, 1000, false},
                      RangeCase{"aac-44k-stereo.m4a", 2000, -1, false},
                      RangeCase{"aac-44k-stereo.m4a", 510, 1490, false},
                      RangeCase{"aac-48k-mono.m4a", 700, 1600, false},
                      RangeCase{"aac-48k-stereo.m4a", 0, 2777, false},
                      RangeCase{"aac-48k-stereo.m4a", 333, 1234, false},
                      RangeCase{"aac-44k-stereo-faststart.m4a", 1000, 1000, false},
                      RangeCase{"aac-44k-stereo-tags.m4a", 250, 2000, false},
                      RangeCase{"aac-44k-stereo.aac", 0, 1500, true},
                      RangeCase{"aac-44k-stereo.aac", 1000, -1, true}));

// --- Writing without ranges -------------------------------------------------------------------

struct RemoveCase
{
    std::map<int, int> removed;                   ///< start ms -> length ms
    std::vector<std::pair<double, double>> kept;  ///< seconds of source time
};

class AACRemove : public ::testing::TestWithParam<RemoveCase>
{
};

TEST_P(AACRemove, KeepsTheRestInSourceOrder)
{
    ASSERT_TRUE(aacprobe::HaveTools());
    const std::string source = FixturePath("aac-10s-44k-stereo.m4a");
    std::unique_ptr<AACController> ctrl = Open(source);
    ASSERT_TRUE(ctrl);
    ScopedTempDir dir;
    const std::string out = dir.File("rest.m4a");
    ASSERT_TRUE(ctrl->RemoveFragments(GetParam().removed, UTF82WSTR(out)));

    const double sourceSeconds = aacprobe::Duration(source);
    double keptSeconds = 0;
    // Each kept range is clipped to the source's duration. For example, the first case with a 10 s
    // source keeps (5 − 1) + (10 − 7) = 7 s.
    for (const auto& range : GetParam().kept)
        keptSeconds += std::min(range.second, sourceSeconds) - range.first;
    // With nothing removed the output must match almost exactly, within 1.1 ms. Removals may be
    // off by two frames.
    const double tolerance = GetParam().removed.empty() ? 0.0011 : 2 * kFrameSeconds;
    EXPECT_NEAR(aacprobe::Duration(out), keptSeconds, tolerance);
    double tb = 0;
    const std::vector<aacprobe::Packet> packets = aacprobe::Packets(source, &tb);
    EXPECT_EQ(aacprobe::PacketHashes(out), ExpectedPackets(packets, tb, GetParam().kept));
}

// Following the first case's comment, the removal keys are source times. The third case removes
// [2.5 s, 3 s) and [8 s, 13 s); the second removal runs past the end, so the kept audio stops at 8
// s.
INSTANTIATE_TEST_SUITE_P(
    Ranges, AACRemove,
    ::testing::Values(
        // Deletes [0 s, 1 s) and then, on the shortened movie, [4 s, 6 s).
        RemoveCase{{{0, 1000}, {5000, 2000}}, {{1.0, 5.0}, {7.0, 1e9}}},
        // Nothing removed: the whole source, encoder delay and all.
        RemoveCase{{}, {{0.0, 1e9}}},
        RemoveCase{{{2500, 500}, {8000, 5000}}, {{0.0, 2.5}, {3.0, 8.0}}}));

// --- Writes in turn ---------------------------------------------------------------------------

namespace
{
/// One write of a controller: a range (remove empty) or the source without ranges.
struct TurnWrite
{
    int startMs;
    int lengthMs;
    std::map<int, int> removed;
};

/// Makes one write of `ctrl` into `path`.
bool WriteTurn(AACController& ctrl, const TurnWrite& w, const std::wstring& path)
{
    // A non-empty removal map selects RemoveFragments and ignores the start and length. An empty
    // map means a range write.
    if (!w.removed.empty())
        return ctrl.RemoveFragments(w.removed, path);
    FileInfoStruct target;
    target.FilePath = path;
    std::ostringstream unused;
    return ctrl.SaveFilePart(w.startMs, w.lengthMs, unused, target, nullptr);
}
}  // namespace

// The parts of a split are written one after another by one controller, which reads the
// source's sample table once: every write gives the bytes a freshly opened controller writes,
// whether it keeps the source's start or not, and in any order.
TEST(AACController, WritesInTurnAsAFreshControllerDoes)
{
    const std::string source = FixturePath("aac-10s-44k-stereo.m4a");
    // The plan mixes range writes and removals, with some keeping the start and some not, in no
    // time order, so the controller's reused state meets every kind of write after every other
    // kind.
    const std::vector<TurnWrite> plan = {
        {3000, 2000, {}}, {5000, 2000, {}}, {0, 0, {{0, 1000}, {5000, 2000}}}, {0, 1500, {}}, {7000, 3000, {}},
        {0, 0, {{2500, 500}, {8000, 5000}}}, {1000, 1000, {}}, {9500, 500, {}}, {2000, 4000, {}}};
    std::unique_ptr<AACController> inTurn = Open(source);
    ASSERT_TRUE(inTurn);
    ScopedTempDir dir;
    for (size_t i = 0; i < plan.size(); ++i)
    {
        // Each turn overwrites the same target. It is then compared byte for byte with the output
        // of a controller freshly opened for that one write.
        ASSERT_TRUE(WriteTurn(*inTurn, plan[i], dir.FileW("turn.m4a"))) << i;
        std::unique_ptr<AACController> fresh = Open(source);
        ASSERT_TRUE(fresh);
        ASSERT_TRUE(WriteTurn(*fresh, plan[i], dir.FileW("fresh.m4a"))) << i;
        EXPECT_EQ(ReadFileBytes(dir.File("turn.m4a")), ReadFileBytes(dir.File("fresh.m4a"))) << i;
    }
}

// A source that another file has replaced, or that was written over, is read anew: the next
// write holds the new file's packets.
TEST(AACController, WriteAfterTheSourceChangedReadsItAnew)
{
    // The rename case puts a new file at the source's path. The other case writes new bytes into
    // the existing file.
    for (bool rename : {true, false})
    {
        ScopedTempDir dir;
        const std::string source = dir.File("source.m4a");
        ASSERT_TRUE(aacprobe::CopyFile(FixturePath("aac-10s-44k-stereo.m4a"), source));
        std::unique_ptr<AACController> ctrl = Open(source);
        ASSERT_TRUE(ctrl);
        const TurnWrite part = {3000, 2000, {}};
        // This first write makes the controller read the original source's sample table before the
        // source changes.
        ASSERT_TRUE(WriteTurn(*ctrl, part, dir.FileW("before.m4a")));

        const std::vector<uint8_t> other = ReadFileBytes(FixturePath("aac-split-44k-stereo.m4a"));
        if (rename)
        {
            ASSERT_TRUE(WriteFileBytes(dir.File("other.m4a"), other));
            boost::filesystem::rename(dir.File("other.m4a"), source);
        }
        else
        {
            ASSERT_TRUE(WriteFileBytes(source, other));
        }
        ASSERT_TRUE(WriteTurn(*ctrl, part, dir.FileW("after.m4a"))) << rename;
        std::unique_ptr<AACController> fresh = Open(source);
        ASSERT_TRUE(fresh);
        ASSERT_TRUE(WriteTurn(*fresh, part, dir.FileW("fresh.m4a")));
        EXPECT_EQ(ReadFileBytes(dir.File("after.m4a")), ReadFileBytes(dir.File("fresh.m4a"))) << rename;
        // The second write must differ from the first, which shows that the old table was not
        // reused.
        EXPECT_NE(ReadFileBytes(dir.File("after.m4a")), ReadFileBytes(dir.File("before.m4a"))) << rename;
    }
}

// --- Refusals ---------------------------------------------------------------------------------

TEST(AACController, RefusesToWriteOverItsSource)
{
    ScopedTempDir dir;
    const std::string path = dir.File("src.m4a");
    ASSERT_TRUE(aacprobe::CopyFile(FixturePath("aac-44k-stereo.m4a"), path));
    boost::system::error_code ec;
    // The link gives the source a third spelling. The test stops if the link cannot be created.
    boost::filesystem::create_symlink(path, dir.File("link.m4a"), ec);
    ASSERT_FALSE(ec);
    const std::vector<uint8_t> before = ReadFileBytes(path);
    std::unique_ptr<AACController> ctrl = Open(path);
    ASSERT_TRUE(ctrl);

    std::ostringstream unused;
    // The plain path, a path with "./" in it and the link all name the source. Both kinds of write
    // must refuse every one of them.
    for (const std::string& spelling : {path, dir.Path() + "/./src.m4a", dir.File("link.m4a")})
    {
        FileInfoStruct target;
        target.FilePath = UTF82WSTR(spelling);
        EXPECT_FALSE(ctrl->SaveFilePart(500, 1000, unused, target, nullptr)) << spelling;
        EXPECT_FALSE(ctrl->RemoveFragments({{0, 1000}}, UTF82WSTR(spelling))) << spelling;
    }
    // An empty target path must be refused as well.
    EXPECT_FALSE(ctrl->RemoveFragments({{0, 1000}}, L""));
    EXPECT_EQ(ReadFileBytes(path), before);
    // Only the source and the link remain in the folder, so a refused write leaves no file behind.
    EXPECT_EQ(std::distance(boost::filesystem::directory_iterator(dir.Path()), {}), 2);
}

TEST(AACController, FailedWriteLeavesTargetAsItWas)
{
    ScopedTempDir dir;
    const std::string path = dir.File("src.m4a");
    ASSERT_TRUE(aacprobe::CopyFile(FixturePath("aac-44k-stereo.m4a"), path));
    std::unique_ptr<AACController> ctrl = Open(path);
    ASSERT_TRUE(ctrl);
    const std::string existing = dir.File("existing.m4a");
    // An existing three-byte target must come through every failed write unchanged.
    ASSERT_TRUE(WriteFileBytes(existing, {'o', 'l', 'd'}));

    FileInfoStruct target;
    target.FilePath = UTF82WSTR(existing);
    std::ostringstream unused;
    // A range that holds no packet leaves nothing to write.
    EXPECT_FALSE(ctrl->SaveFilePart(1000, 0, unused, target, nullptr));
    // A target folder that does not exist.
    FileInfoStruct nowhere;
    nowhere.FilePath = dir.FileW("missing/part.m4a");
    // The write fails and creates neither the folder nor the file.
    EXPECT_FALSE(ctrl->SaveFilePart(0, 1000, unused, nowhere, nullptr));
    // The source vanished after opening.
    ASSERT_TRUE(RemoveFileQuietly(UTF82WSTR(path)));
    EXPECT_FALSE(ctrl->SaveFilePart(0, 1000, unused, target, nullptr));
    // Even an empty removal map fails once the source is gone.
    EXPECT_FALSE(ctrl->RemoveFragments({}, UTF82WSTR(existing)));

    EXPECT_EQ(ReadFileBytes(existing), std::vector<uint8_t>({'o', 'l', 'd'}));
    // Only the untouched target remains, so no failed write leaves a partial or temporary file.
    EXPECT_EQ(std::distance(boost::filesystem::directory_iterator(dir.Path()), {}), 1);
}

// --- Files that must not open -----------------------------------------------------------------

struct BadCase
{
    const char* name;
    const char* fixture;  ///< copied (and cut) into place; null: made by the test
    double keep;          ///< fraction of the fixture's bytes kept (1: all)
};

class AACBadInput : public ::testing::TestWithParam<BadCase>
{
};

TEST_P(AACBadInput, FailsCleanlyAndWritesNothing)
{
    const BadCase& c = GetParam();
    ScopedTempDir dir;
    const std::string path = dir.File("bad.m4a");
    const std::string name = c.name;
    // A case with a fixture writes the first `keep` fraction of the fixture's bytes as the bad
    // file.
    if (c.fixture)
    {
        std::vector<uint8_t> bytes = ReadFileBytes(FixturePath(c.fixture));
        ASSERT_FALSE(bytes.empty());
        // The byte count is truncated. A keep of 1.0 copies the whole fixture.
        bytes.resize(static_cast<size_t>(bytes.size() * c.keep));
        ASSERT_TRUE(WriteFileBytes(path, bytes));
    }
    else if (name == "random")
    {
        std::vector<uint8_t> bytes(20000);
        uint32_t x = 12345;
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
        ASSERT_TRUE(WriteFileBytes(path, bytes));
    }
    else if (name == "empty")
    {
        // An empty file is written.
        ASSERT_TRUE(WriteFileBytes(path, {}));
    }

    AACController ctrl;
    // The "missing" case writes nothing, so the open meets a path with no file at all.
    EXPECT_FALSE(ctrl.OpenFile(UTF82WSTR(path), true, nullptr));
    const FileInfoStruct& info = *ctrl.GetFileInfo();
    // A failed open leaves the description reset: type other, not open, zero length and no path.
    EXPECT_EQ(info.FileType, FileTypeOther);
    EXPECT_FALSE(info.IsOpen);
    EXPECT_EQ(info.Length, 0u);
    EXPECT_TRUE(info.FilePath.empty());

    AACMovie movie;
    EXPECT_FALSE(movie.Open(UTF82WSTR(path)));
    // A movie that failed to open must refuse to write, and must create no output file.
    EXPECT_FALSE(movie.WriteFlattened(dir.FileW("out.m4a")));
    EXPECT_FALSE(boost::filesystem::exists(dir.File("out.m4a")));
}

INSTANTIATE_TEST_SUITE_P(
    Files, AACBadInput,
    ::testing::Values(BadCase{"movie header at the end, cut in half", "aac-44k-stereo.m4a", 0.5},
                      BadCase{"cut inside the audio after the movie header", "aac-44k-stereo-faststart.m4a", 0.6},
                      BadCase{"cut just before the end", "aac-44k-stereo-faststart.m4a", 0.995},
                      BadCase{"cut inside the movie header", "aac-44k-stereo-faststart.m4a", 0.01},
                      BadCase{"cut inside the movie header at the end", "aac-44k-stereo.m4a", 0.99},
                      BadCase{"no sound track", "aac-noaudio.m4a", 1.0},
                      BadCase{"MP3 named m4a", "aac-is-mp3.m4a", 1.0},
                      BadCase{"random", nullptr, 1.0},
                      BadCase{"empty", nullptr, 1.0},
                      BadCase{"missing", nullptr, 1.0}));
