// Application operations that write files through the save pipeline: parts, joins, copy
// and paste, on real MP3 and WAV sources.
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "base/FileReplacement.h"
#include "kernel/document/FakeSources.h"
#include "kernel/document/UndoManager.h"
#include "support/ScopedTempFolder.h"
#include "support/WorkingCopies.h"

namespace
{
namespace fs = boost::filesystem;
using fakes::FakeController;

/// Real controllers, and a temporary folder of the test's own so that the files the kernel
/// makes there can be counted.
class SplitAppSaveTest : public fakes::KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        Ctrlrs()->SetCtrlrFactory(FileCtrlrManager::CtrlrFactory());
        m_sTemp = m_Dir.File("tmp");
        fs::create_directory(m_sTemp);
        m_TempFolder.emplace(m_sTemp);
    }
    void TearDown() override
    {
        m_TempFolder.reset();
        KernelTest::TearDown();
    }
    /// A copy of a fixture in the test's folder, opened as a document.
    AudioFile* Open(const std::string& fixture, const std::string& name)
    {
        fs::copy_file(testsupport::FixturePath(fixture), m_Dir.File(name));
        return App()->OpenFile(m_Dir.FileW(name), nullptr);
    }
    /// Names of the files in the temporary folder that begin with `prefix`.
    std::vector<std::string> TempFiles(const std::string& prefix)
    {
        return testsupport::FilesStartingWith(m_sTemp, prefix);
    }

    std::string m_sTemp;
    std::optional<testsupport::ScopedTempFolder> m_TempFolder;
};

TEST_F(SplitAppSaveTest, WritesAPartWithTheSourcesTagsAndThePartsTexts)
{
    AudioFile* file = Open("mp3-tags-v1v2.mp3", "song.mp3");
    ASSERT_NE(nullptr, file);
    SplitFragment part;
    part.Start = 500;
    part.Length = 1000;
    part.Title = L"Part";
    part.Date = L"1999";
    ASSERT_TRUE(App()->CreateAudioFileFromFragment(file, part, m_Dir.FileW("part.mp3"), nullptr));
    EXPECT_EQ(1, Docs()->GetFilesCount());  // the part's document is gone
    EXPECT_EQ(1u, Ctrlrs()->GetCtrlrsCount());  // and the source still open

    AudioFile* written = App()->OpenFile(m_Dir.FileW("part.mp3"), nullptr);
    ASSERT_NE(nullptr, written);
    EXPECT_EQ(L"Part", written->GetFileInfo()->Title);
    EXPECT_EQ(L"Tag Artist", written->GetFileInfo()->Artist);
    EXPECT_EQ(L"1999", written->GetFileInfo()->Year);
    EXPECT_NEAR(1000.0, written->GetFileInfo()->Length, 60.0);
    App()->CloseFile(written);

    // Without a path the part goes to a new file in the temporary folder.
    EXPECT_TRUE(TempFiles("KVSP").empty());
    ASSERT_TRUE(App()->CreateAudioFileFromFragment(file, part, std::wstring(), nullptr));
    EXPECT_EQ(1u, TempFiles("KVSP").size());
    App()->CloseFile(file);
}

struct StagingSwapCase
{
    const char* name;
    const char* fixture;
    const wchar_t* extension;
};

class StagingSwap : public SplitAppSaveTest, public ::testing::WithParamInterface<StagingSwapCase>
{
};

