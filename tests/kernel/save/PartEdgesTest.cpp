// What MP3 parts hold at their edges: only frames (junk after the last frame and a frame the
// scan refused stay out), judged by mp3val, ffmpeg's decode and ffprobe's stated length.
#include <algorithm>
#include <cstdlib>
#include <random>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "base/SplitFragment.h"
#include "base/StringConversions.h"
#include "kernel/app/SplitApp.h"
#include "kernel/document/AudioFile.h"
#include "support/KernelLeakCheck.h"
#include "kernel/mp3/Mp3Judge.h"
#include "support/Mp3Walk.h"
#include "support/TestSupport.h"

using testsupport::ReadFileBytes;
using testsupport::RunCommand;
using testsupport::ScopedTempDir;
using testsupport::ShellQuote;

namespace
{
/// Seconds of audio that ffmpeg decodes from the file, and what it says on standard error.
double DecodedSeconds(const std::string& path, int sampleRate, std::string* errors = nullptr)
{
    std::string bytes;
    RunCommand("ffmpeg -nostdin -v error -i " + ShellQuote(path) + " -f s16le -ac 1 - 2>" +
                   ShellQuote(path + ".err") + " | wc -c",
               &bytes, false);
    if (errors)
        RunCommand("cat " + ShellQuote(path + ".err"), errors, false);
    return std::atof(bytes.c_str()) / 2.0 / sampleRate;
}

/// Seconds of the file as ffprobe states it.
double StatedSeconds(const std::string& path)
{
    std::string probe;
    RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 " + ShellQuote(path), &probe,
               false);
    return std::atof(probe.c_str());
}

class PartEdgesTest : public testsupport::KernelLeakCheck
{
protected:
    void TearDown() override
    {
        for (AudioFile* doc : m_Docs)
            wxGetApp()->CloseFile(doc);
        KernelLeakCheck::TearDown();
    }

    AudioFile* Open(const std::string& path)
    {
        AudioFile* doc = wxGetApp()->OpenFile(UTF82WSTR(path), nullptr);
        if (doc)
            m_Docs.push_back(doc);
        return doc;
    }

    ScopedTempDir m_Dir;
    std::vector<AudioFile*> m_Docs;
};

// ---------------------------------------------------------------------------------------
// Bytes that are no frame: junk behind the last frame (before an ID3v1 tag or at the very
// end) and a first frame whose header the scan refused.

enum class Surgery
{
    JunkAtTheEnd,        ///< 3,000 random bytes after the last frame, no ID3v1 tag
    TextBeforeId3v1,     ///< 2,000 bytes of text between the last frame and the ID3v1 tag
    DamagedFirstFrame,   ///< the first audio frame's bit-rate index set to 15
};

struct SurgeryCase
{
    const char* Name;
    Surgery Cut;
    const char* Tags;  ///< lame's tag options
};
std::ostream& operator<<(std::ostream& os, const SurgeryCase& c) { return os << c.Name; }

class NonFrameBytesTest : public PartEdgesTest, public ::testing::WithParamInterface<SurgeryCase>
{
};

