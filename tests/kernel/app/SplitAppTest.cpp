// Application object: opening and closing documents, the refusals of part writing and
// joining, inserting a shared source, the clipboard and the preferences.
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "base/TempFiles.h"
#include "kernel/app/ClipBoard.h"
#include "kernel/app/Preferences.h"
#include "kernel/document/FakeSources.h"
#include "kernel/document/UndoManager.h"

namespace
{
using fakes::FakeController;
using fakes::Ranges;
// Pairs in the shape fakes::Ranges returns: the start and length of each fragment within its own
// source.
typedef std::vector<std::pair<int, int> > RangeList;

class SplitAppTest : public fakes::KernelTest
{
};

// An empty path is not refused. It creates a new untitled document with no fragments.
TEST_F(SplitAppTest, OpenFileGivesADocumentOfTheWholeSourceOrNull)
{
    AudioFile* empty = App()->OpenFile(std::wstring(), nullptr);
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(L"Untitled 1", empty->GetFileInfo()->FileName);
    EXPECT_EQ(0, empty->GetFragmentsCount());
    App()->CloseFile(empty);

    // A file that cannot be opened gives null and leaves no document behind.
    std::wstring broken = MakeSource("broken.wav", FileTypeWAV, 1000);
    // s_Specs is keyed by path, so only this file's open fails; the controller is still created
    // and opened.
    FakeController::s_Specs[broken].FailOpen = true;
    EXPECT_EQ(nullptr, App()->OpenFile(broken, nullptr));
    EXPECT_EQ(nullptr, App()->OpenFile(m_Dir.FileW("missing.mp3"), nullptr));
    // Neither failed open left a document registered.
    EXPECT_EQ(0, Docs()->GetFilesCount());

    std::wstring path = MakeSource("Song.mp3", FileTypeMP3, 60000);
    AudioFile* file = App()->OpenFile(path, nullptr);
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(L"Song.mp3", file->GetFileInfo()->FileName);
    EXPECT_EQ(path, file->GetFileInfo()->FilePath);
    // A fresh document holds exactly one fragment, covering the whole source, here 0 to 60000.
    EXPECT_EQ((RangeList{{0, 60000}}), Ranges(file->GetAudioFragments()));
    IFormatController* source = file->GetAudioFragments()[0].Ctrlr;
    EXPECT_EQ(1, Ctrlrs()->GetUseCount(source));

    // The same path again: the same document with the source once more at its start, and
    // still one use, so that closing the document closes the source.
    EXPECT_EQ(file, App()->OpenFile(path, nullptr));
    EXPECT_EQ(2, file->GetFragmentsCount());
    EXPECT_EQ(1, Ctrlrs()->GetUseCount(source));
    App()->CloseFile(file);
    // CloseFile tolerates null.
    App()->CloseFile(nullptr);
    // s_nAlive counts FakeController instances not yet destroyed. Zero means every controller was
    // released.
    EXPECT_EQ(0, FakeController::s_nAlive);
    EXPECT_TRUE(boost::filesystem::exists(ToPath(path)));  // not temporary: never deleted
}

TEST_F(SplitAppTest, ClosingOneDocumentKeepsASourceTheOtherStillUses)
{
    // Fault injection through InsertFragment: two documents share one controller.
    AudioFile* first = App()->OpenFile(MakeSource("a.mp3", FileTypeMP3, 60000), nullptr);
    AudioFile* second = App()->OpenFile(MakeSource("b.mp3", FileTypeMP3, 30000), nullptr);
    ASSERT_TRUE(first && second);
    AudioFragment shared = first->GetAudioFragments()[0];

    // An empty string means success; every refusal comes back as message text.
    EXPECT_EQ(std::wstring(), App()->InsertFragment(second, 10000, shared));
    // Inserting the 60000-long source at 10000 into the 30000-long document splits it. The result
    // is {0, 10000}, then the whole shared source, then the rest of the document, {10000, 20000}.
    EXPECT_EQ((RangeList{{0, 10000}, {0, 60000}, {10000, 20000}}), Ranges(second->GetAudioFragments()));
    EXPECT_EQ(L"Paste", second->GetUndoManager()->GetUndoDescription());
    // Two uses of one controller: one from the first document and one from the inserted fragment
    // in the second.
    EXPECT_EQ(2, Ctrlrs()->GetUseCount(shared.Ctrlr));

    App()->CloseFile(first);
    // After the first document closes, the controller is still registered under its path, because
    // the second document holds a use.
    EXPECT_EQ(shared.Ctrlr, Ctrlrs()->GetCtrlrByPath(m_Dir.FileW("a.mp3")));
    std::list<GraphSample> out;
    EXPECT_TRUE(second->GetDrawData(10000, 70000, out, 60, 1000.0));  // reaches the shared source

    // Undoing the insert leaves the shared source in the redo step only; it still lives.
    second->GetUndoManager()->Undo();
    EXPECT_EQ(shared.Ctrlr, Ctrlrs()->GetCtrlrByPath(m_Dir.FileW("a.mp3")));
    App()->CloseFile(second);
    // Closing the second document also releases the use held by its redo step, so no controller is
    // left.
    EXPECT_EQ(0, FakeController::s_nAlive);
}

TEST_F(SplitAppTest, InsertFragmentChecksItsArgumentsAndFormats)
{
    FileInfoStruct mpeg1;
    mpeg1.MPEGVersion = L"1";
    mpeg1.MPEGVersionNum = 1;
    mpeg1.MPEGLayer = 3;
    // The two infos differ only in MPEG version, so the second refusal below depends on version
    // alone.
    FileInfoStruct mpeg2 = mpeg1;
    mpeg2.MPEGVersion = L"2";
    mpeg2.MPEGVersionNum = 2;
    AudioFile* file = App()->OpenFile(MakeSource("doc.mp3", FileTypeMP3, 10000, mpeg2), nullptr);
    ASSERT_NE(nullptr, file);
    // These are controllers opened without a document. The test owns their uses and closes them at
    // the end.
    FakeController* wav = OpenSource("clip.wav", FileTypeWAV, 1000);
    FakeController* other = OpenSource("clip.mp3", FileTypeMP3, 1000, mpeg1);

    // Every argument error returns this one message, so each call below is expected to match it
    // exactly.
    const std::wstring invalid = L"Unable to insert fragmnent to the file. Invalid parameters.";
    // Refused in turn: a negative position, a null document, a null controller, a negative start
    // and a zero length.
    EXPECT_EQ(invalid, App()->InsertFragment(file, -1, AudioFragment{other, 0, 1000}));
    EXPECT_EQ(invalid, App()->InsertFragment(nullptr, 0, AudioFragment{other, 0, 1000}));
    EXPECT_EQ(invalid, App()->InsertFragment(file, 0, AudioFragment{nullptr, 0, 1000}));
    EXPECT_EQ(invalid, App()->InsertFragment(file, 0, AudioFragment{other, -1, 1000}));
    EXPECT_EQ(invalid, App()->InsertFragment(file, 0, AudioFragment{other, 0, 0}));
    // It matches the document's format, MPEG 2 Layer 3, so the only reason for refusal is that the
    // manager does not know it.
    FakeController stranger(FileTypeMP3);  // not registered: cannot be kept alive
    stranger.OpenFile(L"/nowhere.mp3", true, nullptr);
    stranger.GetFileInfo()->MPEGVersionNum = 2;
    stranger.GetFileInfo()->MPEGLayer = 3;
    EXPECT_EQ(invalid, App()->InsertFragment(file, 0, AudioFragment{&stranger, 0, 1000}));

    // Format refusals name the clip's format first and the document's second.
    EXPECT_EQ(L"Unable to paste WAV data to MP3 file.",
              App()->InsertFragment(file, 0, AudioFragment{wav, 0, 1000}));
    EXPECT_EQ(L"Unable to paste MPEG 1 Layer 3 data to MPEG 2 Layer 3 file.",
              App()->InsertFragment(file, 0, AudioFragment{other, 0, 1000}));
    // No refusal changed the document or recorded an undo step.
    EXPECT_EQ(1, file->GetFragmentsCount());
    EXPECT_FALSE(file->GetUndoManager()->HasUndo());
    // Because the cut fails, the clipboard stays empty and the paste below has nothing to insert.
    EXPECT_FALSE(App()->CutFragment(file, 0, 10));
    EXPECT_FALSE(App()->CanPaste());
    int end = -1;
    EXPECT_EQ(L"Unable to paste data from the clipboard.", App()->PasteFragment(file, 0, end));
    // On failure PasteFragment leaves the out-parameter `end` untouched.
    EXPECT_EQ(-1, end);

    Ctrlrs()->CloseFileCtrlr(wav);  // no controller was closed by the refusals
    Ctrlrs()->CloseFileCtrlr(other);
    App()->CloseFile(file);
}

// Two open documents over fake 60000-long MP3 sources. They are used as targets that part writing
// and joining must refuse.
class PartRefusalTest : public fakes::KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        m_sSource = MakeSource("song.mp3", FileTypeMP3, 60000);
        m_sOther = MakeSource("other.mp3", FileTypeMP3, 60000);
        // The source bytes are taken before any operation, so SourceUntouched can compare against
        // them byte for byte.
        m_Bytes = testsupport::ReadFileBytes(m_Dir.File("song.mp3"));
        m_pFile = App()->OpenFile(m_sSource, nullptr);
        m_pOther = App()->OpenFile(m_sOther, nullptr);
        ASSERT_TRUE(m_pFile && m_pOther);
    }
    void TearDown() override
    {
        App()->CloseFile(m_pFile);
        App()->CloseFile(m_pOther);
        KernelTest::TearDown();
    }
    /// The part [10000, 20000) of the song written to `path`.
    bool WritePart(const std::wstring& path)
    {
        SplitFragment part;
        part.Start = 10000;
        part.Length = 10000;
        return App()->CreateAudioFileFromFragment(m_pFile, part, path, nullptr);
    }
    bool Join(const std::wstring& path)
    {
        return App()->JoinAudioFiles(std::list<AudioFile*>{m_pFile}, path, nullptr);
    }
    // True only if the source file is byte-identical to its snapshot.
    bool SourceUntouched() { return testsupport::ReadFileBytes(m_Dir.File("song.mp3")) == m_Bytes; }

    std::wstring m_sSource;
    std::wstring m_sOther;
    std::vector<uint8_t> m_Bytes;
    AudioFile* m_pFile = nullptr;
    AudioFile* m_pOther = nullptr;
};

