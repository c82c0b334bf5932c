// Controller manager: one controller per exact path, failed opens, use counting, the
// deletion of temporary files on close, and scan-only controllers completed for documents.
#include <algorithm>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "base/StringConversions.h"
#include "kernel/app/SplitApp.h"
#include "kernel/document/AudioFile.h"
#include "kernel/document/FakeSources.h"
#include "kernel/mp3/Mp3Controller.h"
#include "kernel/platform/AudioExtractor.h"
#include "support/KernelLeakCheck.h"
#include "support/TestSupport.h"

namespace
{
using fakes::FakeController;

class FileCtrlrManagerTest : public fakes::KernelTest
{
};

TEST_F(FileCtrlrManagerTest, SharesOneControllerPerExactPath)
{
    std::wstring lower = MakeSource("a.wav", FileTypeWAV, 1000);
    std::wstring upper = MakeSource("A.wav", FileTypeWAV, 1000);

    IFormatController* first = Ctrlrs()->CreateFileCtrlr(lower, nullptr);
    IFormatController* again = Ctrlrs()->CreateFileCtrlr(lower, nullptr);
    IFormatController* other = Ctrlrs()->CreateFileCtrlr(upper, nullptr);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    EXPECT_EQ(2, FakeController::s_nOpens);  // the shared one was opened once
    EXPECT_EQ(2, Ctrlrs()->GetUseCount(first));
    EXPECT_EQ(first, Ctrlrs()->GetCtrlrByPath(lower));
    EXPECT_EQ(nullptr, Ctrlrs()->GetCtrlrByPath(m_Dir.FileW("A.WAV")));

    Ctrlrs()->CloseFileCtrlr(first);
    EXPECT_EQ(2, FakeController::s_nAlive);  // the second use keeps it alive
    EXPECT_EQ(first, Ctrlrs()->GetCtrlrByPath(lower));
    Ctrlrs()->CloseFileCtrlr(again);
    Ctrlrs()->CloseFileCtrlr(other);
    EXPECT_EQ(0, FakeController::s_nAlive);
}

TEST_F(FileCtrlrManagerTest, RefusesUnknownTypesAndFailedOpens)
{
    testsupport::WriteFileBytes(m_Dir.File("notes.txt"), std::vector<uint8_t>(32, 'x'));
    std::wstring failing = MakeSource("bad.mp3", FileTypeMP3, 1000);
    FakeController::s_Specs[failing].FailOpen = true;

    EXPECT_EQ(nullptr, Ctrlrs()->CreateFileCtrlr(m_Dir.FileW("notes.txt"), nullptr));
    EXPECT_EQ(0, FakeController::s_nOpens);  // no controller is made for an unknown type
    EXPECT_EQ(nullptr, Ctrlrs()->CreateFileCtrlr(failing, nullptr));
    EXPECT_EQ(1, FakeController::s_nOpens);
    EXPECT_EQ(0, FakeController::s_nAlive);  // the failed controller was deleted
    EXPECT_EQ(nullptr, Ctrlrs()->CreateFileCtrlr(m_Dir.FileW("missing.wav"), nullptr));
    EXPECT_EQ(nullptr, Ctrlrs()->CreateFileCtrlr(std::wstring(), nullptr));
    EXPECT_EQ(0u, Ctrlrs()->GetCtrlrsCount());
}

TEST_F(FileCtrlrManagerTest, ClosingDeletesTheFileOfATemporaryControllerOnly)
{
    std::wstring tempPath = MakeSource("clip.wav", FileTypeWAV, 1000);
    std::wstring keptPath = MakeSource("song.wav", FileTypeWAV, 1000);
    IFormatController* temp = Ctrlrs()->CreateFileCtrlr(tempPath, nullptr);
    IFormatController* kept = Ctrlrs()->CreateFileCtrlr(keptPath, nullptr);
    ASSERT_TRUE(temp && kept);
    temp->SetTemp(true);

    Ctrlrs()->CloseFileCtrlr(kept);
    EXPECT_TRUE(boost::filesystem::exists(ToPath(keptPath)));
    Ctrlrs()->CloseFileCtrlr(temp);
    EXPECT_FALSE(boost::filesystem::exists(ToPath(tempPath)));

    // A second close, or one of a pointer never registered, changes nothing.
    ASSERT_TRUE(testsupport::WriteFileBytes(m_Dir.File("clip.wav"), {1, 2, 3}));
    Ctrlrs()->CloseFileCtrlr(temp);
    Ctrlrs()->CloseFileCtrlr(nullptr);
    EXPECT_TRUE(boost::filesystem::exists(ToPath(tempPath)));
    EXPECT_EQ(0, FakeController::s_nAlive);
}

TEST_F(FileCtrlrManagerTest, EmptyControllersOnlyForWavAndMp3)
{
    IFormatController* wav = Ctrlrs()->CreateEmptyFileCtrlr(FileTypeWAV);
    EXPECT_NE(nullptr, wav);
    EXPECT_EQ(nullptr, Ctrlrs()->CreateEmptyFileCtrlr(FileTypeAAC));
    EXPECT_EQ(nullptr, Ctrlrs()->CreateEmptyFileCtrlr(FileTypeOther));
    EXPECT_EQ(1u, Ctrlrs()->GetCtrlrsCount());
    Ctrlrs()->CloseFileCtrlr(wav);
}

TEST_F(FileCtrlrManagerTest, AddCtrlrUseNeedsARegisteredController)
{
    FakeController stranger(FileTypeWAV);
    EXPECT_FALSE(Ctrlrs()->AddCtrlrUse(&stranger));
    EXPECT_FALSE(Ctrlrs()->AddCtrlrUse(nullptr));
    Ctrlrs()->CloseFileCtrlr(&stranger);  // not registered: ignored, not deleted
    EXPECT_EQ(1, FakeController::s_nAlive);
}
}  // namespace

