// The kernel's roads that put a new version in a file's place keep what the file is, and a
// source changed on disk is never cut from stale offsets: real MP3 and AAC files, links made
// here, a second user where the tests run as root.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "base/FileReplacement.h"
#include "base/Multiplicator.h"
#include "base/StringConversions.h"
#include "kernel/document/AudioFile.h"
#include "kernel/document/GraphController.h"
#include "kernel/gain/AACGain.h"
#include "kernel/gain/GainMessages.h"
#include "kernel/gain/MP3Gain.h"
#include "kernel/mp3/Mp3Controller.h"
#include "support/KernelLeakCheck.h"
#include "support/OtherUser.h"
#include "support/ScopedTempFolder.h"
#include "support/TestSupport.h"
#include "support/WorkingCopies.h"

namespace
{
namespace fs = boost::filesystem;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

const char kMp3[] = "mp3-cbr128-44k-stereo.mp3";
const char kAac[] = "aacgain-44k-stereo-128k.m4a";

std::wstring W(const std::string& s) { return UTF82WSTR(s); }

struct stat StatOf(const std::string& path)
{
    struct stat st = {};
    ::lstat(path.c_str(), &st);
    return st;
}

/// A gain envelope of `db` over the whole file.
void SetConstantGain(Multiplicator& envelope, int lengthMs, double db)
{
    envelope.SetFileDuration(lengthMs);
    envelope.SetGainForFragment(0, lengthMs, db, db);
}

/// Real controllers and a temporary folder of the test's own.
class ChangedFilesTest : public testsupport::KernelLeakCheck
{
protected:
    void SetUp() override
    {
        KernelLeakCheck::SetUp();
        fs::create_directory(m_Dir.File("tmp"));
        m_Temp.emplace(m_Dir.File("tmp"));
    }
    void TearDown() override
    {
        m_Temp.reset();
        KernelLeakCheck::TearDown();
    }
    std::string Copy(const char* fixture, const std::string& name)
    {
        const std::string path = m_Dir.File(name);
        EXPECT_TRUE(WriteFileBytes(path, ReadFileBytes(testsupport::FixturePath(fixture))));
        return path;
    }
    /// The bytes of the whole document written as a part (empty when it is refused).
    std::vector<uint8_t> WholePart(AudioFile* doc, const std::string& name)
    {
        SplitFragment part;
        part.Start = 0;
        part.Length = static_cast<int>(doc->GetFileInfo()->Length);
        const std::string path = m_Dir.File(name);
        if (!App()->CreateAudioFileFromFragment(doc, part, W(path), nullptr))
            return {};
        std::vector<uint8_t> bytes = ReadFileBytes(path);
        fs::remove(path);
        return bytes;
    }
    /// The whole part of a fresh document on the file at `path`.
    std::vector<uint8_t> FreshPart(const std::string& path)
    {
        AudioFile* doc = App()->OpenFile(W(path), nullptr);
        if (doc == nullptr)
            return {};
        std::vector<uint8_t> bytes = WholePart(doc, "fresh-part.mp3");
        App()->CloseFile(doc);
        return bytes;
    }

