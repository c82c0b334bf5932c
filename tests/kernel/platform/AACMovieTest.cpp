// The movie layer's editing rules: deletion needs an editable movie, ranges past the end, and
// an empty time line that writes nothing.
#include "kernel/platform/AACMovie.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "AACProbe.h"
#include "support/TestSupport.h"

using testsupport::FixturePathW;
using testsupport::ReadFileBytes;
using testsupport::ScopedTempDir;
using testsupport::WriteFileBytes;

TEST(AACMovie, EditingRules)
{
    AACMovie movie;
    EXPECT_FALSE(movie.DeleteSegment(0, 1));  // nothing open
    ASSERT_TRUE(movie.Open(FixturePathW("aac-48k-stereo.m4a")));
    EXPECT_EQ(movie.TimeScale(), 48000);
    EXPECT_FALSE(movie.IsEditable());
    EXPECT_FALSE(movie.DeleteSegment(0, 48000));
    movie.SetEditable(true);
    EXPECT_FALSE(movie.DeleteSegment(-1, 48000));
    EXPECT_FALSE(movie.DeleteSegment(0, -1));

    ScopedTempDir dir;
    // [1 s, 2 s) and then everything from 1.5 s on the shortened time line: 1.5 s remain.
    ASSERT_TRUE(movie.DeleteSegment(48000, 48000));
    ASSERT_TRUE(movie.DeleteSegment(72000, INT64_C(1) << 40));
    ASSERT_TRUE(movie.WriteFlattened(dir.FileW("a.m4a")));
    EXPECT_NEAR(aacprobe::Duration(dir.File("a.m4a")), 1.5, 2 * 1024.0 / 48000);

    // Deleting what is left empties the time line: nothing is written, an existing file stays.
    ASSERT_TRUE(WriteFileBytes(dir.File("b.m4a"), {1, 2, 3}));
    ASSERT_TRUE(movie.DeleteSegment(0, 72000));
    EXPECT_FALSE(movie.WriteFlattened(dir.FileW("b.m4a")));
    EXPECT_EQ(ReadFileBytes(dir.File("b.m4a")), std::vector<uint8_t>({1, 2, 3}));
    EXPECT_FALSE(movie.WriteFlattened(L""));
}

TEST(AACMovie, ADTSTimeScaleAndMP4Output)
{
    AACMovie movie;
    ASSERT_TRUE(movie.Open(FixturePathW("aac-44k-stereo.aac")));
    EXPECT_GT(movie.TimeScale(), 0);
    ScopedTempDir dir;
    const mode_t mask = ::umask(022);
    const bool written = movie.WriteFlattened(dir.FileW("whole.aac"));
    ::umask(mask);
    ASSERT_TRUE(written);
    // A new file as any other: readable by all, not only by its owner.
    struct stat st;
    ASSERT_EQ(::stat(dir.File("whole.aac").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // Written as MP4 whatever the name says, with every packet of the stream.
    EXPECT_NE(aacprobe::FormatName(dir.File("whole.aac")).find("mp4"), std::string::npos);
    EXPECT_EQ(aacprobe::PacketHashes(dir.File("whole.aac")),
              aacprobe::PacketHashes(testsupport::FixturePath("aac-44k-stereo.aac"), true));
}