// --- Controllers opened for their frame table only -----------------------------------------

class ScanCtrlrs : public testsupport::KernelLeakCheck, public ::testing::WithParamInterface<const char*>
{
};

// A document asking for a path that a scan-only controller holds gets that controller
// completed: its predecoded data is there and its waveform is drawn.
TEST_P(ScanCtrlrs, ADocumentCompletesTheControllerAndDrawsIt)
{
    testsupport::ScopedTempDir dir;
    const std::string path = dir.File(GetParam());
    ASSERT_TRUE(testsupport::WriteFileBytes(path, testsupport::ReadFileBytes(testsupport::FixturePath(GetParam()))));
    const std::wstring wpath = UTF82WSTR(path);
    FileCtrlrManager* manager = wxGetApp()->GetFileCtrlrManager();

    const int predecodes = Mp3Controller::PredecodeRuns();
    const int extractions = AudioExtractor::ExtractionRuns();
    IFormatController* scan = manager->CreateScanCtrlr(wpath, nullptr);
    ASSERT_NE(scan, nullptr);
    EXPECT_FALSE(manager->IsComplete(scan));
    EXPECT_TRUE(scan->GetSampleData()->empty());
    EXPECT_GT(scan->GetFileInfo()->Length, 0u);
    EXPECT_EQ(manager->CreateScanCtrlr(wpath, nullptr), scan);  // shared, still without data
    manager->CloseFileCtrlr(scan);  // one use stays held while the document opens
    EXPECT_EQ(Mp3Controller::PredecodeRuns() + AudioExtractor::ExtractionRuns(), predecodes + extractions);

    AudioFile* doc = wxGetApp()->OpenFile(wpath, nullptr);
    ASSERT_NE(doc, nullptr);
    const std::vector<AudioFragment> fragments = doc->GetFragmentsOfSelection(0, 1000);
    ASSERT_FALSE(fragments.empty());
    EXPECT_EQ(fragments.front().Ctrlr, scan);
    EXPECT_TRUE(manager->IsComplete(scan));
    EXPECT_EQ(Mp3Controller::PredecodeRuns() + AudioExtractor::ExtractionRuns(), predecodes + extractions + 1);
    const GraphSampleVector& samples = *scan->GetSampleData();
    ASSERT_GT(samples.size(), 10u);
    GraphSampleList drawn;
    ASSERT_TRUE(scan->GetDrawData(0, static_cast<int>(scan->GetFileInfo()->Length), drawn, 50, 0));
    ASSERT_FALSE(drawn.empty());
    EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(),
                            [](const GraphSample& s) { return s.Max > 140 && s.Min < 116; }));
    // A scan-only request for a complete controller hands it out as it is.
    EXPECT_EQ(manager->CreateScanCtrlr(wpath, nullptr), scan);
    EXPECT_TRUE(manager->IsComplete(scan));
    manager->CloseFileCtrlr(scan);
    manager->CloseFileCtrlr(scan);  // the scan-only use held from the start
    wxGetApp()->CloseFile(doc);
    EXPECT_EQ(manager->GetCtrlrsCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Formats, ScanCtrlrs,
                         ::testing::Values("mp3-cbr128-44k-stereo.mp3", "aac-44k-stereo.m4a"));
