// AACGain on real files: refusals with their messages and the file untouched, failures of the
// walk, fades whose level rises and falls, and a change that waits for another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "aacgain/aacgain.h"
#include "base/FileLock.h"
#include "base/FileReplacement.h"
#include "base/Multiplicator.h"
#include "base/TempFiles.h"
#include "kernel/gain/AACGain.h"
#include "support/ScopedTempFolder.h"
#include "support/TestSupport.h"
#include "support/WorkingCopies.h"

using testsupport::FixturePath;
using testsupport::ReadFileBytes;
using testsupport::ScopedTempDir;
using testsupport::WriteFileBytes;

namespace
{
const wchar_t* const kCouldNotOpen = L"Could not open file to apply changes.";
const wchar_t* const kUnable = L"Unable to apply the gain. Perhaps the file format is not supported.";

std::wstring W(const std::string& s) { return std::wstring(s.begin(), s.end()); }

/// Turns the AudioSpecificConfig of an ffmpeg-made AAC-LC file (12 10 56 E5 00: LC, 44100 Hz,
/// stereo, SBR signalled absent) into one that signals SBR explicitly.
bool SignalSbr(std::vector<uint8_t>& file)
{
    const uint8_t from[] = {0x05, 0x80, 0x80, 0x80, 0x05, 0x12, 0x10, 0x56, 0xE5, 0x00};
    auto it = std::search(file.begin(), file.end(), std::begin(from), std::end(from));
    if (it == file.end())
        return false;
    it[9] = 0x88;  // sbr_present_flag 1, extension sampling frequency index 1
    return true;
}

struct RefusalCase
{
    const char* name;
    const char* fixture;
    const char* copyAs;
    int openResult;  // aac_open's result; it never hands out a handle here
};

class AACGainRefusalTest : public ::testing::TestWithParam<RefusalCase>
{
};

TEST_P(AACGainRefusalTest, RefusesWithTheMessageAndLeavesTheFileByteIdentical)
{
    ScopedTempDir dir;
    std::vector<uint8_t> bytes = ReadFileBytes(FixturePath(GetParam().fixture));
    ASSERT_FALSE(bytes.empty());
    if (std::string(GetParam().name) == "explicit_sbr")
    {
        ASSERT_TRUE(SignalSbr(bytes));
    }
    std::string path = dir.File(GetParam().copyAs);
    ASSERT_TRUE(WriteFileBytes(path, bytes));

    void* h = reinterpret_cast<void*>(1);
    EXPECT_EQ(aac_open(path.c_str(), 0, &h), GetParam().openResult);
    EXPECT_EQ(h, nullptr);

    Multiplicator env;
    env.SetFileDuration(3000);
    env.SetGainForFragment(0, 3000, -6.0, -6.0);
    AACGain gain;
    EXPECT_EQ(gain.ApplyTheGain(W(path), &env, nullptr), kCouldNotOpen);
    EXPECT_TRUE(ReadFileBytes(path) == bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, AACGainRefusalTest,
    ::testing::Values(RefusalCase{"m4p", "aacgain-44k-stereo-128k.m4a", "protected.m4p", 1},
                      RefusalCase{"adts_without_ftyp", "aacgain-adts.aac", "stream.m4a", 0},
                      RefusalCase{"wav", "tone-3s-44k-stereo.wav", "tone.m4a", 0},
                      RefusalCase{"two_sound_tracks", "aacgain-two-tracks.m4a", "two.m4a", 1},
                      RefusalCase{"alac", "aacgain-alac.m4a", "alac.m4a", 1},
                      RefusalCase{"explicit_sbr", "aacgain-44k-stereo-128k.m4a", "he.m4a", 1}),
    [](const ::testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

TEST(AACGain, InvalidParametersAndWalkErrors)
{
    ScopedTempDir dir;
    Multiplicator env;
    env.SetFileDuration(3000);
    env.SetGainForFragment(0, 3000, -6.0, -6.0);
    AACGain gain;
    EXPECT_EQ(gain.ApplyTheGain(dir.FileW("missing.m4a"), &env, nullptr), L"Invalid gain parameters.");
    std::string path = dir.File("a.m4a");
    std::vector<uint8_t> bytes = ReadFileBytes(FixturePath("aacgain-44k-stereo-128k.m4a"));
    ASSERT_TRUE(WriteFileBytes(path, bytes));
    EXPECT_EQ(gain.ApplyTheGain(W(path), nullptr, nullptr), L"Invalid gain parameters.");
    EXPECT_EQ(gain.FadeIn(W(path), nullptr), L"");
    EXPECT_EQ(gain.Normalize(W(path), 3, false, nullptr), L"");
    EXPECT_TRUE(ReadFileBytes(path) == bytes);

    // An access unit the walk cannot parse (here: nothing but the end element, no channel)
    // fails the whole change and leaves the file as it was.
    const uint8_t ftypEnd[] = {'m', 'd', 'a', 't'};
    auto mdat = std::search(bytes.begin(), bytes.end(), std::begin(ftypEnd), std::end(ftypEnd));
    ASSERT_NE(mdat, bytes.end());
    size_t unit = static_cast<size_t>(mdat - bytes.begin()) + 4 + 2000;
    std::fill(bytes.begin() + unit, bytes.begin() + unit + 600, 0xFF);
    ASSERT_TRUE(WriteFileBytes(path, bytes));
    EXPECT_EQ(gain.ApplyTheGain(W(path), &env, nullptr), kUnable);
    EXPECT_TRUE(ReadFileBytes(path) == bytes);
}

std::vector<float> Decode(const std::string& path, const std::string& raw)
{
    std::string out;
    int rc = testsupport::RunCommand("ffmpeg -nostdin -v error -xerror -y -i " + testsupport::ShellQuote(path) +
                                         " -ac 1 -f f32le " + testsupport::ShellQuote(raw),
                                     &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_EQ(out, "");
    std::vector<uint8_t> b = ReadFileBytes(raw);
    std::vector<float> s(b.size() / 4);
    std::memcpy(s.data(), b.data(), s.size() * 4);
    return s;
}

double WindowDb(const std::vector<float>& s, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to && i < s.size(); ++i)
        sum += double(s[i]) * s[i];
    return 10 * std::log10(sum / double(to - from) + 1e-20);
}

TEST(AACGain, FadesRiseOverTheFadeInAndFallOverTheFadeOut)
{
    ScopedTempDir dir;
    std::string source = FixturePath("aacgain-44k-stereo-128k.m4a");
    std::string path = dir.File("part.m4a");
    ASSERT_TRUE(WriteFileBytes(path, ReadFileBytes(source)));
    Multiplicator env;
    env.SetFileDuration(3000);
    env.SetGainForFragment(0, 1000, -40.0, 0.0);
    env.SetGainForFragment(2000, 1000, 0.0, -40.0);
    AACGain gain;
    ASSERT_EQ(gain.ApplyTheGain(W(path), &env, nullptr), L"");

    std::vector<float> a = Decode(source, dir.File("a.raw"));
    std::vector<float> b = Decode(path, dir.File("b.raw"));
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GT(a.size(), 3u * 44100 - 2048);
    // The level change against the original, in windows of 200 ms.
    const size_t win = 44100 / 5;
    std::vector<double> change;
    for (size_t w = 0; w + 1 < 15; ++w)
        change.push_back(WindowDb(b, w * win, (w + 1) * win) - WindowDb(a, w * win, (w + 1) * win));
    for (size_t w = 0; w + 1 < 5; ++w)
        EXPECT_LT(change[w], change[w + 1]) << "fade-in window " << w;
    EXPECT_LT(change[0], -15.0);
    EXPECT_NEAR(change[6], 0.0, 0.5);
    for (size_t w = 10; w + 1 < change.size(); ++w)
        EXPECT_GT(change[w], change[w + 1]) << "fade-out window " << w;
    EXPECT_LT(change.back(), -8.0);
}
struct ReplacementCase
{
    const char* name;
    bool workingFile;
    const char* tempFolder;  // "" for a fresh folder of the test's own
    int flushes;             // replacements flushed to disk
};

class AACGainReplacementTest : public ::testing::TestWithParam<ReplacementCase>
{
};

// A user's file is replaced by a complete copy flushed to disk; a working file by its changed
// copy, written beside it (the temporary folder plays no part) and renamed without a flush.
// Both give the same bytes and leave no copy behind.
TEST_P(AACGainReplacementTest, ReplacesTheFileByTheWayItsModeAsks)
{
    ScopedTempDir dir;
    const std::string temp = *GetParam().tempFolder ? GetParam().tempFolder : dir.File("tmp");
    boost::filesystem::create_directories(dir.File("tmp"));
    testsupport::ScopedTempFolder folder(temp);
    const std::string path = dir.File("part.m4a");
    const std::vector<uint8_t> before = ReadFileBytes(FixturePath("aacgain-44k-stereo-128k.m4a"));
    ASSERT_TRUE(WriteFileBytes(path, before));
    Multiplicator env;
    env.SetFileDuration(3000);
    env.SetGainForFragment(0, 1000, -40.0, 0.0);
    AACGain gain;
    gain.SetWorkingFiles(GetParam().workingFile);
    const int flushes = ReplacementFlushes();
    ASSERT_EQ(gain.ApplyTheGain(W(path), &env, nullptr), L"");
    EXPECT_EQ(ReplacementFlushes(), flushes + GetParam().flushes);
    const std::vector<uint8_t> after = ReadFileBytes(path);
    EXPECT_EQ(after.size(), before.size());
    EXPECT_NE(after, before);
    EXPECT_EQ(testsupport::FilesStartingWith(dir.Path(), ".").size(), 0u);  // no copy beside
    EXPECT_EQ(testsupport::FilesStartingWith(dir.File("tmp"), "").size(), 0u);

    // The other mode gives the same bytes.
    ASSERT_TRUE(WriteFileBytes(path, before));
    AACGain other;
    other.SetWorkingFiles(!GetParam().workingFile);
    testsupport::ScopedTempFolder usable(dir.File("tmp"));
    ASSERT_EQ(other.ApplyTheGain(W(path), &env, nullptr), L"");
    EXPECT_EQ(ReadFileBytes(path), after);
}

INSTANTIATE_TEST_SUITE_P(Modes, AACGainReplacementTest,
                         ::testing::Values(ReplacementCase{"UsersFile", false, "", 1},
                                           // a temporary folder that takes no files, even for the superuser
                                           ReplacementCase{"WorkingFile", true, "/proc", 0}),
                         [](const ::testing::TestParamInfo<ReplacementCase>& i) { return i.param.name; });

// A gain change that waits for the file's lock (another change holds it) reads the file only
// once it holds the lock: what the other change left is what it patches, and the file ends as
// the gain of that content alone.
TEST(AACGain, AChangeThatWaitsForTheFilesLockPatchesWhatItReadsUnderIt)
{
    ScopedTempDir dir;
    testsupport::ScopedTempFolder folder(dir.Path());
    const std::string path = dir.File("take.m4a");
    const std::vector<uint8_t> first = ReadFileBytes(FixturePath("aacgain-44k-stereo-128k.m4a"));
    const std::vector<uint8_t> second = ReadFileBytes(FixturePath("aacgain-48k-stereo-256k.m4a"));
    Multiplicator env;
    env.SetFileDuration(3000);
    env.SetGainForFragment(0, 3000, -9.0, -9.0);
    const std::string reference = dir.File("reference.m4a");
    ASSERT_TRUE(WriteFileBytes(reference, second));
    ASSERT_EQ(AACGain().ApplyTheGain(W(reference), &env, nullptr), L"");
    const std::vector<uint8_t> expected = ReadFileBytes(reference);
    ASSERT_NE(expected, second);

    ASSERT_TRUE(WriteFileBytes(path, first));
    FileLock other;
    ASSERT_EQ(other.Take(path, true), FileLock::Locked);
    const pid_t child = ::fork();
    if (child == 0)
    {
        other.Release();  // the parent's lock, which the child would hold too
        ::_exit(AACGain().ApplyTheGain(W(path), &env, nullptr).empty() ? 0 : 1);
    }
    // The other change rewrites the file in place a moment later and lets it go.
    const struct timespec pause = {0, 300 * 1000 * 1000L};
    ::nanosleep(&pause, nullptr);
    ASSERT_TRUE(WriteFileBytes(path, second));
    other.Release();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(ReadFileBytes(path) == expected);
}

struct HeadroomCase
{
    const char* name;
    double gainDb;      // constant envelope over the selection
    int start;          // fragment start in source ms
    bool ok;
    double expectedDb;  // headroom of {64, 192} after the gain (levels truncated)
};

class AACGainHeadroomTest : public ::testing::TestWithParam<HeadroomCase>
{
};

TEST_P(AACGainHeadroomTest, MeasuresTheScaledLevelsThroughTheEnergyWindow)
{
    const double frame = 23.219954648526077;
    GraphSampleVector samples(100, GraphSample{64, 192, 0, 0, 0});
    Multiplicator env;
    env.SetFileDuration(2322);
    if (GetParam().gainDb != 0)
        env.SetGainForFragment(0, 5000, GetParam().gainDb, GetParam().gainDb);
    double headroom = -1;
    EXPECT_EQ(AACGain::SelectionHeadroom(samples, frame, GetParam().start, 1000, env, headroom), GetParam().ok);
    if (GetParam().ok)
    {
        EXPECT_NEAR(headroom, GetParam().expectedDb, 0.01);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Headroom, AACGainHeadroomTest,
    ::testing::Values(HeadroomCase{"half_scale", 0.0, 0, true, 20 * std::log10(128.0 / 65)},
                      HeadroomCase{"after_minus_6_dB", -6.0206, 500, true, 20 * std::log10(128.0 / 32)},
                      HeadroomCase{"positive_gain_clips_at_the_edge", 12.0, 0, true, 0.0},
                      HeadroomCase{"start_past_the_data", 0.0, 2400, false, 0.0}),
    [](const ::testing::TestParamInfo<HeadroomCase>& i) { return std::string(i.param.name); });
}  // namespace
