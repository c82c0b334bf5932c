// Temporary names, exclusive creation and replacement of a file by a complete copy.
#include "base/FilePaths.h"
#include "base/TempFiles.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/StringConversions.h"
#include "support/TestSupport.h"

using testsupport::ReadFileBytes;
using testsupport::ScopedTempDir;
using testsupport::WriteFileBytes;

TEST(TempFiles, NamesDifferOnlyWherePercentStands)
{
    const std::wstring templ = L"KVG%%%%%%%%.tmp";
    std::wstring a = MakeTempName(L"/tmp", templ);
    std::wstring b = MakeTempName(L"/tmp", templ);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_EQ(a.size(), std::wstring(L"/tmp/").size() + templ.size());
    bool differ = false;
    for (size_t i = 0; i < templ.size(); ++i)
    {
        wchar_t ca = a[5 + i], cb = b[5 + i];
        if (templ[i] == L'%')
        {
            EXPECT_TRUE(iswxdigit(ca));
            differ = differ || ca != cb;
        }
        else
        {
            EXPECT_EQ(ca, templ[i]);
            EXPECT_EQ(cb, templ[i]);
        }
    }
    EXPECT_TRUE(differ);
}

TEST(TempFiles, CreatesFilesExclusively)
{
    ScopedTempDir dir;
    std::wstring folder = UTF82WSTR(dir.Path());
    // A template without "%" can only be made once: the second attempt must not reuse it.
    std::wstring first = CreateTempFileIn(folder, L"fixed.tmp");
    ASSERT_FALSE(first.empty());
    ASSERT_TRUE(WriteFileBytes(WSTR2UTF8(first), {1, 2, 3}));
    EXPECT_TRUE(CreateTempFileIn(folder, L"fixed.tmp").empty());
    EXPECT_EQ(ReadFileBytes(WSTR2UTF8(first)).size(), 3u);

    std::wstring a = CreateTempFileIn(folder, L"KV%%%%%%%%.tmp");
    std::wstring b = CreateTempFileIn(folder, L"KV%%%%%%%%.tmp");
    EXPECT_NE(a, b);
    EXPECT_EQ(FileSizeOf(a), 0);
}

TEST(TempFiles, ReplaceKeepsTargetWhenCopyFails)
{
    ScopedTempDir dir;
    const std::string target = dir.File("target.mp3");
    ASSERT_TRUE(WriteFileBytes(target, {9, 9, 9}));
    ASSERT_TRUE(WriteFileBytes(dir.File("source.tmp"), {1, 2, 3, 4}));

    EXPECT_FALSE(ReplaceFileWithCopy(dir.FileW("missing.tmp"), UTF82WSTR(target)));
    EXPECT_EQ(ReadFileBytes(target), (std::vector<uint8_t>{9, 9, 9}));

    EXPECT_TRUE(ReplaceFileWithCopy(dir.FileW("source.tmp"), UTF82WSTR(target)));
    EXPECT_EQ(ReadFileBytes(target), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(ReadFileBytes(dir.File("source.tmp")).size(), 4u);

    std::string listing;
    testsupport::RunCommand("ls -A " + testsupport::ShellQuote(dir.Path()), &listing);
    EXPECT_EQ(listing, "source.tmp\ntarget.mp3\n");
}

TEST(TempFiles, ReplacePermissionsFollowTheUmaskOrTheTarget)
{
    ScopedTempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir.File("source.tmp"), {1, 2, 3}));
    const mode_t old = ::umask(022);
    const std::string fresh = dir.File("fresh.mp3");
    EXPECT_TRUE(ReplaceFileWithCopy(dir.FileW("source.tmp"), UTF82WSTR(fresh)));
    const std::string kept = dir.File("kept.mp3");
    ASSERT_TRUE(WriteFileBytes(kept, {9}));
    ASSERT_EQ(::chmod(kept.c_str(), 0640), 0);
    EXPECT_TRUE(ReplaceFileWithCopy(dir.FileW("source.tmp"), UTF82WSTR(kept)));
    ::umask(old);

    struct stat st;
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// The working copy made beside a file takes its place by a rename (the same inode), flushed
// unless its target is itself a working file; a failed replacement leaves the target and the
// copy for its owner.
TEST(TempFiles, StagingBesideTheTargetIsRenamedOverIt)
{
    ScopedTempDir dir;
    const std::string target = dir.File("song.mp3");
    ASSERT_TRUE(WriteFileBytes(target, {9, 9}));
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const std::wstring staging = CreateTempFileBeside(UTF82WSTR(target));
    ASSERT_FALSE(staging.empty());
    EXPECT_EQ(FromPath(ToPath(staging).parent_path()), UTF82WSTR(dir.Path()));
    EXPECT_EQ(FromPath(ToPath(staging).filename()).substr(0, 4), L".KVR");
    ASSERT_TRUE(WriteFileBytes(WSTR2UTF8(staging), {1, 2, 3}));
    struct stat st;
    ASSERT_EQ(::stat(WSTR2UTF8(staging).c_str(), &st), 0);
    const ino_t inode = st.st_ino;

    EXPECT_FALSE(ReplaceFileWithStaging(L"", UTF82WSTR(target)));
    EXPECT_FALSE(ReplaceFileWithStaging(staging, UTF82WSTR(dir.File("missing/song.mp3"))));
    EXPECT_TRUE(PathExists(staging));
    EXPECT_EQ(ReadFileBytes(target), (std::vector<uint8_t>{9, 9}));

    const int flushes = ReplacementFlushes();
    ASSERT_TRUE(ReplaceFileWithStaging(staging, UTF82WSTR(target)));
    EXPECT_EQ(ReplacementFlushes(), flushes + 1);
    EXPECT_FALSE(PathExists(staging));
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, inode);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(ReadFileBytes(target), (std::vector<uint8_t>{1, 2, 3}));

    const std::wstring unflushed = CreateTempFileBeside(UTF82WSTR(target));
    ASSERT_TRUE(WriteFileBytes(WSTR2UTF8(unflushed), {4}));
    ASSERT_TRUE(ReplaceFileWithStaging(unflushed, UTF82WSTR(target), false));
    EXPECT_EQ(ReplacementFlushes(), flushes + 1);
    EXPECT_EQ(ReadFileBytes(target), (std::vector<uint8_t>{4}));
    EXPECT_TRUE(CreateTempFileBeside(UTF82WSTR(dir.File("missing/song.mp3"))).empty());

    std::string listing;
    testsupport::RunCommand("ls -A " + testsupport::ShellQuote(dir.Path()), &listing);
    EXPECT_EQ(listing, "song.mp3\n");
}

TEST(FilePaths, UnicodeNamesAndSameFile)
{
    ScopedTempDir dir;
    std::wstring name = UTF82WSTR(dir.Path()) + L"/\u041F\u0435\u0441\u043D\u044F \U0001F3B5.mp3";
    ASSERT_TRUE(WriteFileBytes(WSTR2UTF8(name), {1, 2}));
    EXPECT_EQ(FileSizeOf(name), 2);
    EXPECT_EQ(FromPath(ToPath(name)), name);
    std::wstring other = UTF82WSTR(dir.Path()) + L"/./\u041F\u0435\u0441\u043D\u044F \U0001F3B5.mp3";
    EXPECT_TRUE(SameFile(name, other));
    EXPECT_FALSE(SameFile(name, UTF82WSTR(dir.Path()) + L"/none.mp3"));
    EXPECT_EQ(FileSizeOf(UTF82WSTR(dir.Path())), -1);
}
