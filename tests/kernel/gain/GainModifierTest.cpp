// The gain modifier: fades of written files and effects on a document's selection.
#include "kernel/gain/GainModifier.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <boost/filesystem/operations.hpp>

#include "base/Multiplicator.h"
#include "base/StringConversions.h"
#include "kernel/app/FileCtrlrManager.h"
#include "kernel/app/SplitApp.h"
#include "kernel/document/AudioFile.h"
#include "kernel/document/AudioFileManager.h"
#include "kernel/document/GraphController.h"
#include "kernel/document/UndoManager.h"
#include "kernel/gain/MP3GainTestUtil.h"
#include "kernel/mp3/Mp3Controller.h"
#include "support/TestSupport.h"

using testsupport::FixturePath;
using testsupport::ReadFileBytes;
using testsupport::ScopedTempDir;

namespace
{
GainModifier* Modifier() { return wxGetApp()->GetGainModifier(); }
FileCtrlrManager* Controllers() { return wxGetApp()->GetFileCtrlrManager(); }

size_t WorkingCopiesIn(const std::string& folder)
{
    size_t n = 0;
    boost::system::error_code ec;
    for (boost::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        n += it->path().filename().string().compare(0, 3, "KVG") == 0 ? 1 : 0;
    return n;
}

class ScopedTempFolder
{
public:
    explicit ScopedTempFolder(const std::string& folder)
    {
        const char* old = std::getenv("TMPDIR");
        m_bHad = old != nullptr;
        if (m_bHad)
            m_sOld = old;
        setenv("TMPDIR", folder.c_str(), 1);
    }
    ~ScopedTempFolder()
    {
        if (m_bHad)
            setenv("TMPDIR", m_sOld.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

private:
    bool m_bHad;
    std::string m_sOld;
};

// A copy of a fixture in a scratch folder that also serves as the temporary folder.
struct Scratch
{
    ScopedTempDir dir;
    ScopedTempFolder temp{dir.Path()};
    std::string path;
    std::vector<uint8_t> original;
    explicit Scratch(const std::string& fixture, const std::string& name = "part.mp3")
    {
        path = dir.File(name);
        original = ReadFileBytes(FixturePath(fixture));
        testsupport::WriteFileBytes(path, original);
    }
    std::wstring W() const { return UTF82WSTR(path); }
};
}  // namespace

TEST(GainModifier, NoFadeAsksForNothing)
{
    EXPECT_TRUE(Modifier()->ApplyFade(L"/nonexistent/part.mp3", 0, 0));
    EXPECT_TRUE(Modifier()->ApplyFade(L"/nonexistent/part.mp3", -5, 0));
    EXPECT_FALSE(Modifier()->ApplyFade(L"/nonexistent/part.mp3", 1000, 0));
}

// The whole road of a written part: 5 s in and 5 s out.
TEST(GainModifier, ApplyFadeFadesAnMp3Part)
{
    if (!testsupport::HaveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg missing";
    Scratch s("gain-tone-16s.mp3");
    ASSERT_TRUE(Modifier()->ApplyFade(s.W(), 5000, 5000));
    EXPECT_EQ(Controllers()->GetCtrlrByPath(s.W()), nullptr);  // nothing left open
    EXPECT_EQ(WorkingCopiesIn(s.dir.Path()), 0u);
    Mp3Controller probe;
    ASSERT_TRUE(probe.OpenFile(UTF82WSTR(FixturePath("gain-tone-16s.mp3")), false, nullptr));
    gaintest::ExpectFadeShape(s.original, ReadFileBytes(s.path), probe.GetInformer()->m_FrameOffsets,
                              probe.GetFileInfo()->FrameDuration,
                              static_cast<int>(probe.GetFileInfo()->Length), FixturePath("gain-tone-16s.mp3"));
}

TEST(GainModifier, ApplyFadeWithoutProcessorLeavesFileAndClosesController)
{
    // A WAV part: its processor changes nothing (or there is none); the file stays as it was.
    Scratch s("tone-3s-44k-stereo.wav", "part.wav");
    bool result = Modifier()->ApplyFade(s.W(), 1000, 1000);
    EXPECT_EQ(result, GainModifier::CreateGainForType(0) != nullptr);
    EXPECT_EQ(ReadFileBytes(s.path), s.original);
    EXPECT_EQ(Controllers()->GetCtrlrByPath(s.W()), nullptr);
}

TEST(GainModifier, CalculateGainRoundsToWholeSteps)
{
    // An AAC selection: its processor exists and has no measurement, so only the rounding acts.
    Scratch s("aac-44k-stereo.m4a", "doc.m4a");
    AudioFileManager* docs = wxGetApp()->GetAudioFileManager();
    AudioFile* doc = docs->CreateAudioFile(L"");
    AudioFragment f{nullptr, 0, 0};
    ASSERT_TRUE(Modifier()->CreateNormalizedFragment(s.W(), f, nullptr));
    doc->InsertFragment(0, f, false);
    for (auto c : {std::make_pair(4.0, 4.5), std::make_pair(3.7, 3.0), std::make_pair(-0.8, -1.5)})
    {
        double g = c.first;
        Modifier()->CalculateGain(doc, 0, 1000, g);
        EXPECT_EQ(g, c.second);
    }
    double untouched = 4.0;
    EXPECT_FALSE(Modifier()->CalculateGain(doc, 0, 0, untouched));
    EXPECT_EQ(untouched, 4.0);
    EXPECT_EQ(WorkingCopiesIn(s.dir.Path()), 0u);
    docs->CloseAudioFile(doc);
}

struct EffectCase
{
    const char* name;
    int which;  // 0 fade in, 1 fade out, 2 normalise
    int start, length;
    const wchar_t* expected;
};

class SelectionEffects : public ::testing::TestWithParam<EffectCase> {};

// An invalid selection is refused with the operation's message and changes nothing.
TEST_P(SelectionEffects, RefuseInvalidSelections)
{
    Scratch s("gain-mpeg1-stereo.mp3", "doc.mp3");
    AudioFileManager* docs = wxGetApp()->GetAudioFileManager();
    AudioFile* doc = docs->CreateAudioFile(L"");
    AudioFragment f{nullptr, 0, 0};
    ASSERT_TRUE(Modifier()->CreateNormalizedFragment(s.W(), f, nullptr));
    doc->InsertFragment(0, f, false);
    const EffectCase& c = GetParam();
    std::wstring r = c.which == 0   ? Modifier()->FadeIn(doc, c.start, c.length, nullptr)
                     : c.which == 1 ? Modifier()->FadeOut(doc, c.start, c.length, nullptr)
                                    : Modifier()->Normalize(doc, c.start, c.length, 3, false, nullptr);
    EXPECT_EQ(r, c.expected);
    EXPECT_EQ(doc->GetFragmentsCount(), 1);
    EXPECT_FALSE(doc->GetUndoManager()->HasUndo());
    EXPECT_EQ(WorkingCopiesIn(s.dir.Path()), 0u);
    docs->CloseAudioFile(doc);
    EXPECT_EQ(Modifier()->FadeIn(nullptr, 0, 100, nullptr), L"Invalid fragment for fade in.");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelectionEffects,
    ::testing::Values(EffectCase{"FadeInEmpty", 0, 0, 0, L"Invalid fragment for fade in."},
                      EffectCase{"FadeOutNegative", 1, -1, 100, L"Invalid fragment for fade out."},
                      EffectCase{"NormalizeEmpty", 2, 100, -5, L"Invalid fragment for normalize."}),
    [](const ::testing::TestParamInfo<EffectCase>& i) { return std::string(i.param.name); });

// A fade-out of a selection is one undo step; undoing it restores the fragment list.
TEST(GainModifier, SelectionFadeOutIsOneUndoStep)
{
    Scratch s("gain-tone-16s.mp3", "doc.mp3");
    AudioFileManager* docs = wxGetApp()->GetAudioFileManager();
    AudioFile* doc = docs->CreateAudioFile(L"");
    AudioFragment f{nullptr, 0, 0};
    ASSERT_TRUE(Modifier()->CreateNormalizedFragment(s.W(), f, nullptr));
    doc->InsertFragment(0, f, false);
    std::vector<AudioFragment> before = doc->GetAudioFragments();
    const std::wstring result = Modifier()->FadeOut(doc, 4000, 3000, nullptr);
    ASSERT_EQ(result, L"");
    std::vector<AudioFragment> after = doc->GetAudioFragments();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_NE(after[1].Ctrlr, f.Ctrlr);
    EXPECT_EQ(ReadFileBytes(s.path), s.original);  // the source is never written
    doc->GetUndoManager()->Undo();
    std::vector<AudioFragment> undone = doc->GetAudioFragments();
    ASSERT_EQ(undone.size(), before.size());
    for (size_t i = 0; i < undone.size(); ++i)
    {
        EXPECT_EQ(undone[i].Ctrlr, before[i].Ctrlr);
        EXPECT_EQ(undone[i].Start, before[i].Start);
        EXPECT_EQ(undone[i].Length, before[i].Length);
    }
    EXPECT_FALSE(doc->GetUndoManager()->HasUndo());
    docs->CloseAudioFile(doc);
    EXPECT_EQ(WorkingCopiesIn(s.dir.Path()), 0u);  // the processed copy went with its controller
}

// Applying the document's envelope into the document keeps the old source open for the
// history: undo gives back a list whose controller still works.
TEST(GainModifier, ApplyTheGainKeepsHistoryUsable)
{
    Scratch s("gain-mpeg1-joint.mp3", "doc.mp3");
    AudioFileManager* docs = wxGetApp()->GetAudioFileManager();
    AudioFile* doc = docs->CreateAudioFile(L"");
    AudioFragment f{nullptr, 0, 0};
    ASSERT_TRUE(Modifier()->CreateNormalizedFragment(s.W(), f, nullptr));
    doc->InsertFragment(0, f, false);
    doc->SetFilePath(s.W());
    doc->GetGraphCtrlr()->GetMultiplicator()->SetGainForFragment(0, 100000, -3.0, -3.0);
    const std::wstring target = UTF82WSTR(s.dir.File("result.mp3"));
    ASSERT_EQ(Modifier()->ApplyTheGain(doc, target, false, nullptr), L"");
    EXPECT_EQ(ReadFileBytes(s.path), s.original);
    EXPECT_EQ(ReadFileBytes(WSTR2UTF8(target)).size(), s.original.size());
    EXPECT_NE(ReadFileBytes(WSTR2UTF8(target)), s.original);
    EXPECT_FALSE(doc->GetGraphCtrlr()->GetMultiplicator()->HasGain());
    EXPECT_FALSE(doc->IsModified());
    ASSERT_EQ(doc->GetFragmentsCount(), 1);
    EXPECT_EQ(doc->GetAudioFragments()[0].Ctrlr, Controllers()->GetCtrlrByPath(target));
    EXPECT_EQ(Controllers()->GetCtrlrByPath(s.W()), f.Ctrlr);  // still open for the history

    doc->GetUndoManager()->Undo();
    ASSERT_EQ(doc->GetFragmentsCount(), 1);
    EXPECT_EQ(doc->GetAudioFragments()[0].Ctrlr, f.Ctrlr);
    GraphSampleList draw;
    EXPECT_TRUE(doc->GetDrawData(0, 1000, draw, 10, 100.0));
    EXPECT_EQ(draw.size(), 10u);
    docs->CloseAudioFile(doc);
    EXPECT_EQ(WorkingCopiesIn(s.dir.Path()), 0u);
}
