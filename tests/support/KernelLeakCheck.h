// A kernel test fixture that checks each test leaves no document and no controller open.
#pragma once

#include <gtest/gtest.h>

#include "kernel/app/FileCtrlrManager.h"
#include "kernel/app/SplitApp.h"
#include "kernel/document/AudioFileManager.h"

namespace testsupport
{
/// Asserts before each test that the application holds no document and no controller, and
/// afterwards that the test left none behind (what it left is then closed, so that one
/// failing test does not fail the next). For kernel test executables only.
class KernelLeakCheck : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(0, Docs()->GetFilesCount());
        ASSERT_EQ(0u, Ctrlrs()->GetCtrlrsCount());
    }
    void TearDown() override
    {
        EXPECT_EQ(0, Docs()->GetFilesCount()) << "a test left a document open";
        while (Docs()->GetFilesCount() > 0)
            Docs()->CloseAudioFile(Docs()->GetAudioFileByIndex(0));
        EXPECT_EQ(0u, Ctrlrs()->GetCtrlrsCount()) << "a test left a controller open";
    }

    static SplitApp* App() { return wxGetApp(); }
    static AudioFileManager* Docs() { return wxGetApp()->GetAudioFileManager(); }
    static FileCtrlrManager* Ctrlrs() { return wxGetApp()->GetFileCtrlrManager(); }
};
}  // namespace testsupport
