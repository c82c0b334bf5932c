// The MP3 gain file wrapper: the working copy, its replacement of the file and its failures.
#include "kernel/gain/MP3Gain.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>

#include <boost/filesystem/operations.hpp>

#include "base/FileReplacement.h"
#include "base/Multiplicator.h"
#include "base/StringConversions.h"
#include "base/TempFiles.h"
#include "kernel/gain/MP3GainFrames.h"
#include "support/KernelLeakCheck.h"
#include "support/ScopedTempFolder.h"
#include "support/TestSupport.h"
#include "support/WorkingCopies.h"

using testsupport::FixturePath;
using testsupport::ReadFileBytes;
using testsupport::ScopedTempDir;
using testsupport::ScopedTempFolder;
using testsupport::WorkingCopiesIn;

namespace
{

struct Copied
{
    ScopedTempDir dir;   // holds the file
    ScopedTempDir temp;  // serves as the temporary folder
    std::string path;
    std::vector<uint8_t> original;
    explicit Copied(const std::string& fixture)
    {
        path = dir.File("song.mp3");
        original = ReadFileBytes(FixturePath(fixture));
        testsupport::WriteFileBytes(path, original);
    }
    /// Working copies left beside the file or in the temporary folder.
    size_t Left() const { return WorkingCopiesIn(dir.Path()) + WorkingCopiesIn(temp.Path()); }
};
}  // namespace

// Each test gives back every controller it opened.
class MP3GainFile : public testsupport::KernelLeakCheck
{
};

TEST_F(MP3GainFile, ReplacesTheFileAndRemovesTheWorkingCopy)
{
    Copied c("gain-mpeg1-stereo-crc.mp3");
    ScopedTempFolder tf(c.temp.Path());
    Multiplicator m;
    m.SetGainForFragment(0, 1000, -40.0, 0.0);
    MP3Gain gain;
    EXPECT_EQ(gain.ApplyTheGain(UTF82WSTR(c.path), &m, nullptr), L"");
    std::vector<uint8_t> now = ReadFileBytes(c.path);
    EXPECT_EQ(now.size(), c.original.size());
    EXPECT_NE(now, c.original);
    EXPECT_EQ(c.Left(), 0u);
}

TEST_F(MP3GainFile, NothingToDoTouchesNothing)
{
    ScopedTempDir temp;
    ScopedTempFolder tf(temp.Path());
    MP3Gain gain;
    Multiplicator m;
    EXPECT_EQ(gain.ApplyTheGain(L"/nonexistent/x.mp3", &m, nullptr), L"Invalid gain parameters.");
    EXPECT_EQ(gain.FadeIn(L"/nonexistent/x.mp3", nullptr), L"Invalid gain parameters.");
    Copied c("gain-mpeg1-mono.mp3");
    EXPECT_EQ(gain.ApplyTheGain(UTF82WSTR(c.path), nullptr, nullptr), L"Invalid gain parameters.");
    EXPECT_EQ(gain.Normalize(UTF82WSTR(c.path), 0, false, nullptr), L"");
    EXPECT_EQ(ReadFileBytes(c.path), c.original);
    EXPECT_EQ(WorkingCopiesIn(temp.Path()), 0u);
}

TEST_F(MP3GainFile, RampsMoveTheGainTheWayTheySay)
{
    // FadeIn runs from 0 dB down towards -40 dB, FadeOut from -40 dB up; Normalize is constant.
    std::vector<int> in = MP3Gain::RampSteps(0, -40, 100);
    std::vector<int> out = MP3Gain::RampSteps(-40, 0, 100);
    std::vector<int> flat = MP3Gain::RampSteps(3, 3, 100);
    EXPECT_EQ(in.front(), 0);
    EXPECT_EQ(out.front(), -27);
    EXPECT_LT(in.back(), -20);
    EXPECT_EQ(out.back(), 0);
    for (size_t i = 1; i < in.size(); ++i)
    {
        EXPECT_LE(in[i], in[i - 1]);
        EXPECT_GE(out[i], out[i - 1]);
        EXPECT_EQ(flat[i], 2);
    }
    Copied c("gain-mpeg2-stereo.mp3");
    ScopedTempFolder tf(c.temp.Path());
    MP3Gain gain;
    EXPECT_EQ(gain.Normalize(UTF82WSTR(c.path), 3, false, nullptr), L"");
    EXPECT_NE(ReadFileBytes(c.path), c.original);
    EXPECT_EQ(c.Left(), 0u);
}

// The working copy lies beside the file: a temporary folder that takes no files (read-only
// even for the superuser) plays no part, and the copy takes the file's place, flushed first.
TEST_F(MP3GainFile, UnwritableTemporaryFolderPlaysNoPart)
{
    Copied c("gain-mpeg1-joint-crc.mp3");
    ScopedTempFolder tf("/proc");
    Multiplicator m;
    m.SetGainForFragment(0, 100000, 3.0, 3.0);
    MP3Gain gain;
    const int flushes = ReplacementFlushes();
    EXPECT_EQ(gain.ApplyTheGain(UTF82WSTR(c.path), &m, nullptr), L"");
    EXPECT_EQ(ReplacementFlushes(), flushes + 1);
    EXPECT_EQ(ReadFileBytes(c.path).size(), c.original.size());
    EXPECT_NE(ReadFileBytes(c.path), c.original);
    EXPECT_EQ(c.Left(), 0u);
}

// A file system that fills up while the working copy is written (a file size limit stands
// in for it): the file stays byte-identical and the partial copy is removed.
TEST_F(MP3GainFile, FullFileSystemLeavesTheFile)
{
    Copied c("gain-tone-16s.mp3");
    ScopedTempFolder tf(c.temp.Path());
    Multiplicator m;
    m.SetGainForFragment(0, 100000, 3.0, 3.0);
    MP3Gain gain;
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = c.original.size() / 2;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::wstring result = gain.ApplyTheGain(UTF82WSTR(c.path), &m, nullptr);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(result, std::wstring(mp3gain::kWriteFailedMessage));
    EXPECT_EQ(ReadFileBytes(c.path), c.original);
    EXPECT_EQ(c.Left(), 0u);
}