TEST_F(PartRefusalTest, NeverWritesOverASourceOrAnOpenDocument)
{
    // The symlink and the hard link give each open file a second name that is not equal to its
    // path as a string.
    ASSERT_EQ(0, ::symlink(m_Dir.File("song.mp3").c_str(), m_Dir.File("link.mp3").c_str()));
    ASSERT_EQ(0, ::link(m_Dir.File("other.mp3").c_str(), m_Dir.File("hard.mp3").c_str()));
    const std::vector<std::wstring> refused = {
        m_sSource,                             // the part's own source
        m_Dir.FileW("link.mp3"),               // a link to it
        m_Dir.FileW("sub/../song.mp3"),        // another spelling of it
        m_sOther,                              // another open document
        m_Dir.FileW("hard.mp3"),               // a second name of that document's file
    };
    // The folder "sub" must exist before the loop, so that "sub/../song.mp3" resolves to the
    // source.
    ASSERT_EQ(0, ::mkdir(m_Dir.File("sub").c_str(), 0700));
    for (const std::wstring& path : refused)
    {
        EXPECT_FALSE(WritePart(path)) << FromPath(ToPath(path));
        EXPECT_FALSE(Join(path)) << FromPath(ToPath(path));
    }
    EXPECT_TRUE(SourceUntouched());
    EXPECT_EQ(m_Bytes, testsupport::ReadFileBytes(m_Dir.File("other.mp3")));
    // Still exactly the two documents from SetUp, so no refused write left a document open.
    EXPECT_EQ(2, Docs()->GetFilesCount());  // no document was left behind
}

