// Replacing a file keeps what the file is: symlinks followed, hard links kept, owner, group,
// mode and extended attributes kept, a file the user may not write refused, staging files
// made with the file's permissions and the stale ones of dead runs removed, a copy in place
// that a crash cut short finished by the next change.
#include "base/FileReplacement.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <sched.h>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/FileDescriptor.h"
#include "base/FileLock.h"
#include "base/FilePaths.h"
#include "base/InterruptedCopy.h"
#include "base/StringConversions.h"
#include "base/TempFiles.h"
#include "support/MessageRecorder.h"
#include "support/OtherUser.h"
#include "support/ScopedTempFolder.h"
#include "support/TestSupport.h"

using testsupport::DeadPid;
using testsupport::ReadFileBytes;
using testsupport::ScopedTempDir;
using testsupport::WriteFileBytes;

namespace
{
const std::vector<uint8_t> kOld{9, 9, 9};
const std::vector<uint8_t> kNew{1, 2, 3, 4, 5};

std::wstring W(const std::string& s) { return UTF82WSTR(s); }

struct stat StatOf(const std::string& path)
{
    struct stat st = {};
    ::lstat(path.c_str(), &st);
    return st;
}

/// Points the per-user state folder ($XDG_STATE_HOME) somewhere else for the life of the
/// object.
class ScopedStateFolder
{
public:
    explicit ScopedStateFolder(const std::string& folder)
    {
        const char* old = std::getenv("XDG_STATE_HOME");
        m_bHad = old != nullptr;
        if (m_bHad)
            m_sOld = old;
        ::setenv("XDG_STATE_HOME", folder.c_str(), 1);
    }
    ~ScopedStateFolder()
    {
        if (m_bHad)
            ::setenv("XDG_STATE_HOME", m_sOld.c_str(), 1);
        else
            ::unsetenv("XDG_STATE_HOME");
    }
    ScopedStateFolder(const ScopedStateFolder&) = delete;
    ScopedStateFolder& operator=(const ScopedStateFolder&) = delete;

private:
    bool m_bHad;
    std::string m_sOld;
};

std::string Listing(const std::string& folder)
{
    std::string listing;
    testsupport::RunCommand("ls -A " + testsupport::ShellQuote(folder), &listing);
    return listing;
}
}  // namespace

TEST(FileReplacement, KeepsTheTargetWhenTheCopyFails)
{
    ScopedTempDir dir;
    const std::string target = dir.File("target.mp3");
    ASSERT_TRUE(WriteFileBytes(target, kOld));
    ASSERT_TRUE(WriteFileBytes(dir.File("source.tmp"), kNew));

    EXPECT_FALSE(FileReplacement::ReplaceWithCopy(dir.FileW("missing.tmp"), W(target)));
    EXPECT_EQ(ReadFileBytes(target), kOld);
    EXPECT_FALSE(FileReplacement::ReplaceWithCopy(dir.FileW("source.tmp"), dir.FileW("missing/a.mp3")));

    EXPECT_TRUE(FileReplacement::ReplaceWithCopy(dir.FileW("source.tmp"), W(target)));
    EXPECT_EQ(ReadFileBytes(target), kNew);
    EXPECT_EQ(ReadFileBytes(dir.File("source.tmp")), kNew);
    EXPECT_EQ(Listing(dir.Path()), "source.tmp\ntarget.mp3\n");
}

// The staging file has the file's permissions from the start (a private recording stays
// private while it is rewritten); a new file gets those of any new file of the user's.
TEST(FileReplacement, StagingHasTheFilesPermissions)
{
    ScopedTempDir dir;
    const mode_t old = ::umask(022);
    const std::string secret = dir.File("secret.mp3");
    ASSERT_TRUE(WriteFileBytes(secret, kOld));
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    const std::string shared = dir.File("shared.mp3");
    ASSERT_TRUE(WriteFileBytes(shared, kOld));
    ASSERT_EQ(::chmod(shared.c_str(), 0664), 0);
    {
        FileReplacement a(W(secret));
        FileReplacement b(W(shared));
        FileReplacement c(dir.FileW("fresh.mp3"), L".m4a");
        ASSERT_TRUE(a.Writable() && b.Writable() && c.Writable());
        EXPECT_EQ(StatOf(WSTR2UTF8(a.StagingPath())).st_mode & 0777, 0600u);
        EXPECT_EQ(StatOf(WSTR2UTF8(b.StagingPath())).st_mode & 0777, 0664u);
        EXPECT_EQ(StatOf(WSTR2UTF8(c.StagingPath())).st_mode & 0777, 0644u);
        // Hidden, beside the file, typed by the extension it is given.
        const std::wstring name = FromPath(ToPath(c.StagingPath()).filename());
        EXPECT_EQ(name.substr(0, 4), L".KVR");
        EXPECT_EQ(name.substr(name.size() - 4), L".m4a");
        EXPECT_EQ(FromPath(ToPath(c.StagingPath()).parent_path()), W(dir.Path()));
        ASSERT_TRUE(WriteFileBytes(WSTR2UTF8(c.StagingPath()), kNew));
        EXPECT_TRUE(c.Commit(false));
    }
    ::umask(old);
    EXPECT_EQ(StatOf(dir.File("fresh.mp3")).st_mode & 0777, 0644u);
    EXPECT_EQ(ReadFileBytes(dir.File("fresh.mp3")), kNew);
    EXPECT_EQ(Listing(dir.Path()), "fresh.mp3\nsecret.mp3\nshared.mp3\n");
}

enum class Shape
{
    Plain,
    Symlink,   // the target is a symlink to the file
    HardLink,  // the file has a second name
    Xattr      // the file carries an extended attribute
};

struct ShapeCase
{
    const char* name;
    Shape shape;
    FileReplacement::Road road;
};

class FileReplacementShapes : public ::testing::TestWithParam<ShapeCase>
{
};

