// The gain modifier: fades of written files and effects on a document's selection.
#include "kernel/gain/GainModifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <boost/filesystem/operations.hpp>

#include "base/FileReplacement.h"
#include "base/Multiplicator.h"
#include "base/StringConversions.h"
#include "base/TempFiles.h"
#include "kernel/app/FileCtrlrManager.h"
#include "kernel/app/SplitApp.h"
#include "kernel/document/AudioFile.h"
#include "kernel/document/AudioFileManager.h"
#include "kernel/document/GraphController.h"
#include "kernel/document/UndoManager.h"
#include "kernel/gain/AACGain.h"
#include "kernel/gain/MP3GainTestUtil.h"
#include "kernel/gain/MP3Gain.h"
#include "kernel/mp3/Mp3Controller.h"
#include "kernel/platform/AudioExtractor.h"
#include "support/Mp3Bytes.h"
#include "support/KernelLeakCheck.h"
#include "support/ScopedTempFolder.h"
#include "support/TestSupport.h"
#include "support/WorkingCopies.h"

using testsupport::FixturePath;
using testsupport::ReadFileBytes;
using testsupport::ScopedTempDir;
using testsupport::ScopedTempFolder;
using testsupport::WorkingCopiesIn;

namespace
{
GainModifier* Modifier() { return wxGetApp()->GetGainModifier(); }
FileCtrlrManager* Controllers() { return wxGetApp()->GetFileCtrlrManager(); }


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

// Each test closes every document and gives back every controller it opened.
class GainModifierTest : public testsupport::KernelLeakCheck
{
};

TEST_F(GainModifierTest, NoFadeAsksForNothing)
{
    EXPECT_TRUE(Modifier()->ApplyFade(L"/nonexistent/part.mp3", 0, 0));
    EXPECT_TRUE(Modifier()->ApplyFade(L"/nonexistent/part.mp3", -5, 0));
    EXPECT_FALSE(Modifier()->ApplyFade(L"/nonexistent/part.mp3", 1000, 0));
}

// The whole road of a written part: 5 s in and 5 s out.
TEST_F(GainModifierTest, ApplyFadeFadesAnMp3Part)
{
    if (!testsupport::HaveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg missing";
    Scratch s("gain-tone-16s.mp3");
    const int flushes = ReplacementFlushes();
    ASSERT_TRUE(Modifier()->ApplyFade(s.W(), 5000, 5000));
    // The part is the caller's working file: it is replaced by rename, the flush left to the
    // caller that puts it in a user's place.
    EXPECT_EQ(ReplacementFlushes(), flushes);
    EXPECT_EQ(Controllers()->GetCtrlrByPath(s.W()), nullptr);  // nothing left open
    EXPECT_EQ(WorkingCopiesIn(s.dir.Path()), 0u);
    Mp3Controller probe;
    ASSERT_TRUE(probe.OpenFile(UTF82WSTR(FixturePath("gain-tone-16s.mp3")), false, nullptr));
    gaintest::ExpectFadeShape(s.original, ReadFileBytes(s.path), probe.GetInformer()->m_FrameOffsets,
                              probe.GetFileInfo()->FrameDuration,
                              static_cast<int>(probe.GetFileInfo()->Length), FixturePath("gain-tone-16s.mp3"));
}

// Fades and constant gains read no decoded sample, so nothing of the file is decoded: the
// walks go over the frame table of a controller opened without its predecode, once per call.
TEST_F(GainModifierTest, FadesAndGainWalksDecodeNothing)
{
    ScopedTempDir dir;
    ScopedTempFolder temp{dir.Path()};
    const std::string hour = dir.File("hour.mp3");
    const std::vector<uint8_t> original = mp3bytes::LongSmallFrames(3600);
    ASSERT_TRUE(testsupport::WriteFileBytes(hour, original));
    const std::string m4a = dir.File("part.m4a");
    ASSERT_TRUE(testsupport::WriteFileBytes(m4a, ReadFileBytes(FixturePath("aac-44k-stereo.m4a"))));
    const std::vector<uint8_t> m4aBefore = ReadFileBytes(m4a);

    const int predecodes = Mp3Controller::PredecodeRuns();
    const int extractions = AudioExtractor::ExtractionRuns();
    ASSERT_TRUE(Modifier()->ApplyFade(UTF82WSTR(hour), 3000, 3000));
    MP3Gain gain;
    EXPECT_EQ(gain.Normalize(UTF82WSTR(hour), 3, false, nullptr), L"");
    EXPECT_EQ(gain.FadeOut(UTF82WSTR(hour), nullptr), L"");
    ASSERT_TRUE(Modifier()->ApplyFade(UTF82WSTR(m4a), 1000, 1000));
    EXPECT_EQ(Mp3Controller::PredecodeRuns(), predecodes);
    EXPECT_EQ(AudioExtractor::ExtractionRuns(), extractions);
    EXPECT_EQ(Controllers()->GetCtrlrsCount(), 0u);

    // The walks did their work, the length unchanged: the first frame -27 steps (fade-in from
    // -40 dB), +2 (+3 dB), -27 (the ramp from -40 dB); the middle frame +2, then -4 (the ramp
    // at 20 log10(0.505) dB).
    const std::vector<uint8_t> after = ReadFileBytes(hour);
    ASSERT_EQ(after.size(), original.size());
    auto gainAt = [&after](size_t frame) {
        const size_t at = frame * 36;
        return ((after[at + 7] & 0x03) << 6) | (after[at + 8] >> 2);
    };
    EXPECT_EQ(gainAt(0), 160 - 27 + 2 - 27);
    EXPECT_EQ(gainAt(after.size() / 36 / 2), 160 + 2 - 4);
    EXPECT_NE(ReadFileBytes(m4a), m4aBefore);
}

TEST_F(GainModifierTest, ApplyFadeWithoutProcessorLeavesFileAndClosesController)
{
    // A WAV part: its processor changes nothing (or there is none); the file stays as it was.
    Scratch s("tone-3s-44k-stereo.wav", "part.wav");
    bool result = Modifier()->ApplyFade(s.W(), 1000, 1000);
    const std::unique_ptr<IGain> processor(GainModifier::CreateGainForType(FileTypeWAV));
    EXPECT_EQ(result, processor != nullptr);
    EXPECT_EQ(ReadFileBytes(s.path), s.original);
    EXPECT_EQ(Controllers()->GetCtrlrByPath(s.W()), nullptr);
}

TEST_F(GainModifierTest, CalculateGainRoundsToWholeSteps)
{
    // A WAV selection: its processor exists and has no measurement, so only the rounding acts.
    Scratch s("tone-3s-44k-stereo.wav", "doc.wav");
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

class SelectionEffects : public testsupport::KernelLeakCheck, public ::testing::WithParamInterface<EffectCase>
{
};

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

// The headroom of an AAC selection follows the document's envelope; a sine at -8 dBFS leaves
// about 8 dB.
TEST_F(GainModifierTest, CalculateGainMeasuresAnAacSelection)
{
    Scratch s("aac-10s-44k-stereo.m4a", "doc.m4a");
    AudioFileManager* docs = wxGetApp()->GetAudioFileManager();
    AudioFile* doc = docs->CreateAudioFile(L"");
    AudioFragment f{nullptr, 0, 0};
    ASSERT_TRUE(Modifier()->CreateNormalizedFragment(s.W(), f, nullptr));
    doc->InsertFragment(0, f, false);
    double plain = 0;
    ASSERT_TRUE(AACGain::CalculateGain(doc, 2000, 3000, plain));
    EXPECT_NEAR(plain, 8.0, 1.0);
    doc->GetGraphCtrlr()->GetMultiplicator()->SetGainForFragment(0, 10000, -6.0);
    double lowered = 0;
    ASSERT_TRUE(AACGain::CalculateGain(doc, 2000, 3000, lowered));
    EXPECT_NEAR(lowered, plain + 6.0, 0.5);
    double rounded = 0;
    ASSERT_TRUE(Modifier()->CalculateGain(doc, 2000, 3000, rounded));
    EXPECT_EQ(rounded, 1.5 * std::floor(lowered / 1.5 + 0.5));
    double untouched = 4.0;
    EXPECT_FALSE(AACGain::CalculateGain(doc, 20000, 1000, untouched));  // beyond the document
    EXPECT_EQ(untouched, 4.0);
    docs->CloseAudioFile(doc);

    // An MP3 document is not measured as AAC.
    Scratch m("gain-tone-16s.mp3", "doc.mp3");
    AudioFile* mp3 = docs->CreateAudioFile(L"");
    ASSERT_TRUE(Modifier()->CreateNormalizedFragment(m.W(), f, nullptr));
    mp3->InsertFragment(0, f, false);
    EXPECT_FALSE(AACGain::CalculateGain(mp3, 0, 1000, untouched));
    docs->CloseAudioFile(mp3);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelectionEffects,
    ::testing::Values(EffectCase{"FadeInEmpty", 0, 0, 0, L"Invalid fragment for fade in."},
                      EffectCase{"FadeOutNegative", 1, -1, 100, L"Invalid fragment for fade out."},
                      EffectCase{"NormalizeEmpty", 2, 100, -5, L"Invalid fragment for normalize."}),
    [](const ::testing::TestParamInfo<EffectCase>& i) { return std::string(i.param.name); });

// A fade-out of a selection is one undo step; undoing it restores the fragment list.
TEST_F(GainModifierTest, SelectionFadeOutIsOneUndoStep)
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

// A fade-in of a WAV selection scales the samples of its processed copy along the processors'
// FadeIn ramp (0 dB at the start down to -40 dB at the end, as MP3Gain); the source stays as
// it was.
TEST_F(GainModifierTest, SelectionFadeInRampsWavSamples)
{
    Scratch s("tone-3s-44k-stereo.wav", "doc.wav");
    AudioFileManager* docs = wxGetApp()->GetAudioFileManager();
    AudioFile* doc = docs->CreateAudioFile(L"");
    AudioFragment f{nullptr, 0, 0};
    ASSERT_TRUE(Modifier()->CreateNormalizedFragment(s.W(), f, nullptr));
    doc->InsertFragment(0, f, false);
    ASSERT_EQ(Modifier()->FadeIn(doc, 1000, 1000, nullptr), L"");
    std::vector<AudioFragment> after = doc->GetAudioFragments();
    ASSERT_EQ(after.size(), 3u);
    const FileInfoStruct* copy = after[1].Ctrlr->GetFileInfo();
    ASSERT_EQ(copy->BitsPerSample, 16);
    std::vector<uint8_t> bytes = ReadFileBytes(WSTR2UTF8(copy->FilePath));
    ASSERT_GE(bytes.size(), copy->BeginData + 4u * 44100);
    // Peak of the 16-bit samples of the frames [from, from + count).
    auto peak = [&](size_t from, size_t count) {
        int p = 0;
        for (size_t i = copy->BeginData + 4 * from; i < copy->BeginData + 4 * (from + count); i += 2)
            p = std::max(p, std::abs(static_cast<int>(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8))));
        return p;
    };
    const int full = 16422;  // the fixture's sine at -6 dBFS
    EXPECT_GT(peak(0, 441), full * 9 / 10);  // first 10 ms near the full level
    EXPECT_LT(peak(44100 - 441, 441), full / 40);  // last 10 ms near -40 dB
    EXPECT_EQ(ReadFileBytes(s.path), s.original);
    docs->CloseAudioFile(doc);
    EXPECT_EQ(WorkingCopiesIn(s.dir.Path()), 0u);
}

// Applying the document's envelope into the document keeps the old source open for the
// history: undo gives back a list whose controller still works.
TEST_F(GainModifierTest, ApplyTheGainKeepsHistoryUsable)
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
    const int flushes = ReplacementFlushes();
    ASSERT_EQ(Modifier()->ApplyTheGain(doc, target, false, nullptr), L"");
    EXPECT_EQ(ReplacementFlushes(), flushes);  // a new target is not flushed, nor the working copies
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