    testsupport::ScopedTempDir m_Dir;
    std::optional<testsupport::ScopedTempFolder> m_Temp;
};

// --- Links ----------------------------------------------------------------------------------

enum class Link
{
    Symlink,
    HardLink
};

struct RoadCase
{
    const char* name;
    const char* fixture;
    Link link;
    /// Puts a new version in the place of the file at the path; true when it says so.
    std::function<bool(const std::wstring&)> change;
};

bool Mp3GainChange(const std::wstring& path)
{
    Multiplicator envelope;
    SetConstantGain(envelope, 100000, -6.0);
    return MP3Gain().ApplyTheGain(path, &envelope, nullptr).empty();
}

bool AacGainChange(const std::wstring& path)
{
    Multiplicator envelope;
    SetConstantGain(envelope, 100000, -6.0);
    return AACGain().ApplyTheGain(path, &envelope, nullptr).empty();
}

bool RemoveAndSave(const std::wstring& path)
{
    AudioFile* doc = wxGetApp()->OpenFile(path, nullptr);
    if (doc == nullptr)
        return false;
    doc->RemoveFragment(0, 500, true);
    const bool saved = wxGetApp()->SaveFile(doc, nullptr);
    wxGetApp()->CloseFile(doc);
    return saved;
}

bool DocumentGainIntoItsFile(const std::wstring& path)
{
    AudioFile* doc = wxGetApp()->OpenFile(path, nullptr);
    if (doc == nullptr)
        return false;
    SetConstantGain(*doc->GetGraphCtrlr()->GetMultiplicator(), static_cast<int>(doc->GetFileInfo()->Length), -6.0);
    const bool done = wxGetApp()->GetGainModifier()->ApplyTheGain(doc, path, false, nullptr).empty();
    wxGetApp()->CloseFile(doc);
    return done;
}

class ReplacingRoads : public ChangedFilesTest, public ::testing::WithParamInterface<RoadCase>
{
};

// Through a symlink the file it names gets the new version and the link stays a link; a file
// with a second name keeps it, and both names show the new version.
TEST_P(ReplacingRoads, KeepTheFilesLinks)
{
    const RoadCase& c = GetParam();
    const std::string ext = fs::path(c.fixture).extension().string();
    const std::string file = Copy(c.fixture, "real" + ext);
    const std::vector<uint8_t> before = ReadFileBytes(file);
    std::string name = m_Dir.File("other" + ext);
    if (c.link == Link::Symlink)
        ASSERT_EQ(::symlink(file.c_str(), name.c_str()), 0);
    else
        ASSERT_EQ(::link(file.c_str(), name.c_str()), 0);
    const ino_t inode = StatOf(file).st_ino;

    ASSERT_TRUE(c.change(W(name)));
    const std::vector<uint8_t> after = ReadFileBytes(file);
    EXPECT_FALSE(after.empty());
    EXPECT_NE(after, before);
    EXPECT_EQ(ReadFileBytes(name), after);
    if (c.link == Link::Symlink)
    {
        EXPECT_TRUE(S_ISLNK(StatOf(name).st_mode));
    }
    else
    {
        EXPECT_EQ(StatOf(file).st_ino, inode);
        EXPECT_EQ(StatOf(file).st_nlink, 2u);
    }
    EXPECT_EQ(testsupport::WorkingCopiesIn(m_Dir.Path()) + testsupport::WorkingCopiesIn(m_Dir.File("tmp")), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Roads, ReplacingRoads,
    ::testing::Values(RoadCase{"Mp3GainSymlink", kMp3, Link::Symlink, Mp3GainChange},
                      RoadCase{"Mp3GainHardLink", kMp3, Link::HardLink, Mp3GainChange},
                      RoadCase{"AacGainSymlink", kAac, Link::Symlink, AacGainChange},
                      RoadCase{"AacGainHardLink", kAac, Link::HardLink, AacGainChange},
                      RoadCase{"SaveSymlink", kMp3, Link::Symlink, RemoveAndSave},
                      RoadCase{"SaveHardLink", kMp3, Link::HardLink, RemoveAndSave},
                      RoadCase{"DocumentGainSymlink", kMp3, Link::Symlink, DocumentGainIntoItsFile},
                      RoadCase{"DocumentGainHardLink", kMp3, Link::HardLink, DocumentGainIntoItsFile}),
    [](const ::testing::TestParamInfo<RoadCase>& i) { return i.param.name; });

// --- Other users ---------------------------------------------------------------------------

struct OwnerRoadCase
{
    const char* name;
    uid_t owner;
    gid_t group;
    mode_t mode;
    bool changed;  // false: refused with the step's message, the file as it was
};

class GainOfAnotherUser : public ChangedFilesTest, public ::testing::WithParamInterface<OwnerRoadCase>
{
};

// A gain change by user A in a shared group folder: B's file stays B's (B can still open it),
// A's write-protected file is refused although the folder would allow a rename.
TEST_P(GainOfAnotherUser, KeepsTheOwnerOrRefuses)
{
    std::string why;
    if (!testsupport::CanSwitchUsers(&why))
        GTEST_SKIP() << why;
    const OwnerRoadCase& c = GetParam();
    const std::string folder = m_Dir.File("shared");
    ASSERT_EQ(::mkdir(folder.c_str(), 02770), 0);
    ASSERT_EQ(::chown(folder.c_str(), 0, testsupport::kGroupShared), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 02770), 0);
    const std::string file = Copy(kMp3, "shared/take.mp3");
    ASSERT_EQ(::chown(file.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    const std::vector<uint8_t> before = ReadFileBytes(file);

    const int result = testsupport::RunAsUser(
        testsupport::kUserA, testsupport::kGroupA, {testsupport::kGroupShared}, [&]() {
            Multiplicator envelope;
            SetConstantGain(envelope, 100000, -6.0);
            const std::wstring message = MP3Gain().ApplyTheGain(W(file), &envelope, nullptr);
            return message == (c.changed ? L"" : gainmsg::kReplaceFailed) ? 0 : 1;
        });
    ASSERT_EQ(result, 0);
    EXPECT_EQ(ReadFileBytes(file) != before, c.changed);
    EXPECT_EQ(StatOf(file).st_uid, c.owner);
    EXPECT_EQ(StatOf(file).st_gid, c.group);
    EXPECT_EQ(StatOf(file).st_mode & 07777, c.mode);
    EXPECT_EQ(testsupport::FilesStartingWith(folder, ""), std::vector<std::string>{"take.mp3"});
}

INSTANTIATE_TEST_SUITE_P(
    Owners, GainOfAnotherUser,
    ::testing::Values(OwnerRoadCase{"OtherUsersGroupFile", testsupport::kUserB, testsupport::kGroupShared, 0660, true},
                      OwnerRoadCase{"WriteProtected", testsupport::kUserA, testsupport::kGroupA, 0444, false}),
    [](const ::testing::TestParamInfo<OwnerRoadCase>& i) { return i.param.name; });

// --- Sources changed on disk -----------------------------------------------------------------

/// Rewrites the file in place as a tagger adding a cover does: every frame moves back.
void PrependTag(const std::string& path)
{
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    std::vector<uint8_t> tag{'I', 'D', '3', 3, 0, 0, 0, 0, 0x20, 0};  // 4096 bytes of padding
    tag.resize(10 + 4096, 0);
    bytes.insert(bytes.begin(), tag.begin(), tag.end());
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// A document whose file another program rewrote in place writes nothing from the old offsets:
// no part, no crop, no remove, no save, no gain into the file; the file stays as the other
// program left it. A new request for the path opens the file anew.
TEST_F(ChangedFilesTest, AFileRewrittenInPlaceIsNotCutFromOldOffsets)
{
    const std::string file = Copy(kMp3, "song.mp3");
    AudioFile* doc = App()->OpenFile(W(file), nullptr);
    ASSERT_NE(doc, nullptr);
    IFormatController* old = doc->GetAudioFragments().front().Ctrlr;
    EXPECT_FALSE(App()->HasChangedSource(doc));
    PrependTag(file);
    const std::vector<uint8_t> rewritten = ReadFileBytes(file);

    EXPECT_TRUE(App()->HasChangedSource(doc));
    EXPECT_TRUE(WholePart(doc, "part.mp3").empty());  // split and crop
    EXPECT_FALSE(fs::exists(m_Dir.File("part.mp3")));
    doc->RemoveFragment(0, 500, true);
    SaveSettings remove;  // remove to a file of its own
    remove.ReOpen = false;
    doc->SetFilePath(m_Dir.FileW("removed.mp3"));
    EXPECT_FALSE(App()->GetAudioSaver()->Save(doc, remove, nullptr));
    EXPECT_FALSE(fs::exists(m_Dir.File("removed.mp3")));
    doc->SetFilePath(W(file));
    EXPECT_FALSE(App()->SaveFile(doc, nullptr));
    SetConstantGain(*doc->GetGraphCtrlr()->GetMultiplicator(), static_cast<int>(doc->GetFileInfo()->Length), -6.0);
    EXPECT_EQ(App()->GetGainModifier()->ApplyTheGain(doc, W(file), false, nullptr), L"Unable to save result.");
    EXPECT_EQ(ReadFileBytes(file), rewritten);

    IFormatController* fresh = Ctrlrs()->CreateFileCtrlr(W(file), nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, old);
    EXPECT_EQ(fresh->GetFileInfo()->FileSize, static_cast<int32_t>(rewritten.size()));
    EXPECT_TRUE(Ctrlrs()->IsCurrent(fresh));
    EXPECT_FALSE(Ctrlrs()->IsCurrent(old));
    Ctrlrs()->CloseFileCtrlr(fresh);
    App()->CloseFile(doc);
    EXPECT_FALSE(FreshPart(file).empty());  // opened again, the new file is cut at its own frames
}

// After the document's gain is applied into its own file, the document reads the new file:
// its parts carry the gain, whether or not the document was to be kept.
TEST_F(ChangedFilesTest, GainIntoTheDocumentsOwnFileIsReadBack)
{
    for (bool keep : {false, true})
    {
        const std::string file = Copy(kMp3, keep ? "kept.mp3" : "song.mp3");
        AudioFile* doc = App()->OpenFile(W(file), nullptr);
        ASSERT_NE(doc, nullptr);
        const std::vector<uint8_t> plain = WholePart(doc, "plain.mp3");
        SetConstantGain(*doc->GetGraphCtrlr()->GetMultiplicator(), static_cast<int>(doc->GetFileInfo()->Length), -9.0);
        ASSERT_EQ(App()->GetGainModifier()->ApplyTheGain(doc, W(file), keep, nullptr), L"") << keep;
        EXPECT_FALSE(App()->HasChangedSource(doc)) << keep;
        const std::vector<uint8_t> gained = WholePart(doc, "gained.mp3");
        EXPECT_NE(gained, plain) << keep;
        App()->CloseFile(doc);
        EXPECT_EQ(gained, FreshPart(file)) << keep;
    }
}

// Two documents share a controller and one is saved over the file and reopened: it reads the
// saved file (its parts do not bring the removed audio back), and the other, which still
// describes the old file, writes nothing.
TEST_F(ChangedFilesTest, ASavedSharedSourceIsReadAgainByTheSavedDocumentOnly)
{
    const std::string file = Copy(kMp3, "song.mp3");
    AudioFile* saved = App()->OpenFile(W(file), nullptr);
    AudioFile* other = App()->OpenFile(W(Copy(kMp3, "other.mp3")), nullptr);
    ASSERT_TRUE(saved && other);
    ASSERT_EQ(App()->InsertFragment(other, 0, saved->GetAudioFragments().front()), L"");
    const uint32_t length = saved->GetFileInfo()->Length;
    saved->RemoveFragment(0, 1000, true);
    ASSERT_TRUE(App()->SaveFile(saved, nullptr));

    EXPECT_FALSE(App()->HasChangedSource(saved));
    EXPECT_TRUE(App()->HasChangedSource(other));
    EXPECT_NE(saved->GetAudioFragments().front().Ctrlr, other->GetAudioFragments().front().Ctrlr);
    EXPECT_LT(saved->GetFileInfo()->Length, length);
    const std::vector<uint8_t> part = WholePart(saved, "saved-part.mp3");
    EXPECT_TRUE(WholePart(other, "other-part.mp3").empty());
    App()->CloseFile(other);
    App()->CloseFile(saved);
    EXPECT_EQ(part, FreshPart(file));
}

// A scan-only controller whose completion fails (the file reads as no MP3 any more, with its
// size and time as they were) does not stay registered with an empty frame table: a later
// gain change fails while the file is unreadable and works once it is whole again.
TEST_F(ChangedFilesTest, AFailedCompletionLeavesNoEmptyControllerBehind)
{
    const std::string file = Copy(kMp3, "song.mp3");
    const std::vector<uint8_t> original = ReadFileBytes(file);
    IFormatController* scan = Ctrlrs()->CreateScanCtrlr(W(file), nullptr);
    ASSERT_NE(scan, nullptr);
    const struct stat st = StatOf(file);
    auto rewrite = [&](const std::vector<uint8_t>& bytes) {
        const int fd = ::open(file.c_str(), O_WRONLY);
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(::futimens(fd, times), 0);  // the size and time the controller knows
        ::close(fd);
    };
    rewrite(std::vector<uint8_t>(original.size(), 0));
    EXPECT_EQ(Ctrlrs()->CreateFileCtrlr(W(file), nullptr), nullptr);
    const Mp3Controller* mp3 = dynamic_cast<Mp3Controller*>(scan);
    if (Ctrlrs()->GetCtrlrByPath(W(file)) == scan)
    {
        EXPECT_GT(const_cast<Mp3Controller*>(mp3)->GetInformer()->GetFramesCount(), 0);
    }

    Multiplicator envelope;
    SetConstantGain(envelope, 100000, -6.0);
    EXPECT_NE(MP3Gain().ApplyTheGain(W(file), &envelope, nullptr), L"");
    rewrite(original);
    EXPECT_EQ(MP3Gain().ApplyTheGain(W(file), &envelope, nullptr), L"");
    EXPECT_NE(ReadFileBytes(file), original);
    Ctrlrs()->CloseFileCtrlr(scan);
}

// The document's fade effects refuse an AAC document (its processor changes nothing with
// them): the document stays as it was and can be written, and no copy is left behind.
TEST_F(ChangedFilesTest, AacFadeEffectsLeaveTheDocumentWritable)
{
    const std::string file = Copy(kAac, "song.m4a");
    AudioFile* doc = App()->OpenFile(W(file), nullptr);
    ASSERT_NE(doc, nullptr);
    const size_t fragments = doc->GetAudioFragments().size();
    GainModifier* gain = App()->GetGainModifier();
    EXPECT_EQ(gain->FadeIn(doc, 0, 1000, nullptr), gainmsg::kUnsupportedFormat);
    EXPECT_EQ(gain->FadeOut(doc, 1000, 1000, nullptr), gainmsg::kUnsupportedFormat);
    EXPECT_EQ(doc->GetAudioFragments().size(), fragments);
    EXPECT_TRUE(testsupport::FilesStartingWith(m_Dir.File("tmp"), "").empty());
    SplitFragment part;
    part.Start = 0;
    part.Length = 2000;
    EXPECT_TRUE(App()->CreateAudioFileFromFragment(doc, part, m_Dir.FileW("part.m4a"), nullptr));
    App()->CloseFile(doc);
    EXPECT_TRUE(testsupport::FilesStartingWith(m_Dir.File("tmp"), "").empty());
}
}  // namespace