// The new version reaches the file through every name it has, and the file keeps its mode,
// its links and its extended attributes; the rename road keeps the crash safety, the in-place
// road is taken only where a rename would break a link.
TEST_P(FileReplacementShapes, TheFileStaysWhatItIs)
{
    const ShapeCase& c = GetParam();
    ScopedTempDir dir;
    const std::string file = dir.File("real.mp3");
    ASSERT_TRUE(WriteFileBytes(file, kOld));
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    std::string target = file;
    std::string other;
    if (c.shape == Shape::Symlink)
    {
        target = dir.File("link.mp3");
        ASSERT_EQ(::symlink("real.mp3", target.c_str()), 0);
    }
    if (c.shape == Shape::HardLink)
    {
        other = dir.File("other.mp3");
        ASSERT_EQ(::link(file.c_str(), other.c_str()), 0);
    }
    const char value[] = "live take";
    if (c.shape == Shape::Xattr && ::setxattr(file.c_str(), "user.comment", value, sizeof value, 0) != 0)
        GTEST_SKIP() << "the temporary folder's file system takes no extended attributes: skipped";
    const ino_t inode = StatOf(file).st_ino;

    FileReplacement replacement(W(target));
    ASSERT_TRUE(replacement.Writable());
    EXPECT_EQ(replacement.FilePath(), W(file));
    ASSERT_TRUE(WriteFileBytes(WSTR2UTF8(replacement.StagingPath()), kNew));
    const int flushes = ReplacementFlushes();
    ASSERT_TRUE(replacement.Commit());
    EXPECT_GT(ReplacementFlushes(), flushes);
    EXPECT_EQ(replacement.LastRoad(), c.road);

    EXPECT_EQ(ReadFileBytes(file), kNew);
    EXPECT_EQ(ReadFileBytes(target), kNew);
    EXPECT_EQ(StatOf(file).st_mode & 07777, 0640u);
    if (c.shape == Shape::Symlink)
    {
        EXPECT_TRUE(S_ISLNK(StatOf(target).st_mode));
    }
    if (c.shape == Shape::HardLink)
    {
        EXPECT_EQ(ReadFileBytes(other), kNew);
        EXPECT_EQ(StatOf(file).st_ino, inode);
        EXPECT_EQ(StatOf(file).st_nlink, 2u);
    }
    if (c.shape == Shape::Xattr)
    {
        char got[64] = {};
        EXPECT_EQ(::getxattr(file.c_str(), "user.comment", got, sizeof got), static_cast<ssize_t>(sizeof value));
        EXPECT_STREQ(got, value);
    }
    // Nothing of the replacement is left beside the file.
    EXPECT_EQ(testsupport::RunCommand("ls -A " + testsupport::ShellQuote(dir.Path()) + " | grep -q KVR"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, FileReplacementShapes,
    ::testing::Values(ShapeCase{"Plain", Shape::Plain, FileReplacement::Renamed},
                      ShapeCase{"Symlink", Shape::Symlink, FileReplacement::Renamed},
                      ShapeCase{"HardLink", Shape::HardLink, FileReplacement::InPlace},
                      ShapeCase{"Xattr", Shape::Xattr, FileReplacement::Renamed}),
    [](const ::testing::TestParamInfo<ShapeCase>& i) { return i.param.name; });

TEST(FileReplacement, RefusesWhatIsNoFileToReplace)
{
    ScopedTempDir dir;
    ASSERT_EQ(::symlink("nowhere.mp3", dir.File("dangling.mp3").c_str()), 0);
    ASSERT_EQ(::mkdir(dir.File("folder.mp3").c_str(), 0755), 0);
    for (const char* name : {"dangling.mp3", "folder.mp3"})
    {
        FileReplacement replacement(dir.FileW(name));
        EXPECT_TRUE(replacement.Refused()) << name;
        EXPECT_FALSE(replacement.Commit()) << name;
    }
    EXPECT_EQ(Listing(dir.Path()), "dangling.mp3\nfolder.mp3\n");
}

// A crashed run's staging files beside a file go at the next change of that file; a live
// run's, another file's, another user's and a name of another pattern stay.
TEST(FileReplacement, RemovesTheStaleStagingFilesOfTheFile)
{
    ScopedTempDir dir;
    const std::string file = dir.File("song.mp3");
    ASSERT_TRUE(WriteFileBytes(file, kOld));
    std::string stem;
    {
        FileReplacement probe(W(file));
        const std::string name = ToPath(probe.StagingPath()).filename().string();
        stem = name.substr(0, name.find('-') + 1);  // ".KVR" and the file's own mark
    }
    // A run is alive while it holds its staging file locked, whatever number its name holds:
    // numbers repeat in containers and after a reboot.
    const std::string dead = stem + std::to_string(DeadPid()) + "-0123abcd.tmp";
    const std::string ownNumber = stem + std::to_string(::getpid()) + "-0123abcd.tmp";
    const std::string live = stem + std::to_string(DeadPid()) + "-89abcdef.tmp";
    const std::string foreign = stem + std::to_string(DeadPid()) + "-4567abcd.tmp";
    const std::string otherFile = ".KVR00000000-" + std::to_string(DeadPid()) + "-0123abcd.tmp";
    const std::string usersOwn = stem + "notes.txt";
    for (const std::string& name : {dead, ownNumber, live, foreign, otherFile, usersOwn})
        ASSERT_TRUE(WriteFileBytes(dir.File(name), kNew));
    const int held = ::open(dir.File(live).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const bool root = ::geteuid() == 0;
    if (root)
    {
        ASSERT_EQ(::chown(dir.File(foreign).c_str(), testsupport::kUserA, testsupport::kGroupA), 0);
    }

    ASSERT_TRUE(WriteFileBytes(dir.File("new.tmp"), kNew));
    ASSERT_TRUE(FileReplacement::ReplaceWithCopy(dir.FileW("new.tmp"), W(file)));
    EXPECT_FALSE(PathExists(dir.FileW(dead)));
    EXPECT_FALSE(PathExists(dir.FileW(ownNumber)));
    for (const std::string& name : {live, otherFile, usersOwn})
        EXPECT_TRUE(PathExists(dir.FileW(name))) << name;
    ::close(held);
    if (root)
    {
        EXPECT_TRUE(PathExists(dir.FileW(foreign)));
    }
}

// --- Other users -------------------------------------------------------------------------

struct OwnerCase
{
    const char* name;
    uid_t owner;
    gid_t group;
    mode_t mode;
    bool replaced;                // false: refused and left as it was
    FileReplacement::Road road;
};

class FileReplacementOwners : public ::testing::TestWithParam<OwnerCase>
{
};

// Changed by user A (a member of the shared group) in a shared group folder: a file of A's in
// the shared group keeps that group on the rename road; a file of user B's is written in place
// and keeps its owner, so that B can still open it; a write-protected file of A's own is
// refused although the folder would allow a rename.
TEST_P(FileReplacementOwners, KeepsOwnerGroupAndModeOrRefuses)
{
    std::string why;
    if (!testsupport::CanSwitchUsers(&why))
        GTEST_SKIP() << why;
    const OwnerCase& c = GetParam();
    ScopedTempDir dir;
    const std::string folder = dir.File("shared");
    ASSERT_EQ(::mkdir(folder.c_str(), 0770), 0);
    ASSERT_EQ(::chown(folder.c_str(), 0, testsupport::kGroupShared), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 02770), 0);
    const std::string file = folder + "/take.mp3";
    ASSERT_TRUE(WriteFileBytes(file, kOld));
    ASSERT_EQ(::chown(file.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    const std::string source = dir.File("new.tmp");
    ASSERT_TRUE(WriteFileBytes(source, kNew));
    ASSERT_EQ(::chmod(source.c_str(), 0644), 0);
    const ino_t inode = StatOf(file).st_ino;

    const int result = testsupport::RunAsUser(
        testsupport::kUserA, testsupport::kGroupA, {testsupport::kGroupShared}, [&]() {
            FileReplacement replacement(W(file));
            if (replacement.Writable() != c.replaced)
                return 1;
            if (!c.replaced)
                return replacement.Commit() ? 2 : 0;
            if (!CopyFileContent(W(source), replacement.StagingPath()) || !replacement.Commit())
                return 3;
            return replacement.LastRoad() == c.road ? 0 : 4;
        });
    ASSERT_EQ(result, 0);

    const struct stat st = StatOf(file);
    EXPECT_EQ(ReadFileBytes(file), c.replaced ? kNew : kOld);
    EXPECT_EQ(st.st_uid, c.owner);
    EXPECT_EQ(st.st_gid, c.group);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    if (c.road == FileReplacement::InPlace || !c.replaced)
    {
        EXPECT_EQ(st.st_ino, inode);
    }
    EXPECT_EQ(Listing(folder), "take.mp3\n");
}

INSTANTIATE_TEST_SUITE_P(
    Owners, FileReplacementOwners,
    ::testing::Values(
        OwnerCase{"OwnFileInSharedGroup", testsupport::kUserA, testsupport::kGroupShared, 0640, true,
                  FileReplacement::Renamed},
        OwnerCase{"OtherUsersFile", testsupport::kUserB, testsupport::kGroupShared, 0660, true,
                  FileReplacement::InPlace},
        OwnerCase{"WriteProtected", testsupport::kUserA, testsupport::kGroupA, 0444, false,
                  FileReplacement::NotDone},
        OwnerCase{"NotWritableForTheGroup", testsupport::kUserB, testsupport::kGroupShared, 0640, false,
                  FileReplacement::NotDone}),
    [](const ::testing::TestParamInfo<OwnerCase>& i) { return i.param.name; });

// --- Changes cut short ---------------------------------------------------------------------

namespace
{
const size_t kOldSize = 256 * 1024;
const size_t kNewSize = 384 * 1024;
const int64_t kKillAt = 128 * 1024;

std::vector<uint8_t> Pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 11));
    return bytes;
}

/// The second change: every byte of what the file holds when the change starts, plus one.
std::vector<uint8_t> Changed(std::vector<uint8_t> bytes)
{
    for (uint8_t& b : bytes)
        ++b;
    return bytes;
}

/// A change of `file` (to `content`) that dies in the middle of its copy in place.
int KilledChange(const std::string& file, const std::vector<uint8_t>& content)
{
    InterruptedCopy::SetBlockHook([](int64_t offset) {
        if (offset >= kKillAt)
            ::raise(SIGKILL);
    });
    FileReplacement replacement(W(file));
    if (!replacement.Writable() || !WriteFileBytes(WSTR2UTF8(replacement.StagingPath()), content))
        return 1;
    replacement.Commit();
    return 2;  // not killed
}

/// The next change of `file`: reads what the file holds once the replacement is made, and
/// puts that changed in its place. 0 when it is done, 1 when it is refused.
int NextChange(const std::string& file)
{
    FileReplacement replacement(W(file));
    if (!replacement.Writable())
        return 1;
    return WriteFileBytes(WSTR2UTF8(replacement.StagingPath()), Changed(ReadFileBytes(file))) &&
                   replacement.Commit()
               ? 0
               : 3;
}

/// Runs `body` in a child of the init process of a fresh PID namespace, after `sleepers`
/// other children of it that live on meanwhile, so that the body's process number is
/// 2 + sleepers, as another start of the program in a container would have. The body's
/// result; -1 when it died by a signal; -2 when no namespace could be made.
int InFreshPidNamespace(int sleepers, const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child == 0)
    {
        if (::unshare(CLONE_NEWPID) != 0)
            ::_exit(254);
        const pid_t init = ::fork();
        if (init == 0)
        {
            std::vector<pid_t> asleep;
            for (int i = 0; i < sleepers; ++i)
            {
                const pid_t s = ::fork();
                if (s == 0)
                {
                    ::pause();
                    ::_exit(0);
                }
                asleep.push_back(s);
            }
            const pid_t worker = ::fork();
            if (worker == 0)
                ::_exit(body());
            int status = 0;
            ::waitpid(worker, &status, 0);
            for (pid_t s : asleep)
                ::kill(s, SIGKILL);
            ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 255);
        }
        int status = 0;
        ::waitpid(init, &status, 0);
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 253);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 253;
    return code == 255 ? -1 : code == 254 ? -2 : code;
}

