// Fake format controllers for document and application tests, and a fixture that installs
// them in the application's controller manager and checks that each test closes everything.
#pragma once

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "base/FileInfoStruct.h"
#include "base/FilePaths.h"
#include "base/IFormatController.h"
#include "kernel/app/FileCtrlrManager.h"
#include "kernel/app/SplitApp.h"
#include "kernel/document/AudioFile.h"
#include "kernel/document/AudioFileManager.h"
#include "support/KernelLeakCheck.h"
#include "support/TestSupport.h"

namespace fakes
{
/// What a fake controller reports for a path; a path without one opens as a 60 s source.
struct FakeSpec
{
    FileInfoStruct Info;
    bool FailOpen = false;
};

/// A controller that reads nothing: its description comes from the entry for its path; it
/// records the draw data asked of it and answers one sample per column.
class FakeController : public IFormatController
{
public:
    explicit FakeController(KVFileType type) : m_Type(type) { ++s_nAlive; }
    ~FakeController() override { --s_nAlive; }

    bool OpenFile(const std::wstring& path, bool, IProgress*) override
    {
        ++s_nOpens;
        auto it = s_Specs.find(path);
        if (it != s_Specs.end())
        {
            if (it->second.FailOpen)
                return false;
            m_Info = it->second.Info;
        }
        else
        {
            m_Info.FileType = m_Type;
            m_Info.Length = 60000;
        }
        m_Info.FilePath = path;
        return true;
    }
    void CloseFile() override {}
    bool Update() override { return false; }
    void SetTemp(bool temp) override { m_Info.IsTemp = temp; }
    bool Save() override { return true; }
    FileInfoStruct* GetFileInfo() override { return &m_Info; }
    bool GetDrawData(int fromMs, int toMs, GraphSampleList& out, int columns, double) override
    {
        DrawCalls.push_back(std::make_tuple(fromMs, toMs, columns));
        for (int i = 0; i < columns; ++i)
            out.push_back(kFillerSample);
        return true;
    }
    bool SaveFilePart(int, int, std::ostream&, const FileInfoStruct&, IProgress*) override
    {
        return false;
    }
    const GraphSampleVector* GetSampleData() override { return &m_Samples; }
    double GetSampleLength() override { return 10.0; }

    std::vector<std::tuple<int, int, int> > DrawCalls;  ///< (from, to, columns) per call

    static inline int s_nAlive = 0;
    static inline int s_nOpens = 0;
    static inline std::map<std::wstring, FakeSpec> s_Specs;

private:
    KVFileType m_Type;
    FileInfoStruct m_Info;
    GraphSampleVector m_Samples;
};

/// First bytes that make DetectFileType give `type` (AAC is given by the extension).
inline std::vector<uint8_t> HeaderBytes(KVFileType type)
{
    std::vector<uint8_t> bytes(32, 0);
    if (type == FileTypeWAV)
    {
        const char riff[] = "RIFF\x24\0\0\0WAVEfmt ";
        std::copy(riff, riff + 16, bytes.begin());
    }
    else if (type == FileTypeMP3)
    {
        bytes[0] = 0xFF;
        bytes[1] = 0xFB;
    }
    return bytes;
}

/// Installs fake controllers in the application's controller manager for each test, and
/// checks afterwards that the test left no document, controller or fake behind.
class KernelTest : public testsupport::KernelLeakCheck
{
protected:
    void SetUp() override
    {
        KernelLeakCheck::SetUp();
        if (HasFatalFailure())
            return;
        FakeController::s_nAlive = 0;
        FakeController::s_nOpens = 0;
        FakeController::s_Specs.clear();
        Ctrlrs()->SetCtrlrFactory([](KVFileType type) { return new FakeController(type); });
    }
    void TearDown() override
    {
        Ctrlrs()->SetCtrlrFactory(FileCtrlrManager::CtrlrFactory());
        KernelLeakCheck::TearDown();
        EXPECT_EQ(0, FakeController::s_nAlive);
        FakeController::s_Specs.clear();
    }

    /// Writes a source file of `type` named `name` and sets what its controller reports.
    std::wstring MakeSource(const std::string& name, KVFileType type, int lengthMs,
                            FileInfoStruct info = FileInfoStruct())
    {
        std::string path = m_Dir.File(name);
        EXPECT_TRUE(testsupport::WriteFileBytes(path, HeaderBytes(type)));
        std::wstring wpath = m_Dir.FileW(name);
        info.FileType = type;
        info.Length = static_cast<uint32_t>(lengthMs);
        FakeController::s_Specs[wpath].Info = info;
        return wpath;
    }
    /// Opens a source through the controller manager (one use for the caller).
    FakeController* OpenSource(const std::string& name, KVFileType type, int lengthMs,
                               FileInfoStruct info = FileInfoStruct())
    {
        std::wstring path = MakeSource(name, type, lengthMs, info);
        return dynamic_cast<FakeController*>(Ctrlrs()->CreateFileCtrlr(path, nullptr));
    }
    /// A new empty document.
    AudioFile* NewDocument() { return Docs()->CreateAudioFile(std::wstring()); }

    testsupport::ScopedTempDir m_Dir;
};

/// The (Start, Length) pairs of a fragment list.
inline std::vector<std::pair<int, int> > Ranges(const std::vector<AudioFragment>& fragments)
{
    std::vector<std::pair<int, int> > ranges;
    for (const AudioFragment& f : fragments)
        ranges.push_back(std::make_pair(f.Start, f.Length));
    return ranges;
}
}  // namespace fakes
