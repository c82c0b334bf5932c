// Undo history: snapshots restored with their cursor, groups, the 20-command limit, and
// which controllers close when commands leave the history.
#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "kernel/document/FakeSources.h"
#include "kernel/document/UndoManager.h"

namespace
{
using fakes::FakeController;
using fakes::Ranges;
typedef std::vector<std::pair<int, int> > RangeList;

class UndoManagerTest : public fakes::KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        m_pFile = NewDocument();
        m_pSource = OpenSource("source.mp3", FileTypeMP3, 60000);
        m_pFile->AddFragment(m_pSource, 0, 60000, false);  // the document takes the use
    }
    void TearDown() override
    {
        App()->CloseFile(m_pFile);
        KernelTest::TearDown();
    }
    UndoManager* Undo() { return m_pFile->GetUndoManager(); }
    bool IsOpen(const std::wstring& path) { return Ctrlrs()->GetCtrlrByPath(path) != nullptr; }

    AudioFile* m_pFile = nullptr;
    FakeController* m_pSource = nullptr;
};

TEST_F(UndoManagerTest, UndoAndRedoOfAPasteRestoreTheListAndTheCursor)
{
    FakeController* clip = OpenSource("clip.mp3", FileTypeMP3, 5000);
    EXPECT_EQ(std::wstring(), Undo()->GetUndoDescription());
    m_pFile->InsertFragment(10000, clip, 0, 5000, true);
    EXPECT_EQ(L"Paste", Undo()->GetUndoDescription());

    EXPECT_EQ(10000, Undo()->Undo());
    EXPECT_EQ((RangeList{{0, 60000}}), Ranges(m_pFile->GetAudioFragments()));
    EXPECT_EQ(60000u, m_pFile->GetFileInfo()->Length);
    EXPECT_FALSE(Undo()->HasUndo());
    EXPECT_EQ(L"Paste", Undo()->GetRedoDescription());
    EXPECT_TRUE(IsOpen(clip->GetFileInfo()->FilePath));  // the redo step still needs it

    EXPECT_EQ(15000, Undo()->Redo());
    EXPECT_EQ((RangeList{{0, 10000}, {0, 5000}, {10000, 50000}}), Ranges(m_pFile->GetAudioFragments()));
    EXPECT_EQ(clip, m_pFile->GetAudioFragments()[1].Ctrlr);
    EXPECT_FALSE(Undo()->HasRedo());
    EXPECT_EQ(-1, Undo()->Redo());

    m_pFile->RemoveFragment(0, 5000, true);
    EXPECT_EQ(L"Remove", Undo()->GetUndoDescription());
    EXPECT_EQ(5000, Undo()->Undo());  // the end of the restored range
}

TEST_F(UndoManagerTest, RecordingAfterAnUndoClosesWhatOnlyTheRedoStepUsed)
{
    // A pasted clip copy is temporary: when the last step using it goes, so does the file.
    FakeController* clip = OpenSource("clip.mp3", FileTypeMP3, 5000);
    const std::wstring clipPath = clip->GetFileInfo()->FilePath;
    clip->SetTemp(true);
    m_pFile->InsertFragment(10000, clip, 0, 5000, true);
    Undo()->Undo();
    ASSERT_TRUE(IsOpen(clipPath));

    m_pFile->RemoveFragment(0, 1000, true);
    EXPECT_FALSE(Undo()->HasRedo());
    EXPECT_FALSE(IsOpen(clipPath));
    EXPECT_FALSE(boost::filesystem::exists(ToPath(clipPath)));
    EXPECT_TRUE(IsOpen(m_pSource->GetFileInfo()->FilePath));
    EXPECT_TRUE(boost::filesystem::exists(ToPath(m_pSource->GetFileInfo()->FilePath)));
}

TEST_F(UndoManagerTest, TheTwentyFirstCommandDropsTheOldest)
{
    // The first command's snapshot is the only user of `old`; the document keeps using `kept`.
    FakeController* old = OpenSource("old.mp3", FileTypeMP3, 1000);
    FakeController* kept = OpenSource("kept.mp3", FileTypeMP3, 1000);
    m_pFile->AddFragment(old, 0, 1000, false);
    m_pFile->AddFragment(kept, 0, 1000, false);
    const std::wstring oldPath = old->GetFileInfo()->FilePath;
    m_pFile->RemoveFragment(60000, 1000, true);  // "old" leaves the list, stays in command 1
    ASSERT_TRUE(IsOpen(oldPath));
    for (int i = 1; i < 20; ++i)
        m_pFile->RemoveFragment(0, 10, true);
    EXPECT_EQ(20u, Undo()->GetUndoCount());
    EXPECT_TRUE(IsOpen(oldPath));

    m_pFile->RemoveFragment(0, 10, true);
    EXPECT_EQ(20u, Undo()->GetUndoCount());
    EXPECT_FALSE(IsOpen(oldPath));
    EXPECT_TRUE(IsOpen(kept->GetFileInfo()->FilePath));
    EXPECT_TRUE(IsOpen(m_pSource->GetFileInfo()->FilePath));
}

