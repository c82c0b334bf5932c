// Temporary names, exclusive creation, this run's temporary folder, and path helpers.
#include "base/FilePaths.h"
#include "base/TempFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/StringConversions.h"
#include "support/ScopedTempFolder.h"
#include "support/TestSupport.h"

using testsupport::DeadPid;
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

// Every temporary file goes into a folder of this run's own; the first use of a temporary
// folder removes the folders of runs that are gone, and nothing else: not a live run's, not
// another user's, not a name of another pattern.
TEST(TempFiles, ARunHasItsOwnFolderAndClearsThoseOfDeadRuns)
{
    ScopedTempDir dir;
    const std::string dead = dir.File("KVT" + std::to_string(DeadPid()) + "-0123abcd");
    const std::string live = dir.File("KVT" + std::to_string(::getppid()) + "-0123abcd");
    const std::string foreign = dir.File("KVT" + std::to_string(DeadPid()) + "-4567abcd");
    const std::string other = dir.File("KVTnotes");
    for (const std::string& folder : {dead, live, foreign, other})
    {
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_TRUE(WriteFileBytes(folder + "/KVG01234567.tmp", {1}));
    }
    if (::geteuid() == 0)
    {
        ASSERT_EQ(::chown(foreign.c_str(), 1001, 1001), 0);
    }

    testsupport::ScopedTempFolder temp(dir.Path());
    const std::wstring run = TempFolder();
    EXPECT_EQ(TempFolder(), run);
    EXPECT_EQ(FromPath(ToPath(run).parent_path()), UTF82WSTR(dir.Path()));
    const std::wstring name = FromPath(ToPath(run).filename());
    EXPECT_EQ(name.find(L"KVT" + std::to_wstring(::getpid()) + L"-"), 0u);
    struct stat st;
    ASSERT_EQ(::stat(WSTR2UTF8(run).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const std::wstring file = CreateTempFile(L"KVG%%%%%%%%.tmp");
    EXPECT_EQ(FromPath(ToPath(file).parent_path()), run);

    EXPECT_FALSE(PathExists(UTF82WSTR(dead)));
    EXPECT_TRUE(PathExists(UTF82WSTR(live + "/KVG01234567.tmp")));
    EXPECT_TRUE(PathExists(UTF82WSTR(other + "/KVG01234567.tmp")));
    if (::geteuid() == 0)
    {
        EXPECT_TRUE(PathExists(UTF82WSTR(foreign + "/KVG01234567.tmp")));
    }
}