// A symlink that another user of the folder puts at the name of a part's staging file before
// the part is written there receives none of its bytes: the saver (the MP3 and WAV writers,
// the AAC remux), the tag writers and the gain processors of the fades fill the file the
// replacement holds, and the part does not take the target's place.
TEST_P(StagingSwap, APartGoesIntoItsStagingFileNotIntoASymlinkAtItsName)
{
    const StagingSwapCase& c = GetParam();
    const std::string song = std::string("song") + fs::path(c.fixture).extension().string();
    AudioFile* file = Open(c.fixture, song);
    ASSERT_NE(nullptr, file);
    const std::string secret = m_Dir.File("secret.txt");
    const std::vector<uint8_t> secretBytes{7, 7, 7, 7};
    ASSERT_TRUE(testsupport::WriteFileBytes(secret, secretBytes));
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    SplitFragment part;
    part.Start = 0;
    part.Length = 1000;
    part.Title = L"Part";
    const std::wstring target = m_Dir.FileW("part") + c.extension;
    {
        FileReplacement working(target, c.extension);
        ASSERT_TRUE(working.Writable());
        const std::string staging = fs::path(working.StagingPath()).string();
        ASSERT_EQ(::unlink(staging.c_str()), 0);
        ASSERT_EQ(::symlink(secret.c_str(), staging.c_str()), 0);
        (void)App()->CreateAudioFileFromFragment(file, part, working.StagingPath(), nullptr);
        (void)App()->GetGainModifier()->ApplyFade(working.StagingPath(), 300, 300);
        EXPECT_FALSE(working.Commit());
        (void)::unlink(staging.c_str());
    }
    EXPECT_EQ(testsupport::ReadFileBytes(secret), secretBytes);
    struct stat st;
    ASSERT_EQ(::lstat(secret.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_FALSE(fs::exists(fs::path(target)));
    EXPECT_EQ(testsupport::FilesStartingWith(m_Dir.Path(), ".KVR"), std::vector<std::string>());
    App()->CloseFile(file);
}

INSTANTIATE_TEST_SUITE_P(Writers, StagingSwap,
                         ::testing::Values(StagingSwapCase{"Mp3", "mp3-tags-v1v2.mp3", L".mp3"},
                                           StagingSwapCase{"Aac", "aac-44k-stereo-tags.m4a", L".m4a"},
                                           StagingSwapCase{"Wav", "aac-src-44100-2.wav", L".wav"}),
                         [](const ::testing::TestParamInfo<StagingSwapCase>& i) { return i.param.name; });

TEST_F(SplitAppSaveTest, AFailedPartLeavesNoOutputFile)
{
    // Fragments of two formats cannot be written into one file.
    AudioFile* file = Open("mp3-cbr128-44k-stereo.mp3", "song.mp3");
    AudioFile* wav = Open("tone-3s-44k-stereo.wav", "tone.wav");
    ASSERT_TRUE(file && wav);
    file->AddFragment(wav->GetAudioFragments()[0].Ctrlr, 0, 1000, false);
    Ctrlrs()->AddCtrlrUse(wav->GetAudioFragments()[0].Ctrlr);  // the document's own use
    SplitFragment whole;
    whole.Start = 0;
    whole.Length = static_cast<int>(file->GetFileInfo()->Length);
    EXPECT_FALSE(App()->CreateAudioFileFromFragment(file, whole, m_Dir.FileW("out.mp3"), nullptr));
    EXPECT_FALSE(fs::exists(m_Dir.File("out.mp3")));
    EXPECT_FALSE(App()->JoinAudioFiles(std::list<AudioFile*>{file}, m_Dir.FileW("joined.mp3"), nullptr));
    EXPECT_FALSE(fs::exists(m_Dir.File("joined.mp3")));
    EXPECT_TRUE(fs::exists(m_Dir.File("song.mp3")));
    EXPECT_TRUE(fs::exists(m_Dir.File("tone.wav")));
    App()->CloseFile(file);
    App()->CloseFile(wav);
}

TEST_F(SplitAppSaveTest, JoinWritesTheDocumentsOneAfterAnother)
{
    AudioFile* a = Open("mp3-cbr128-44k-stereo.mp3", "a.mp3");
    AudioFile* b = Open("mp3-cbr128-44k-stereo.mp3", "b.mp3");
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(App()->JoinAudioFiles(std::list<AudioFile*>{a, nullptr, b}, m_Dir.FileW("ab.mp3"), nullptr));
    AudioFile* joined = App()->OpenFile(m_Dir.FileW("ab.mp3"), nullptr);
    ASSERT_NE(nullptr, joined);
    EXPECT_NEAR(2.0 * a->GetFileInfo()->Length, joined->GetFileInfo()->Length, 100.0);
    App()->CloseFile(joined);
    App()->CloseFile(a);
    App()->CloseFile(b);
}

TEST_F(SplitAppSaveTest, CopyAndPasteWorkOnTemporaryCopies)
{
    AudioFile* file = Open("mp3-cbr128-44k-stereo.mp3", "song.mp3");
    ASSERT_NE(nullptr, file);
    const int length = static_cast<int>(file->GetFileInfo()->Length);
    ASSERT_TRUE(App()->CopyFragment(file, 500, 1000));
    ASSERT_TRUE(App()->CanPaste());
    const std::vector<std::string> firstClip = TempFiles("KVC");
    ASSERT_EQ(1u, firstClip.size());
    ASSERT_TRUE(App()->CopyFragment(file, 1000, 1000));  // replaces and deletes the first clip
    const std::vector<std::string> clip = TempFiles("KVC");
    ASSERT_EQ(1u, clip.size());
    EXPECT_NE(firstClip, clip);

    int end = -1;
    EXPECT_EQ(std::wstring(), App()->PasteFragment(file, 2000, end));
    EXPECT_NEAR(3000, end, 60);
    EXPECT_EQ(3, file->GetFragmentsCount());
    EXPECT_NEAR(length + 1000, static_cast<int>(file->GetFileInfo()->Length), 60);
    EXPECT_EQ(L"Paste", file->GetUndoManager()->GetUndoDescription());
    EXPECT_EQ(2u, TempFiles("KVC").size());  // the clip and the pasted copy

    // Undoing and then recording another edit drops the pasted copy with its file.
    file->GetUndoManager()->Undo();
    file->RemoveFragment(0, 10, true);
    EXPECT_EQ(clip, TempFiles("KVC"));

    // A clip of the wrong format is refused, and its copy removed.
    AudioFile* wav = Open("tone-3s-44k-stereo.wav", "tone.wav");
    AudioFile* mpeg2 = Open("mp3-cbr64-22k-stereo.mp3", "mpeg2.mp3");
    ASSERT_TRUE(wav && mpeg2);
    EXPECT_EQ(L"Unable to paste MP3 data to WAV file.", App()->PasteFragment(wav, 0, end));
    EXPECT_EQ(L"Unable to paste MPEG 1 Layer 3 data to MPEG 2 Layer 3 file.",
              App()->PasteFragment(mpeg2, 0, end));
    EXPECT_EQ(clip, TempFiles("KVC"));
    EXPECT_EQ(1, wav->GetFragmentsCount());
    App()->CloseFile(wav);
    App()->CloseFile(mpeg2);
    App()->CloseFile(file);
    EXPECT_TRUE(fs::exists(m_Dir.File("song.mp3")));
    App()->ClearClipBoard();
    EXPECT_TRUE(TempFiles("KVC").empty());
}
}  // namespace