TEST_F(UndoManagerTest, AGlueGroupIsUndoneAndRedoneInOneStep)
{
    FakeController* clip = OpenSource("clip.mp3", FileTypeMP3, 5000);
    Undo()->EndGlueUndo();  // an end without a start changes nothing
    m_pFile->RemoveFragment(0, 1000, true);
    Undo()->StartGlueUndo();
    m_pFile->RemoveFragment(10000, 5000, true);
    m_pFile->InsertFragment(10000, clip, 0, 5000, true);
    Undo()->EndGlueUndo();
    ASSERT_EQ(3u, Undo()->GetUndoCount());
    const RangeList glued = Ranges(m_pFile->GetAudioFragments());

    Undo()->Undo();
    EXPECT_EQ((RangeList{{1000, 59000}}), Ranges(m_pFile->GetAudioFragments()));
    EXPECT_EQ(1u, Undo()->GetUndoCount());
    EXPECT_EQ(2u, Undo()->GetRedoCount());
    Undo()->Redo();
    EXPECT_EQ(glued, Ranges(m_pFile->GetAudioFragments()));
    EXPECT_EQ(3u, Undo()->GetUndoCount());
    Undo()->Undo();
    Undo()->Undo();
    EXPECT_EQ((RangeList{{0, 60000}}), Ranges(m_pFile->GetAudioFragments()));
    EXPECT_EQ(-1, Undo()->Undo());
}

TEST_F(UndoManagerTest, ASourceOnlyTheHistoryUsesStaysOpenUntilTheHistoryGoes)
{
    // Fault injection: the document drops the clip without undo while a snapshot still
    // points to it; undoing must find it alive, and only clearing the histories closes it.
    FakeController* clip = OpenSource("clip.mp3", FileTypeMP3, 5000);
    const std::wstring clipPath = clip->GetFileInfo()->FilePath;
    const std::wstring sourcePath = m_pSource->GetFileInfo()->FilePath;
    m_pFile->InsertFragment(10000, clip, 0, 5000, false);
    m_pFile->RemoveFragment(0, 1000, true);  // this snapshot holds the clip
    m_pFile->RemoveFragment(9000, 5000, false);
    m_pFile->RemoveAllFragments(true);
    ASSERT_TRUE(IsOpen(clipPath));
    EXPECT_TRUE(IsOpen(sourcePath));  // the snapshot holds the source too

    Undo()->Undo();
    EXPECT_EQ((RangeList{{0, 10000}, {0, 5000}, {10000, 50000}}), Ranges(m_pFile->GetAudioFragments()));
    std::list<GraphSample> out;
    EXPECT_TRUE(m_pFile->GetDrawData(10000, 15000, out, 5, 1000.0));  // the clip answers
    EXPECT_EQ(1u, clip->DrawCalls.size());

    Undo()->ClearUndoStack();
    Undo()->ClearRedoStack();
    EXPECT_TRUE(IsOpen(clipPath));  // the document uses it again
    m_pFile->RemoveAllFragments(true);
    EXPECT_FALSE(IsOpen(clipPath));
    EXPECT_FALSE(IsOpen(sourcePath));
    EXPECT_EQ(0, FakeController::s_nAlive);
}

TEST(UndoCursorTest, CursorIsWhereTheListsStopDiffering)
{
    IFormatController* a = reinterpret_cast<IFormatController*>(0x10);
    IFormatController* b = reinterpret_cast<IFormatController*>(0x20);
    typedef std::vector<AudioFragment> List;
    // An undone removal of [10000, 15000): the end of the restored range.
    EXPECT_EQ(15000, UndoManager::CalculateCursorPos(List{{a, 0, 10000}, {a, 15000, 45000}},
                                                     List{{a, 0, 60000}}));
    // Nothing in common: the whole restored length.
    EXPECT_EQ(3000, UndoManager::CalculateCursorPos(List{{a, 0, 1000}}, List{{b, 0, 3000}}));
    // Identical lists.
    EXPECT_EQ(0, UndoManager::CalculateCursorPos(List{{a, 0, 1000}}, List{{a, 0, 1000}}));
    EXPECT_EQ(0, UndoManager::CalculateCursorPos(List{{a, 0, 1000}}, List{}));
}
}  // namespace
