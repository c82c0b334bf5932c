// The working-copy guard and the whole-write helper.
#include "base/WorkingCopy.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include <gtest/gtest.h>

#include "base/FilePaths.h"
#include "base/StringConversions.h"
#include "base/TempFiles.h"
#include "support/TestSupport.h"

using testsupport::ReadFileBytes;
using testsupport::ScopedTempDir;
using testsupport::WriteFileBytes;

// Checks the three ways a guard lets go of its file: Release hands back the path and keeps the
// file, a move leaves the source empty, and a move assignment deletes the target's own file at
// once. At the end of the scope the guards still holding a file delete it.
TEST(WorkingCopy, RemovedOnEveryWayOutUnlessReleased)
{
    ScopedTempDir dir;
    std::wstring kept;
    std::wstring moved;
    std::wstring dropped;
    {
        WorkingCopy a(CreateTempFileIn(UTF82WSTR(dir.Path()), L"a%%%%.tmp"));
        WorkingCopy b(CreateTempFileIn(UTF82WSTR(dir.Path()), L"b%%%%.tmp"));
        WorkingCopy c(CreateTempFileIn(UTF82WSTR(dir.Path()), L"c%%%%.tmp"));
        ASSERT_FALSE(a.Empty() || b.Empty() || c.Empty());
        kept = a.Path();
        moved = b.Path();
        dropped = c.Path();
        EXPECT_EQ(a.Release(), kept);
        EXPECT_TRUE(a.Empty());
        WorkingCopy taker(std::move(b));
        EXPECT_TRUE(b.Empty());
        EXPECT_TRUE(PathExists(moved));
        c = std::move(taker);  // c's own file goes at once, c now holds b's
        EXPECT_FALSE(PathExists(dropped));
        EXPECT_TRUE(PathExists(moved));
    }
    // The released file outlives the scope, while b's file, moved into taker and then into c, goes
    // when c is destroyed.
    EXPECT_TRUE(PathExists(kept));
    EXPECT_FALSE(PathExists(moved));
}

TEST(WorkingCopy, CopiesTheSourceOverItself)
{
    ScopedTempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir.File("src.bin"), {7, 8, 9, 10}));
    WorkingCopy copy = WorkingCopy::Create(kWorkingCopyTemplate);
    ASSERT_FALSE(copy.Empty());
    // CopyFrom fills the guard's own file with the source's bytes, so the read-back below must
    // equal the four bytes written.
    ASSERT_TRUE(copy.CopyFrom(dir.FileW("src.bin")));
    EXPECT_EQ(ReadFileBytes(WSTR2UTF8(copy.Path())), (std::vector<unsigned char>{7, 8, 9, 10}));
    // A missing source answers false.
    EXPECT_FALSE(copy.CopyFrom(dir.FileW("missing.bin")));
}

TEST(FileHelpers, WriteAllExistenceAndCase)
{
    ScopedTempDir dir;
    const std::string path = dir.File("out.bin");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // The bytes hold i*7 truncated to a byte (0, 7, 14, ..., 252, 3, ...), so a lost or repeated
    // chunk shows up when the file is read back.
    std::vector<unsigned char> bytes(300000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 7);
    EXPECT_TRUE(WriteAll(fd, bytes.data(), bytes.size()));
    ::close(fd);
    EXPECT_EQ(ReadFileBytes(path), bytes);
    // A write to descriptor -1 fails, and WriteAll answers false.
    EXPECT_FALSE(WriteAll(-1, bytes.data(), 1));

    EXPECT_TRUE(PathExists(UTF82WSTR(path)));
    EXPECT_TRUE(PathExists(UTF82WSTR(dir.Path())));
    EXPECT_FALSE(PathExists(dir.FileW("none")));
    // An empty path never exists.
    EXPECT_FALSE(PathExists(L""));
    EXPECT_TRUE(EqualsNoCase(L"Track.MP3", L"track.mp3"));
    // The case is ignored, but a shorter string is still unequal.
    EXPECT_FALSE(EqualsNoCase(L"track.mp3", L"track.mp"));
}
