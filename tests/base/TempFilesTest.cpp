// Temporary names, exclusive creation, this run's temporary folder, and path helpers.
#include "base/FilePaths.h"
#include "base/TempFiles.h"

#include <cstdlib>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
// folder removes the folders of dead runs, and nothing else: not a live run's, not another
// user's, not a name of another pattern. A run is alive while it holds its folder locked,
// whatever number the name holds (in a container a new run may have the dead one's number,
// or its own).
TEST(TempFiles, ARunHasItsOwnFolderAndClearsThoseOfDeadRuns)
{
    ScopedTempDir dir;
    const std::string dead = dir.File("KVT" + std::to_string(DeadPid()) + "-0123abcd");
    const std::string ownNumber = dir.File("KVT" + std::to_string(::getpid()) + "-0123abcd");
    const std::string live = dir.File("KVT" + std::to_string(DeadPid()) + "-89abcdef");
    const std::string foreign = dir.File("KVT" + std::to_string(DeadPid()) + "-4567abcd");
    const std::string other = dir.File("KVTnotes");
    for (const std::string& folder : {dead, ownNumber, live, foreign, other})
    {
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_TRUE(WriteFileBytes(folder + "/KVG01234567.tmp", {1}));
    }
    const int held = ::open(live.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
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
    EXPECT_FALSE(PathExists(UTF82WSTR(ownNumber)));
    EXPECT_TRUE(PathExists(UTF82WSTR(live + "/KVG01234567.tmp")));
    EXPECT_TRUE(PathExists(UTF82WSTR(other + "/KVG01234567.tmp")));
    if (::geteuid() == 0)
    {
        EXPECT_TRUE(PathExists(UTF82WSTR(foreign + "/KVG01234567.tmp")));
    }
    ::close(held);
}

// A run folder that a temporary-folder cleaner removed while the program ran, and whose name
// a symlink took, is never used nor removed through that name: the next temporary file (and
// the next working copy of a writer that kept the folder's path) goes into a new folder of
// the run's own, and the run's end leaves the files the link names.
TEST(TempFiles, ARunFolderReplacedByASymlinkIsNeitherUsedNorRemoved)
{
    ScopedTempDir dir;
    const std::string temp = dir.File("tmp");
    const std::string album = dir.File("album");
    ASSERT_EQ(::mkdir(temp.c_str(), 0777), 0);
    ASSERT_EQ(::mkdir(album.c_str(), 0755), 0);
    ASSERT_TRUE(WriteFileBytes(album + "/01.mp3", {1, 2, 3}));
    testsupport::ScopedTempFolder folder(temp);
    const pid_t child = ::fork();
    if (child == 0)
    {
        const std::string run = WSTR2UTF8(TempFolder());
        if (WSTR2UTF8(CreateTempFile(L"KVG%%%%%%%%.tmp")).compare(0, run.size(), run) != 0)
            ::_exit(1);
        if (testsupport::RunCommand("rm -rf " + testsupport::ShellQuote(run)) != 0 ||
            ::symlink(album.c_str(), run.c_str()) != 0)
            ::_exit(2);
        const std::string next = WSTR2UTF8(TempFolder());
        const std::string file = WSTR2UTF8(CreateTempFile(L"KVG%%%%%%%%.tmp"));
        struct stat st;
        if (next == run || file.compare(0, next.size(), next) != 0 || ::lstat(next.c_str(), &st) != 0 ||
            !S_ISDIR(st.st_mode) || (st.st_mode & 0777) != 0700)
            ::_exit(3);
        // A path kept from before (the tag writer's folder) leads to the new folder too.
        if (WSTR2UTF8(RunFolderNow(UTF82WSTR(run))) != next)
            ::_exit(4);
        // The new folder goes the same way just before the run ends normally: its removal at
        // exit follows no link.
        if (testsupport::RunCommand("rm -rf " + testsupport::ShellQuote(next)) != 0 ||
            ::symlink(album.c_str(), next.c_str()) != 0)
            ::_exit(5);
        std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFileBytes(album + "/01.mp3"), (std::vector<uint8_t>{1, 2, 3}));
    std::string listing;
    testsupport::RunCommand("ls -A " + testsupport::ShellQuote(album), &listing);
    EXPECT_EQ(listing, "01.mp3\n");
    // The next run removes the dead run's folder, but neither follows nor removes the link.
    const std::string run = WSTR2UTF8(TempFolder());
    std::string folders;
    testsupport::RunCommand("find " + testsupport::ShellQuote(temp) + " -mindepth 1 -maxdepth 1 -type d", &folders);
    EXPECT_EQ(folders, run + "\n");
    std::string links;
    testsupport::RunCommand("find " + testsupport::ShellQuote(temp) + " -mindepth 1 -type l | wc -l", &links);
    EXPECT_EQ(links, "2\n");
    EXPECT_EQ(ReadFileBytes(album + "/01.mp3"), (std::vector<uint8_t>{1, 2, 3}));
}