int CountJournals(const std::string& folder)
{
    std::string out;
    testsupport::RunCommand("find " + testsupport::ShellQuote(folder) + " -name '*.journal' | wc -l", &out);
    return std::atoi(out.c_str());
}
}  // namespace

enum class Cut
{
    HardLink,       // the file has a second name: the staging file lies beside it
    OtherFolder,    // a writable file in another user's folder: the staging file is in TMPDIR
    AtStart,        // the same, finished by the program's start instead of a change, after the
                    // temporary folder was emptied (a reboot)
    ReplacedAfter,  // the file's name was given to another file after the crash
    RestoredAfter,  // another program put the old content back in place after the crash (as
                    // `cp` does, keeping the inode), before the next start and change
    Namespaces      // killed in a fresh PID namespace, changed again in another one, where a
                    // live process has the dead maker's number
};

struct CutCase
{
    const char* name;
    Cut cut;
};

class FileReplacementCutShort : public ::testing::TestWithParam<CutCase>
{
};

// A change killed in the middle of its copy in place leaves the file part-written and the
// complete new version marked beside it (or in the temporary folder); the next change first
// finishes it, so that the file ends as the two changes in turn make it, through both of its
// names, with nothing of ours left. A name that now stands for another file is not written:
// the change is refused and the user is told where the complete version is.
TEST_P(FileReplacementCutShort, TheNextChangeFinishesTheCopyFirst)
{
    const CutCase& c = GetParam();
    const bool away = c.cut == Cut::OtherFolder || c.cut == Cut::AtStart;
    std::string why;
    if ((away || c.cut == Cut::Namespaces) && !testsupport::CanSwitchUsers(&why))
        GTEST_SKIP() << why;
    ScopedTempDir dir;
    const std::string folder = dir.File("music");
    const std::string temp = dir.File("tmp");
    const std::string state = dir.File("state");
    for (const std::string& made : {temp, state})
    {
        ASSERT_EQ(::mkdir(made.c_str(), 0777), 0);
        ASSERT_EQ(::chmod(made.c_str(), 0777), 0);
    }
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    testsupport::ScopedTempFolder tmpdir(temp);
    ScopedStateFolder home(state);
    const std::string file = folder + "/take.mp3";
    const std::string other = dir.File("other.mp3");
    const std::vector<uint8_t> old = Pattern(kOldSize, 1);
    const std::vector<uint8_t> fresh = Pattern(kNewSize, 100);
    ASSERT_TRUE(WriteFileBytes(file, old));
    ASSERT_EQ(::link(file.c_str(), other.c_str()), 0);
    if (away)
    {
        ASSERT_EQ(::chown(folder.c_str(), testsupport::kUserB, testsupport::kGroupA), 0);
        ASSERT_EQ(::chown(file.c_str(), testsupport::kUserB, testsupport::kGroupA), 0);
        ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    }
    auto asUser = [&](const std::function<int()>& body) {
        if (away)
            return testsupport::RunAsUser(testsupport::kUserA, testsupport::kGroupA, {}, body);
        if (c.cut == Cut::Namespaces)
            return InFreshPidNamespace(0, body);
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(body());
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // What comes after the crash runs in this process where it can, so that its messages
    // are seen.
    auto then = [&](const std::function<int()>& body) {
        if (c.cut == Cut::Namespaces)
            return InFreshPidNamespace(1, body);
        return away ? asUser(body) : body();
    };

    ASSERT_EQ(asUser([&]() { return KilledChange(file, fresh); }), -1);
    const std::vector<uint8_t> cut = ReadFileBytes(file);
    ASSERT_NE(cut, old);
    ASSERT_NE(cut, fresh);
    // The complete version waits with its journal beside the file, or in the state folder,
    // which outlives a reboot.
    ASSERT_EQ(CountJournals(away ? state : folder), 1);

    testsupport::MessageRecorder messages;
    if (c.cut == Cut::ReplacedAfter)
    {
        ASSERT_EQ(::unlink(file.c_str()), 0);
        ASSERT_TRUE(WriteFileBytes(file, old));
        EXPECT_EQ(then([&]() { return NextChange(file); }), 1);
        EXPECT_EQ(ReadFileBytes(file), old);
        EXPECT_EQ(ReadFileBytes(other), cut);
        // Still there for the user, who is told where.
        EXPECT_EQ(CountJournals(folder), 1);
        ASSERT_EQ(messages.Messages().size(), 1u);
        const std::string text = WSTR2UTF8(messages.Messages()[0]);
        EXPECT_NE(text.find(folder + "/.KVR"), std::string::npos) << text;
        return;
    }
    if (c.cut == Cut::RestoredAfter)
    {
        {
            FileDescriptor restore(::open(file.c_str(), O_WRONLY | O_TRUNC));
            ASSERT_GE(restore.Get(), 0);
            ASSERT_EQ(::write(restore.Get(), old.data(), old.size()), static_cast<ssize_t>(old.size()));
        }
        FileReplacement::FinishInterruptedAtStart();
        EXPECT_EQ(NextChange(file), 1);
        // What the other program wrote stays, through both names; the complete version of
        // the change that was cut short waits beside it, and the user is told where.
        EXPECT_EQ(ReadFileBytes(file), old);
        EXPECT_EQ(ReadFileBytes(other), old);
        EXPECT_EQ(CountJournals(folder), 1);
        ASSERT_FALSE(messages.Messages().empty());
        for (const std::wstring& message : messages.Messages())
            EXPECT_NE(WSTR2UTF8(message).find(folder + "/.KVR"), std::string::npos) << WSTR2UTF8(message);
        return;
    }
    if (c.cut == Cut::AtStart)
    {
        ASSERT_EQ(testsupport::RunCommand("find " + testsupport::ShellQuote(temp) + " -mindepth 1 -delete"), 0);
        EXPECT_EQ(asUser([&]() {
                      FileReplacement::FinishInterruptedAtStart();
                      return 0;
                  }),
                  0);
        EXPECT_EQ(ReadFileBytes(file), fresh);
    }
    else
    {
        EXPECT_EQ(then([&]() { return NextChange(file); }), 0);
        EXPECT_EQ(ReadFileBytes(file), Changed(fresh));
    }
    EXPECT_EQ(ReadFileBytes(other), ReadFileBytes(file));
    EXPECT_EQ(StatOf(file).st_ino, StatOf(other).st_ino);
    EXPECT_EQ(Listing(folder), "take.mp3\n");
    for (const std::string& where : {temp, state})
    {
        EXPECT_EQ(CountJournals(where), 0);
        EXPECT_EQ(testsupport::RunCommand("find " + testsupport::ShellQuote(where) + " -name '.KVR*' | grep -q ."), 1);
    }
    EXPECT_TRUE(messages.Messages().empty());
}

INSTANTIATE_TEST_SUITE_P(Cuts, FileReplacementCutShort,
                         ::testing::Values(CutCase{"HardLink", Cut::HardLink}, CutCase{"OtherFolder", Cut::OtherFolder},
                                           CutCase{"AtStart", Cut::AtStart},
                                           CutCase{"ReplacedAfter", Cut::ReplacedAfter},
                                           CutCase{"RestoredAfter", Cut::RestoredAfter},
                                           CutCase{"Namespaces", Cut::Namespaces}),
                         [](const ::testing::TestParamInfo<CutCase>& i) { return i.param.name; });

// A staging file that is changed itself (a fade on a new part) gets a staging file under the
// user's file's name: when a crash leaves both, the next change of the file removes both.
TEST(FileReplacement, TheStagingFileOfAStagingFileGoesWithTheNextChange)
{
    ScopedTempDir dir;
    const std::string file = dir.File("part-01.mp3");
    ASSERT_TRUE(WriteFileBytes(file, kOld));
    const pid_t child = ::fork();
    if (child == 0)
    {
        FileReplacement outer(W(file), L".mp3");
        FileReplacement inner(outer.StagingPath());
        const bool ok = WriteFileBytes(WSTR2UTF8(outer.StagingPath()), kNew) &&
                        WriteFileBytes(WSTR2UTF8(inner.StagingPath()), kNew) &&
                        inner.StagingPath().substr(0, dir.FileW(".KVR12345678-").size()) ==
                            outer.StagingPath().substr(0, dir.FileW(".KVR12345678-").size());
        ::_exit(ok ? 0 : 1);  // a crash: no destructor runs
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(testsupport::RunCommand("ls -A " + testsupport::ShellQuote(dir.Path()) + " | grep -c KVR"), 0);

    ASSERT_TRUE(WriteFileBytes(dir.File("new.tmp"), kNew));
    ASSERT_TRUE(FileReplacement::ReplaceWithCopy(dir.FileW("new.tmp"), W(file)));
    EXPECT_EQ(Listing(dir.Path()), "new.tmp\npart-01.mp3\n");
}

// A file the user may write in a folder of another user's is written in place from a staging
// file in the per-user state folder; with no state folder to write either, nothing can stage
// the change, and it is not refused as a file the user may not write.
TEST(FileReplacement, AWritableFileInAFolderTheUserCannotWriteIsWrittenInPlace)
{
    std::string why;
    if (!testsupport::CanSwitchUsers(&why))
        GTEST_SKIP() << why;
    for (const bool tempWritable : {true, false})
    {
        ScopedTempDir dir;
        const std::string folder = dir.File("theirs");
        const std::string temp = dir.File("state");
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(temp.c_str(), tempWritable ? 0777 : 0755), 0);
        ASSERT_EQ(::chmod(temp.c_str(), tempWritable ? 0777 : 0755), 0);
        ScopedStateFolder state(temp);
        ASSERT_EQ(::chown(folder.c_str(), testsupport::kUserB, testsupport::kGroupA), 0);
        const std::string file = folder + "/take.mp3";
        ASSERT_TRUE(WriteFileBytes(file, kOld));
        ASSERT_EQ(::chown(file.c_str(), testsupport::kUserB, testsupport::kGroupA), 0);
        ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
        const int result =
            testsupport::RunAsUser(testsupport::kUserA, testsupport::kGroupA, {}, [&]() {
                FileReplacement replacement(W(file));
                if (replacement.Refused())
                    return 1;
                if (!tempWritable)
                    return replacement.Writable() ? 2 : 0;
                if (!replacement.Writable() || WSTR2UTF8(replacement.StagingPath()).compare(0, temp.size(), temp) != 0)
                    return 3;
                if (!WriteFileBytes(WSTR2UTF8(replacement.StagingPath()), kNew) || !replacement.Commit())
                    return 4;
                if (replacement.LastRoad() != FileReplacement::InPlace || PathExists(replacement.StagingPath()))
                    return 5;
                return 0;
            });
        EXPECT_EQ(result, 0) << tempWritable;
        EXPECT_EQ(ReadFileBytes(file), tempWritable ? kNew : kOld);
        EXPECT_EQ(StatOf(file).st_uid, testsupport::kUserB);
        EXPECT_EQ(Listing(folder), "take.mp3\n");
    }
}

// --- Others in the folder, other changes ---------------------------------------------------

namespace
{
std::string g_sSwapTo;

/// What another user of a folder without the sticky bit can do between two steps: the
/// staging file's name is given to a symlink to a file of theirs (or of the user's).
void SwapInASymlink(const std::string& staging)
{
    ::unlink(staging.c_str());
    if (::symlink(g_sSwapTo.c_str(), staging.c_str()) != 0)
        std::abort();
}

struct SwapCase
{
    const char* name;
    bool hardLink;  // the in-place road
};

class FileReplacementSwapped : public ::testing::TestWithParam<SwapCase>
{
};
}  // namespace

// A symlink put in the place of the staging file before the commit takes nothing from the
// change: the file keeps its content and stays a file, and the file the link names keeps its
// bytes and its private mode.
TEST_P(FileReplacementSwapped, ASymlinkInPlaceOfTheStagingFileTakesNoPlace)
{
    ScopedTempDir dir;
    const std::string file = dir.File("take.mp3");
    const std::string secret = dir.File("secret.txt");
    const std::vector<uint8_t> secretBytes{7, 7, 7, 7};
    ASSERT_TRUE(WriteFileBytes(file, kOld));
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    ASSERT_TRUE(WriteFileBytes(secret, secretBytes));
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    if (GetParam().hardLink)
    {
        ASSERT_EQ(::link(file.c_str(), dir.File("other.mp3").c_str()), 0);
    }
    g_sSwapTo = secret;
    {
        FileReplacement replacement(W(file));
        ASSERT_TRUE(replacement.Writable());
        ASSERT_TRUE(WriteFileBytes(WSTR2UTF8(replacement.StagingPath()), kNew));
        FileReplacement::SetStagingHook(SwapInASymlink);
        EXPECT_FALSE(replacement.Commit());
        FileReplacement::SetStagingHook(nullptr);
    }
    EXPECT_TRUE(S_ISREG(StatOf(file).st_mode));
    EXPECT_EQ(ReadFileBytes(file), kOld);
    EXPECT_EQ(StatOf(file).st_mode & 07777, 0644u);
    EXPECT_EQ(ReadFileBytes(secret), secretBytes);
    EXPECT_EQ(StatOf(secret).st_mode & 07777, 0600u);
    EXPECT_EQ(CountJournals(dir.Path()), 0);
}

INSTANTIATE_TEST_SUITE_P(Swaps, FileReplacementSwapped,
                         ::testing::Values(SwapCase{"Renamed", false}, SwapCase{"InPlace", true}),
                         [](const ::testing::TestParamInfo<SwapCase>& i) { return i.param.name; });

// A FIFO or a device at the name of the file to replace is refused at once: nothing waits
// for a writer nor reads for ever, and nothing is written.
TEST(FileReplacement, AFifoOrADeviceIsRefusedWithoutWaiting)
{
    ScopedTempDir dir;
    ASSERT_EQ(::mkfifo(dir.File("part-01.mp3").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("/dev/zero", dir.File("zero.mp3").c_str()), 0);
    ASSERT_TRUE(WriteFileBytes(dir.File("new.tmp"), kNew));
    for (const char* name : {"part-01.mp3", "zero.mp3"})
    {
        FileReplacement replacement(dir.FileW(name));
        EXPECT_TRUE(replacement.Refused()) << name;
        EXPECT_FALSE(FileReplacement::ReplaceWithCopy(dir.FileW("new.tmp"), dir.FileW(name))) << name;
    }
    EXPECT_TRUE(S_ISFIFO(StatOf(dir.File("part-01.mp3")).st_mode));
    EXPECT_EQ(Listing(dir.Path()), "new.tmp\npart-01.mp3\nzero.mp3\n");
}

// Under the change's lock, just before the commit, the file must still be what it was when
// the change began: another program's write in place or rename over it refuses the change,
// which was made from content that is gone, and the other program's version stays.
TEST(FileReplacement, AFileChangedUnderTheChangeIsNotReplaced)
{
    const std::vector<uint8_t> theirs{4, 4, 4, 4, 4, 4};
    for (const bool renamed : {false, true})
    {
        ScopedTempDir dir;
        const std::string file = dir.File("take.mp3");
        ASSERT_TRUE(WriteFileBytes(file, kOld));
        FileReplacement replacement(W(file));
        ASSERT_TRUE(replacement.Writable());
        ASSERT_TRUE(WriteFileBytes(WSTR2UTF8(replacement.StagingPath()), kNew));
        if (renamed)
        {
            ASSERT_TRUE(WriteFileBytes(dir.File("theirs.tmp"), theirs));
            ASSERT_EQ(::rename(dir.File("theirs.tmp").c_str(), file.c_str()), 0);
        }
        else
        {
            ASSERT_TRUE(WriteFileBytes(file, theirs));
        }
        EXPECT_FALSE(replacement.Commit()) << renamed;
        EXPECT_EQ(ReadFileBytes(file), theirs) << renamed;
    }
}

// A second change of a file that another change holds waits for it a while and is then
// refused, leaving the file as it is.
TEST(FileReplacement, AChangeOfAFileThatAnotherHoldsIsRefusedAfterAWhile)
{
    ScopedTempDir dir;
    const std::string file = dir.File("take.mp3");
    ASSERT_TRUE(WriteFileBytes(file, kOld));
    FileLock::SetWaitForTests(100);
    {
        FileReplacement first(W(file));
        ASSERT_TRUE(first.Writable());
        FileReplacement second(W(file));
        EXPECT_TRUE(second.Refused());
        EXPECT_FALSE(FileReplacement::ReplaceWithCopy(W(file), W(file)));
        ASSERT_TRUE(WriteFileBytes(WSTR2UTF8(first.StagingPath()), kNew));
        EXPECT_TRUE(first.Commit());
    }
    FileLock::SetWaitForTests(-1);
    EXPECT_EQ(ReadFileBytes(file), kNew);
    EXPECT_EQ(Listing(dir.Path()), "take.mp3\n");
}

namespace
{
struct RaceCase
{
    const char* name;
    bool hardLink;  // the in-place road (else the rename road)
    bool together;  // both start at once; else the second starts in the middle of the first's copy
};

class FileReplacementRace : public ::testing::TestWithParam<RaceCase>
{
};

int g_nStarted = -1;  // written to when the first change's copy has begun

void SlowBlock(int64_t)
{
    if (g_nStarted >= 0)
    {
        (void)::write(g_nStarted, "x", 1);
        ::close(g_nStarted);
        g_nStarted = -1;
    }
    const struct timespec pause = {0, 20 * 1000 * 1000L};
    ::nanosleep(&pause, nullptr);
}

void SlowCommit(const std::string&)
{
    SlowBlock(0);
    const struct timespec pause = {0, 200 * 1000 * 1000L};
    ::nanosleep(&pause, nullptr);
}
}  // namespace

// Two processes (two windows) change one file at once, each from what it reads under its
// change's lock, with a slowed copy: each change that reports success is in the file, once,
// in turn, and the file is one whole version through all of its names.
TEST_P(FileReplacementRace, TwoChangesOfOneFileEndAsOneWholeVersion)
{
    const RaceCase& c = GetParam();
    ScopedTempDir dir;
    const std::string file = dir.File("take.mp3");
    const std::string other = dir.File("other.mp3");
    const std::vector<uint8_t> old = Pattern(kOldSize, 1);
    ASSERT_TRUE(WriteFileBytes(file, old));
    if (c.hardLink)
    {
        ASSERT_EQ(::link(file.c_str(), other.c_str()), 0);
    }
    int go[2];
    int started[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(started), 0);
    auto change = [&](bool first) {
        const pid_t child = ::fork();
        if (child != 0)
            return child;
        ::close(go[1]);
        ::close(started[0]);
        char byte;
        if (c.together)
            (void)::read(go[0], &byte, 1);
        g_nStarted = first && !c.together ? started[1] : -1;
        InterruptedCopy::SetBlockHook(SlowBlock);
        FileReplacement::SetStagingHook(SlowCommit);
        FileReplacement replacement(W(file));
        if (!replacement.Writable())
            ::_exit(1);
        const bool done = WriteFileBytes(WSTR2UTF8(replacement.StagingPath()), Changed(ReadFileBytes(file))) &&
                          replacement.Commit();
        ::_exit(done ? 0 : 3);
    };
    const pid_t a = change(true);
    if (!c.together)
    {
        char byte;
        ::close(started[1]);
        ASSERT_EQ(::read(started[0], &byte, 1), 1);  // the first change is committing
    }
    const pid_t b = change(false);
    ::close(go[1]);
    ::close(go[0]);
    ::close(started[0]);
    if (c.together)
        ::close(started[1]);
    int statusA = 0;
    int statusB = 0;
    ASSERT_EQ(::waitpid(a, &statusA, 0), a);
    ASSERT_EQ(::waitpid(b, &statusB, 0), b);
    ASSERT_TRUE(WIFEXITED(statusA) && WIFEXITED(statusB));
    // Both wait for each other within the lock's wait: both are done, one after the other.
    EXPECT_EQ(WEXITSTATUS(statusA), 0);
    EXPECT_EQ(WEXITSTATUS(statusB), 0);
    std::vector<uint8_t> expected = old;
    for (const int status : {statusA, statusB})
        if (WEXITSTATUS(status) == 0)
            expected = Changed(expected);
    EXPECT_TRUE(ReadFileBytes(file) == expected);
    if (c.hardLink)
    {
        EXPECT_TRUE(ReadFileBytes(other) == expected);
        EXPECT_EQ(StatOf(file).st_ino, StatOf(other).st_ino);
    }
    EXPECT_EQ(Listing(dir.Path()), c.hardLink ? "other.mp3\ntake.mp3\n" : "take.mp3\n");
}

INSTANTIATE_TEST_SUITE_P(Races, FileReplacementRace,
                         ::testing::Values(RaceCase{"RenamedTogether", false, true},
                                           RaceCase{"RenamedDuringTheFirst", false, false},
                                           RaceCase{"InPlaceTogether", true, true},
                                           RaceCase{"InPlaceDuringTheFirst", true, false}),
                         [](const ::testing::TestParamInfo<RaceCase>& i) { return i.param.name; });

// A crash while a staging file is written leaves it hidden beside the user's file, and a
// crash in a copy in place leaves a marked complete version there: the next start removes
// the first and finishes the second, though no change of those files comes.
TEST(FileReplacement, TheNextStartClearsWhatACrashLeftBesideFiles)
{
    ScopedTempDir dir;
    const std::string state = dir.File("state");
    const std::string folder = dir.File("music");
    ASSERT_EQ(::mkdir(state.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ScopedStateFolder home(state);
    const std::string plain = folder + "/a.mp3";
    const std::string linked = folder + "/b.mp3";
    const std::vector<uint8_t> old = Pattern(kOldSize, 1);
    const std::vector<uint8_t> fresh = Pattern(kNewSize, 100);
    ASSERT_TRUE(WriteFileBytes(plain, kOld));
    ASSERT_TRUE(WriteFileBytes(linked, old));
    ASSERT_EQ(::link(linked.c_str(), (folder + "/b-link.mp3").c_str()), 0);
    auto inChild = [](const std::function<int()>& body) {
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(body());  // a crash: no destructor runs
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    ASSERT_EQ(inChild([&]() {
                  FileReplacement replacement(W(plain));
                  const bool written = replacement.Writable() && WriteFileBytes(WSTR2UTF8(replacement.StagingPath()), kNew);
                  ::_exit(written ? 0 : 1);  // in the middle of the change
                  return 1;
              }),
              0);
    ASSERT_EQ(inChild([&]() { return KilledChange(linked, fresh); }), -1);
    std::string count;
    testsupport::RunCommand("ls -A " + testsupport::ShellQuote(folder) + " | grep -c KVR", &count);
    ASSERT_EQ(count, "3\n") << Listing(folder);  // two staging files, one journal

    testsupport::MessageRecorder messages;
    FileReplacement::FinishInterruptedAtStart();
    EXPECT_EQ(Listing(folder), "a.mp3\nb-link.mp3\nb.mp3\n");
    EXPECT_EQ(ReadFileBytes(plain), kOld);
    EXPECT_TRUE(ReadFileBytes(linked) == fresh);
    EXPECT_TRUE(ReadFileBytes(folder + "/b-link.mp3") == fresh);
    EXPECT_EQ(Listing(state + "/quorvel"), "");
    EXPECT_TRUE(messages.Messages().empty());
}

// --- Folder flushes ------------------------------------------------------------------------

namespace
{
/// The folder whose flushes fail as a failing disk's would (EIO); empty: none.
std::string g_sFailingFolder;
/// Each folder flush: its folder and whether a journal stood in it at that moment.
std::vector<std::pair<std::string, bool>> g_Flushes;

int RecordFlush(const std::string& folder)
{
    g_Flushes.emplace_back(folder, testsupport::RunCommand("ls -A " + testsupport::ShellQuote(folder) +
                                                           " | grep -q 'journal$'") == 0);
    return folder == g_sFailingFolder ? EIO : 0;
}

/// Routes the folder flushes of the replacements to RecordFlush for the life of the object.
class ScopedFlushRecorder
{
public:
    explicit ScopedFlushRecorder(const std::string& failing)
    {
        g_sFailingFolder = failing;
        g_Flushes.clear();
        FileDescriptor::SetFolderFlushHook(RecordFlush);
    }
    ~ScopedFlushRecorder()
    {
        FileDescriptor::SetFolderFlushHook(nullptr);
        g_sFailingFolder.clear();
    }
    ScopedFlushRecorder(const ScopedFlushRecorder&) = delete;
    ScopedFlushRecorder& operator=(const ScopedFlushRecorder&) = delete;
};

struct FlushCase
{
    const char* name;
    bool existing;  // a file is there already (else a new file is made, which is not flushed)
    bool linked;    // it has a second name: the copy in place, whose journal's flush fails
    bool empty;     // the file there is empty: it loses nothing, and is not flushed either
};
}  // namespace

class FileReplacementFlushFails : public ::testing::TestWithParam<FlushCase>
{
};

// A folder flush that the crash rules rest on (the new name of a file that replaces another,
// the journal of a copy in place) fails the commit when the disk fails it; a copy in place
// whose journal could not be made durable never starts, so the file stays as it was. A new
// file, which replaces nothing, is not flushed at all (the desktop's rule), so no failing
// flush stands in its way.
TEST_P(FileReplacementFlushFails, FailsTheCommitsThatRestOnIt)
{
    const FlushCase& c = GetParam();
    ScopedTempDir dir;
    const std::string file = dir.File("take.mp3");
    if (c.existing)
    {
        ASSERT_TRUE(WriteFileBytes(file, c.empty ? std::vector<uint8_t>() : kOld));
    }
    if (c.linked)
    {
        ASSERT_EQ(::link(file.c_str(), dir.File("other.mp3").c_str()), 0);
    }
    FileReplacement replacement(W(file));
    ASSERT_TRUE(replacement.Writable());
    ASSERT_TRUE(WriteFileBytes(WSTR2UTF8(replacement.StagingPath()), kNew));
    {
        ScopedFlushRecorder failing(dir.Path());
        const bool flushed = c.existing && !c.empty;
        const int flushes = ReplacementFlushes();
        EXPECT_EQ(replacement.Commit(true), !flushed);
        EXPECT_EQ(g_Flushes.empty(), !flushed);
        EXPECT_EQ(ReplacementFlushes() == flushes, !flushed);
    }
    if (!c.existing || c.empty)
    {
        EXPECT_EQ(ReadFileBytes(file), kNew);
    }
    if (c.linked)
    {
        EXPECT_EQ(ReadFileBytes(file), kOld);
        EXPECT_EQ(CountJournals(dir.Path()), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Flushes, FileReplacementFlushFails,
                         ::testing::Values(FlushCase{"NewFile", false, false, false},
                                           FlushCase{"OverAnEmptyFile", true, false, true},
                                           FlushCase{"RenamedOver", true, false, false},
                                           FlushCase{"InPlace", true, true, false}),
                         [](const ::testing::TestParamInfo<FlushCase>& i) { return i.param.name; });

// After a copy in place the journal and the complete version beside the file are removed for
// good: their folder is flushed once both are gone, so that a power cut cannot bring the
// journal back.
TEST(FileReplacement, ACopyInPlaceFlushesTheRemovalOfItsJournal)
{
    ScopedTempDir dir;
    const std::string file = dir.File("take.mp3");
    ASSERT_TRUE(WriteFileBytes(file, kOld));
    ASSERT_EQ(::link(file.c_str(), dir.File("other.mp3").c_str()), 0);
    FileReplacement replacement(W(file));
    ASSERT_TRUE(replacement.Writable());
    ASSERT_TRUE(WriteFileBytes(WSTR2UTF8(replacement.StagingPath()), kNew));
    ScopedFlushRecorder recorder{std::string()};
    ASSERT_TRUE(replacement.Commit(true));
    ASSERT_EQ(replacement.LastRoad(), FileReplacement::InPlace);
    ASSERT_FALSE(g_Flushes.empty());
    EXPECT_EQ(g_Flushes.back().first, dir.Path());
    EXPECT_FALSE(g_Flushes.back().second);
    EXPECT_EQ(Listing(dir.Path()), "other.mp3\ntake.mp3\n");
}

// --- New files -----------------------------------------------------------------------------

namespace
{
std::string g_sTakenName;

/// Another program makes a file at the new file's name just before the commit renames.
void TakeTheName(const std::string&)
{
    WriteFileBytes(g_sTakenName, kOld);
}
}  // namespace

// A new file takes its name only while it is free: a file that another program made there
// between the check and the rename is kept, and the new file is refused as existing.
TEST(FileReplacement, ANewFileNeverTakesANameThatAnotherProgramTook)
{
    ScopedTempDir dir;
    g_sTakenName = dir.File("part 01.mp3");
    {
        FileReplacement replacement(W(g_sTakenName));
        ASSERT_TRUE(replacement.Writable());
        ASSERT_TRUE(WriteFileBytes(WSTR2UTF8(replacement.StagingPath()), kNew));
        FileReplacement::SetStagingHook(TakeTheName);
        EXPECT_FALSE(replacement.Commit(false));
        FileReplacement::SetStagingHook(nullptr);
        EXPECT_TRUE(replacement.FoundTaken());
        EXPECT_EQ(replacement.LastRoad(), FileReplacement::NotDone);
    }
    EXPECT_EQ(ReadFileBytes(g_sTakenName), kOld);
    EXPECT_EQ(Listing(dir.Path()), "part 01.mp3\n");
}

// --- What the next start clears ------------------------------------------------------------

// A split into a folder that is made read-only in the middle cannot remove its staging file,
// and the run then ends normally: its note stays, and the next start removes the file once
// the folder may be written again.
TEST(FileReplacement, TheNextStartRemovesAStagingFileARefusedSplitLeft)
{
    std::string why;
    if (!testsupport::CanSwitchUsers(&why))
        GTEST_SKIP() << why;  // the owner of a read-only folder may remove nothing from it
    ScopedTempDir dir;
    const std::string state = dir.File("state");
    const std::string folder = dir.File("parts");
    ASSERT_EQ(::mkdir(state.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(state.c_str(), 0777), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(::chown(folder.c_str(), testsupport::kUserA, testsupport::kGroupA), 0);
    ScopedStateFolder home(state);
    const std::string part = folder + "/part 01.mp3";
    ASSERT_EQ(testsupport::RunAsUser(testsupport::kUserA, testsupport::kGroupA, {},
                                     [&]() {
                                         {
                                             FileReplacement replacement(W(part));
                                             if (!replacement.Writable() ||
                                                 !WriteFileBytes(WSTR2UTF8(replacement.StagingPath()), kNew) ||
                                                 ::chmod(folder.c_str(), 0555) != 0)
                                                 return 1;
                                         }
                                         std::exit(0);  // the run's normal end
                                     }),
              0);
    ASSERT_EQ(testsupport::RunCommand("ls -A " + testsupport::ShellQuote(folder) + " | grep -q '^.KVR'"), 0)
        << Listing(folder);
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);

    EXPECT_EQ(testsupport::RunAsUser(testsupport::kUserA, testsupport::kGroupA, {},
                                     []() {
                                         FileReplacement::FinishInterruptedAtStart();
                                         return 0;
                                     }),
              0);
    EXPECT_EQ(Listing(folder), "");
    EXPECT_EQ(Listing(state + "/quorvel"), "");
}

// The start never waits for a file that another run holds locked: the copy in place that a
// crash cut short over it is left, and the next open of the file finishes it.
TEST(FileReplacement, TheStartLeavesALockedFileToItsNextOpen)
{
    ScopedTempDir dir;
    const std::string state = dir.File("state");
    ASSERT_EQ(::mkdir(state.c_str(), 0700), 0);
    ScopedStateFolder home(state);
    const std::string file = dir.File("take.mp3");
    const std::string other = dir.File("other.mp3");
    const std::vector<uint8_t> fresh = Pattern(kNewSize, 100);
    ASSERT_TRUE(WriteFileBytes(file, Pattern(kOldSize, 1)));
    ASSERT_EQ(::link(file.c_str(), other.c_str()), 0);
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(KilledChange(file, fresh));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::vector<uint8_t> cut = ReadFileBytes(file);
    ASSERT_EQ(CountJournals(dir.Path()), 1);

    // Another run holds the file until the start has returned (at most a while longer than
    // the start would ever wait).
    FileLock::SetWaitForTests(30000);
    FileLock holder;
    ASSERT_EQ(holder.Take(file, true), FileLock::Locked);
    std::mutex mutex;
    std::condition_variable changed;
    bool returned = false;
    bool released = false;
    std::thread run([&]() {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(10), [&]() { return returned; });
        holder.Release();
        released = true;
    });
    testsupport::MessageRecorder messages;
    FileReplacement::FinishInterruptedAtStart();
    bool releasedBefore;
    {
        std::lock_guard<std::mutex> lock(mutex);
        releasedBefore = released;
        returned = true;
    }
    changed.notify_all();
    run.join();
    FileLock::SetWaitForTests(-1);
    EXPECT_FALSE(releasedBefore);
    EXPECT_EQ(ReadFileBytes(file), cut);
    EXPECT_EQ(CountJournals(dir.Path()), 1);

    EXPECT_TRUE(FileReplacement::FinishInterrupted(W(file)));
    EXPECT_TRUE(ReadFileBytes(file) == fresh);
    EXPECT_TRUE(ReadFileBytes(other) == fresh);
    EXPECT_EQ(Listing(dir.Path()), "other.mp3\nstate\ntake.mp3\n");
    EXPECT_TRUE(messages.Messages().empty());
}