TEST_P(NonFrameBytesTest, StayOutOfEveryPart)
{
    const SurgeryCase& c = GetParam();
    const std::string wav = m_Dir.File("s.wav"), source = m_Dir.File("source.mp3");
    ASSERT_EQ(RunCommand("sox -n -r 44100 -c 2 -b 16 " + ShellQuote(wav) + " synth 10 sine 440 vol 0.5 && lame --quiet -b 192 " +
                         c.Tags + " --tt Title " + ShellQuote(wav) + " " + ShellQuote(source)),
              0);
    std::vector<uint8_t> bytes = ReadFileBytes(source);
    mp3walk::Walk w = mp3walk::WalkFrames(bytes);
    ASSERT_GT(w.Frames.size(), 2u);
    std::mt19937 random(46);
    switch (c.Cut)
    {
    case Surgery::JunkAtTheEnd:
        ASSERT_FALSE(w.HasId3v1);
        for (int i = 0; i < 3000; ++i)
            bytes.push_back(static_cast<uint8_t>(random()));
        break;
    case Surgery::TextBeforeId3v1:
    {
        ASSERT_TRUE(w.HasId3v1);
        std::string text;
        while (text.size() < 2000)
            text += "Some words that a tool left behind the audio. ";
        bytes.insert(bytes.end() - 128, text.begin(), text.begin() + 2000);
        break;
    }
    case Surgery::DamagedFirstFrame:
    {
        const size_t first = mp3walk::HasTag(bytes, w.Frames[0], "Info") ? 1 : 0;
        bytes[w.Frames[first].Offset + 2] |= 0xF0;
        break;
    }
    }
    ASSERT_TRUE(testsupport::WriteFileBytes(source, bytes));
    AudioFile* doc = Open(source);
    ASSERT_TRUE(doc);

    const int length = static_cast<int>(doc->GetFileInfo()->Length);
    for (int start : {0, 3000, 6000})
    {
        SCOPED_TRACE(start);
        SplitFragment part;
        part.Start = start;
        part.Length = start == 6000 ? length - start : 3000;
        part.Title = L"Part";
        const std::string path = m_Dir.File("part" + std::to_string(start) + ".mp3");
        ASSERT_TRUE(wxGetApp()->CreateAudioFileFromFragment(doc, part, UTF82WSTR(path), nullptr));
        EXPECT_EQ(mp3judge::Mp3valProblems(path), "");
        std::string errors;
        const double decoded = DecodedSeconds(path, 44100, &errors);
        EXPECT_EQ(errors, "");
        EXPECT_NEAR(StatedSeconds(path), decoded, 0.0262);
        EXPECT_NEAR(decoded, part.Length / 1000.0, 0.06);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, NonFrameBytesTest,
    ::testing::Values(SurgeryCase{"junk_at_the_end", Surgery::JunkAtTheEnd, "--id3v2-only"},
                      SurgeryCase{"text_before_id3v1", Surgery::TextBeforeId3v1, "--add-id3v2"},
                      SurgeryCase{"damaged_first_frame", Surgery::DamagedFirstFrame, "--id3v2-only"}),
    [](const ::testing::TestParamInfo<SurgeryCase>& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------------------------------
// Small sources and small frames: a VBR stream of 32 and 40 kbit/s frames (none of which
// could hold a Xing frame's payload) splits, and a part decodes or is refused.

TEST_F(PartEdgesTest, VbrSourceOfSmallFramesSplitsAndPlayersStateEachPartsLength)
{
    const std::string wav = m_Dir.File("mid.wav"), source = m_Dir.File("midvbr.mp3");
    ASSERT_EQ(RunCommand("sox -R -n -r 44100 -c 2 " + ShellQuote(wav) + " synth 20 sine 300:600 vol 0.5 && "
                         "lame --quiet -V 4 " + ShellQuote(wav) + " " + ShellQuote(source)),
              0);
    AudioFile* doc = Open(source);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(doc->GetFileInfo()->IsVBR);
    const std::vector<uint8_t> src = ReadFileBytes(source);
    size_t small = 0, frames = 0;
    for (const mp3walk::Frame& f : mp3walk::WalkFrames(src).Frames)
    {
        ++frames;
        small += f.Length < 152 ? 1 : 0;
    }
    ASSERT_GT(small, frames * 9 / 10) << "the source's frames are too small for a Xing payload";

    const int length = static_cast<int>(doc->GetFileInfo()->Length);
    for (int start : {0, 7000, 14000})
    {
        SCOPED_TRACE(start);
        SplitFragment part;
        part.Start = start;
        part.Length = start == 14000 ? length - start : 7000;
        const std::string path = m_Dir.File("part.mp3");
        ASSERT_TRUE(wxGetApp()->CreateAudioFileFromFragment(doc, part, UTF82WSTR(path), nullptr));
        EXPECT_EQ(mp3judge::Mp3valProblems(path), "");
        const double decoded = DecodedSeconds(path, 44100);
        EXPECT_NEAR(StatedSeconds(path), decoded, 0.0262);
        EXPECT_NEAR(decoded, part.Length / 1000.0, 0.06);
    }
}

TEST_F(PartEdgesTest, PartOfOneFrameIsRefusedAndTwoFramesDecode)
{
    // A source of a few frames (0.1 s of sound), cut into one frame and two.
    const std::string wav = m_Dir.File("short.wav"), source = m_Dir.File("short.mp3");
    ASSERT_EQ(RunCommand("sox -n -r 44100 -c 2 " + ShellQuote(wav) + " synth 0.1 sine 440 vol 0.5 && "
                         "lame --quiet -b 128 " + ShellQuote(wav) + " " + ShellQuote(source)),
              0);
    AudioFile* doc = Open(source);
    ASSERT_TRUE(doc);
    struct Row
    {
        int Start, Length;
        size_t Frames;  ///< 0: refused
    };
    const double fd = 1152.0 / 44.1;
    const int frames = static_cast<int>(doc->GetFileInfo()->Length / fd + 0.5);
    ASSERT_GE(frames, 4);
    const int last = static_cast<int>((frames - 1) * fd) + 1;  // inside the last frame
    for (Row r : {Row{0, 30, 0}, Row{30, 30, 0}, Row{last, 1000, 0}, Row{0, 60, 2}, Row{30, 60, 2},
                  Row{last - 20, 1000, 2}})
    {
        SCOPED_TRACE(std::to_string(r.Start) + "+" + std::to_string(r.Length));
        SplitFragment part;
        part.Start = r.Start;
        part.Length = r.Length;
        const std::string path = m_Dir.File("part" + std::to_string(r.Start) + "-" + std::to_string(r.Length) + ".mp3");
        const bool written = wxGetApp()->CreateAudioFileFromFragment(doc, part, UTF82WSTR(path), nullptr);
        ASSERT_EQ(written, r.Frames > 0);
        if (!written)
        {
            EXPECT_FALSE(boost::filesystem::exists(path));
            continue;
        }
        EXPECT_EQ(mp3walk::WalkFrames(ReadFileBytes(path)).Frames.size(), r.Frames);
        std::string samples;
        RunCommand("mpg123 -q -s " + ShellQuote(path) + " 2>/dev/null | wc -c", &samples, false);
        EXPECT_EQ(std::atoi(samples.c_str()), static_cast<int>(r.Frames * 1152 * 4)) << "mpg123";
        EXPECT_NEAR(DecodedSeconds(path, 44100), r.Frames * 0.02612, 0.001) << "ffmpeg";
        EXPECT_NEAR(StatedSeconds(path), r.Frames * 0.02612, 0.0262) << "ffprobe";
    }
}
}  // namespace