TEST_F(PartRefusalTest, APartWithoutAudioLeavesAnExistingFileAlone)
{
    const std::vector<uint8_t> existing = {1, 2, 3, 4};
    ASSERT_TRUE(testsupport::WriteFileBytes(m_Dir.File("existing.mp3"), existing));
    SplitFragment pastTheEnd;
    // Start 70000 lies past the 60000-long source, so the part contains no audio.
    pastTheEnd.Start = 70000;
    pastTheEnd.Length = 1000;
    EXPECT_FALSE(App()->CreateAudioFileFromFragment(m_pFile, pastTheEnd, m_Dir.FileW("existing.mp3"), nullptr));
    AudioFile* emptyDoc = NewDocument();
    // A join of one empty document and a null entry also has no audio. Both refusals must leave
    // the existing file's four bytes unchanged.
    EXPECT_FALSE(App()->JoinAudioFiles(std::list<AudioFile*>{emptyDoc, nullptr}, m_Dir.FileW("existing.mp3"), nullptr));
    EXPECT_EQ(existing, testsupport::ReadFileBytes(m_Dir.File("existing.mp3")));
    App()->CloseFile(emptyDoc);
    // An empty list, an empty output path and a null document are each refused without writing.
    EXPECT_FALSE(App()->JoinAudioFiles(std::list<AudioFile*>(), m_Dir.FileW("x.mp3"), nullptr));
    EXPECT_FALSE(App()->JoinAudioFiles(std::list<AudioFile*>{m_pFile}, std::wstring(), nullptr));
    EXPECT_FALSE(App()->CreateAudioFileFromFragment(nullptr, SplitFragment(), m_Dir.FileW("x.mp3"), nullptr));
}

