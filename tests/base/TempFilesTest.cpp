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