TEST_F(PartRefusalTest, CopyFragmentChecksItsRange)
{
    EXPECT_FALSE(App()->CopyFragment(nullptr, 0, 10));
    // Refused: a start of -1, a start of 60001 past the 60000 end, and a length of -1.
    EXPECT_FALSE(App()->CopyFragment(m_pFile, -1, 10));
    EXPECT_FALSE(App()->CopyFragment(m_pFile, 60001, 10));
    EXPECT_FALSE(App()->CopyFragment(m_pFile, 0, -1));
    // A zero length, or a start exactly at 60000, succeeds but stores no clip, so CanPaste stays
    // false.
    EXPECT_TRUE(App()->CopyFragment(m_pFile, 100, 0));     // nothing to copy
    EXPECT_TRUE(App()->CopyFragment(m_pFile, 60000, 10));  // at the end: nothing either
    EXPECT_FALSE(App()->CanPaste());
}

// The clipboard owns one clip file. Each Pop returns a new copy with a "KVC" name that the caller
// must delete.
TEST(ClipBoardTest, OwnsOneClipAndHandsOutFreshCopies)
{
    testsupport::ScopedTempDir dir;
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.File("first"), {1, 2, 3}));
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.File("second"), {4, 5}));
    std::wstring copy;
    {
        ClipBoard clipboard;
        EXPECT_FALSE(clipboard.CanPop());
        EXPECT_EQ(std::wstring(), clipboard.Pop());
        clipboard.Push(dir.FileW("first"));
        clipboard.Push(dir.FileW("second"));  // the first clip file is deleted
        EXPECT_FALSE(boost::filesystem::exists(dir.File("first")));
        copy = clipboard.Pop();
        std::wstring again = clipboard.Pop();
        ASSERT_FALSE(copy.empty());
        EXPECT_NE(copy, again);
        // find returning 0 means the copy's file name starts with "KVC".
        EXPECT_EQ(0u, FromPath(ToPath(copy).filename()).find(L"KVC"));
        EXPECT_EQ((std::vector<uint8_t>{4, 5}), testsupport::ReadFileBytes(ToPath(copy).string()));
        EXPECT_TRUE(clipboard.CanPop());  // the clip stays for the next paste
        // The caller owns every popped copy, so the test deletes it.
        RemoveFileQuietly(again);
    }
    // Destroying the clipboard deletes its clip, never the copies it handed out.
    EXPECT_FALSE(boost::filesystem::exists(dir.File("second")));
    EXPECT_TRUE(boost::filesystem::exists(ToPath(copy)));
    RemoveFileQuietly(copy);

    // Clear deletes the clip file right away, without waiting for destruction.
    ClipBoard cleared;
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.File("third"), {6}));
    cleared.Push(dir.FileW("third"));
    cleared.Clear();
    EXPECT_FALSE(cleared.CanPop());
    EXPECT_FALSE(boost::filesystem::exists(dir.File("third")));
}

TEST(PreferencesTest, LoadingResetsTheDefaultsButKeepsTheFolder)
{
    Preferences preferences;
    EXPECT_DOUBLE_EQ(0.75, preferences.GetVolumeValue());
    EXPECT_TRUE(preferences.GetOpenResult());
    EXPECT_TRUE(preferences.IsFirstStart());
    EXPECT_TRUE(preferences.GetHelpTextEnabled());
    EXPECT_FALSE(preferences.GetNeverShowOpenResultDlg());
    EXPECT_FALSE(preferences.GetCloseToTray());
    preferences.SetVolumeValue(0.2);
    preferences.SetOpenResult(false);
    preferences.SetCloseToTray(true);
    preferences.SetRunAtStartUp(true);
    preferences.SetSplitFolder(L"/music/parts");
    // LoadPreferences returns 0 and resets volume, open-result and close-to-tray to their
    // defaults. The run-at-startup flag and the split folder keep the values set above.
    EXPECT_EQ(0, preferences.LoadPreferences());
    EXPECT_DOUBLE_EQ(0.75, preferences.GetVolumeValue());
    EXPECT_TRUE(preferences.GetOpenResult());
    EXPECT_FALSE(preferences.GetCloseToTray());
    EXPECT_TRUE(preferences.GetRunAtStartUp());
    EXPECT_EQ(L"/music/parts", preferences.GetSplitFolder());

    // The application stores the settings it is given. Setting default Preferences afterwards
    // leaves later tests a clean state, and OnInit must still succeed with it.
    wxGetApp()->SetPreferences(preferences);
    EXPECT_EQ(L"/music/parts", wxGetApp()->GetPreferences()->GetSplitFolder());
    wxGetApp()->SetPreferences(Preferences());
    EXPECT_TRUE(wxGetApp()->OnInit());
}
}  // namespace

namespace
{
// Same fixture as the fake-source tests, but with the real controller factory, so MP3 files are
// parsed frame by frame.
class SplitAppMp3Test : public fakes::KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        Ctrlrs()->SetCtrlrFactory(FileCtrlrManager::CtrlrFactory());  // the real controllers
    }
};

TEST_F(SplitAppMp3Test, OpensAnMp3SourceAndSizesItsFragmentsByFrames)
{
    boost::filesystem::copy_file(testsupport::FixturePath("mp3-cbr128-44k-stereo.mp3"),
                                 m_Dir.File("song.mp3"));
    AudioFile* file = App()->OpenFile(m_Dir.FileW("song.mp3"), nullptr);
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(L"song.mp3", file->GetFileInfo()->FileName);
    EXPECT_EQ(FileTypeMP3, file->GetFileInfo()->FileType);
    ASSERT_EQ(1, file->GetFragmentsCount());
    IFormatController* source = file->GetAudioFragments()[0].Ctrlr;

    // 128 kbit/s: 16 000 bytes a second, in whole frames of 417 or 418 bytes.
    const int second = file->CalculateFragmentSize(AudioFragment{source, 1000, 1000});
    EXPECT_NEAR(16000, second, 420);
    EXPECT_EQ(0, file->CalculateFragmentSize(AudioFragment{source, 1000, 10}));  // one frame
    // Removing 1000 to 2000 leaves two fragments. The document's FileSize must equal the sum of
    // their frame-based sizes.
    file->RemoveFragment(1000, 1000, true);
    EXPECT_EQ(file->CalculateFragmentSize(file->GetAudioFragments()[0]) +
                  file->CalculateFragmentSize(file->GetAudioFragments()[1]),
              file->GetFileInfo()->FileSize);
    App()->CloseFile(file);
    // Closing the document never deletes a source that is not temporary.
    EXPECT_TRUE(boost::filesystem::exists(m_Dir.File("song.mp3")));
}
}  // namespace
