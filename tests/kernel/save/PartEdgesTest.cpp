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
#include "base/SaveSettings.h"
#include "kernel/document/AudioFile.h"
#include "kernel/save/AudioSaver.h"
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

/// ffmpeg's 16-bit decode of the file, channels interleaved as in the file.
std::vector<int16_t> Decode(const std::string& path)
{
    const std::string pcm = path + ".pcm";
    RunCommand("ffmpeg -nostdin -v error -y -i " + ShellQuote(path) + " -f s16le " + ShellQuote(pcm), nullptr,
               false);
    const std::vector<uint8_t> bytes = ReadFileBytes(pcm);
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return samples;
}

int Peak(const std::vector<int16_t>& samples)
{
    int peak = 0;
    for (int16_t v : samples)
        peak = std::max(peak, std::abs(static_cast<int>(v)));
    return peak;
}

/// Seconds of the file as ffprobe states it.
double StatedSeconds(const std::string& path)
{
    std::string probe;
    RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 " + ShellQuote(path), &probe,
               false);
    return std::atof(probe.c_str());
}

// The decoder's delay (samples of a decode that stand for the sound before its first frame)
// and the samples of one granule.
const size_t kDecoderDelay = 529;
const size_t kGranule = 576;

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
        const std::vector<uint8_t> out = ReadFileBytes(path);
        const mp3walk::Walk w = mp3walk::WalkFrames(out);
        ASSERT_FALSE(w.Frames.empty());
        const bool xing = mp3walk::HasTag(out, w.Frames[0], "Xing");
        EXPECT_EQ(w.Frames.size() - (xing ? 1 : 0), r.Frames);
        // mpg123 leaves out the decoder's delay (529 samples) of a stream with a Xing frame.
        std::string samples;
        RunCommand("mpg123 -q -s " + ShellQuote(path) + " 2>/dev/null | wc -c", &samples, false);
        EXPECT_EQ(std::atoi(samples.c_str()), static_cast<int>((r.Frames * 1152 - (xing ? kDecoderDelay : 0)) * 4))
            << "mpg123";
        EXPECT_NEAR(DecodedSeconds(path, 44100), r.Frames * 0.02612, 0.001) << "ffmpeg";
        EXPECT_NEAR(StatedSeconds(path), r.Frames * 0.02612, 0.0262) << "ffprobe";
    }
}

// ---------------------------------------------------------------------------------------
// Joins and part starts: the first frames after a cut never decode bytes of other audio, or
// lose their sound for want of the bytes before them. Sources are encoded without a LAME
// header (-t), so that their decode starts with their first frame as a part's does.

struct RateCase
{
    const char* Name;
    const char* Lame;
    int SampleRate;
    int Channels;
    /// At the highest bit rate no frame holds a first frame's main data beside the bytes the
    /// next one borrows: the first frame is muted, and its sound lost.
    bool MutedFirstFrame = false;
};
std::ostream& operator<<(std::ostream& os, const RateCase& c) { return os << c.Name; }

class RebuiltStartTest : public PartEdgesTest, public ::testing::WithParamInterface<RateCase>
{
protected:
    /// Encodes the sound that `synth` makes (sox effects) at the case's rate and channels.
    std::string Encode(const std::string& synth)
    {
        const RateCase& c = GetParam();
        const std::string wav = m_Dir.File("src.wav"), mp3 = m_Dir.File("source.mp3");
        EXPECT_EQ(RunCommand("sox -R -n -r " + std::to_string(c.SampleRate) + " -c " + std::to_string(c.Channels) +
                             " -b 16 " + ShellQuote(wav) + " " + synth + " && lame --quiet -t " + c.Lame + " " +
                             ShellQuote(wav) + " " + ShellQuote(mp3)),
                  0);
        return mp3;
    }

    int SamplesPerFrame() const { return GetParam().SampleRate >= 32000 ? 1152 : 576; }
};

TEST_P(RebuiltStartTest, PartDecodesFromItsFirstFrameButForOneGranule)
{
    const RateCase& c = GetParam();
    // Speech-like: noise bursts of changing loudness between short pauses.
    const std::string source = Encode("synth 12 pinknoise tremolo 3 90 vol 0.5");
    AudioFile* doc = Open(source);
    ASSERT_TRUE(doc);
    const std::vector<int16_t> whole = Decode(source);
    const int spf = SamplesPerFrame();
    const double fd = spf * 1000.0 / c.SampleRate;
    for (int start : {1000, 4321, 8765})
    {
        SCOPED_TRACE(start);
        SplitFragment part;
        part.Start = start;
        part.Length = 2000;
        const std::string path = m_Dir.File("part.mp3");
        ASSERT_TRUE(wxGetApp()->CreateAudioFileFromFragment(doc, part, UTF82WSTR(path), nullptr));
        EXPECT_EQ(mp3judge::Mp3valProblems(path), "");
        const std::vector<int16_t> decoded = Decode(path);
        const size_t f0 = static_cast<size_t>(start / fd);
        const size_t from = f0 * static_cast<size_t>(spf) * static_cast<size_t>(c.Channels);
        ASSERT_GT(decoded.size(), static_cast<size_t>(spf * c.Channels * 4));
        ASSERT_LE(from + decoded.size(), whole.size());
        // The decode matches the source's from the first frame's second granule on: only the
        // decoder's delay (its first 529 samples, the frame before's sound in the source's
        // decode) and the overlap of one granule (576 samples) differ.
        size_t lastDiffering = 0;
        for (size_t i = 0; i < decoded.size(); ++i)
            if (std::abs(decoded[i] - whole[from + i]) > 1)
                lastDiffering = i / static_cast<size_t>(c.Channels) + 1;
        const size_t muted = c.MutedFirstFrame ? static_cast<size_t>(spf) : 0;
        EXPECT_LE(lastDiffering, kDecoderDelay + muted + kGranule) << "samples differing at the start";

        EXPECT_NEAR(StatedSeconds(path), decoded.size() / static_cast<double>(c.Channels * c.SampleRate), fd / 1000.0);
    }
}

TEST_P(RebuiltStartTest, RemovedSelectionsLeaveNoBurstAtTheirJoins)
{
    const RateCase& c = GetParam();
    // Ten selections removed from sound, each join between two stretches of noise.
    const std::string source = Encode("synth 14 pinknoise tremolo 3 90 vol 0.5");
    AudioFile* doc = Open(source);
    ASSERT_TRUE(doc);
    const std::vector<int16_t> whole = Decode(source);
    const int sourcePeak = Peak(whole);
    ASSERT_GT(sourcePeak, 3000);
    for (int i = 9; i >= 0; --i)
        doc->RemoveFragment(i * 1300 + 500 + 37 * i, 400, false);
    ASSERT_EQ(doc->GetFragmentsCount(), 11);
    const std::string path = m_Dir.File("removed.mp3");
    SaveSettings s;
    s.UseTempFile = false;
    s.ReOpen = false;
    s.CloseCtrlrs = false;
    s.WriteTags = false;
    s.Start = 0;
    s.Length = static_cast<int>(doc->GetFileInfo()->Length);
    s.FilePath = UTF82WSTR(path);
    ASSERT_TRUE(wxGetApp()->GetAudioSaver()->Save(doc, s, nullptr));
    EXPECT_EQ(mp3judge::Mp3valProblems(path), "");
    const std::vector<int16_t> decoded = Decode(path);
    EXPECT_NEAR(decoded.size(), whole.size() - 4.0 * c.SampleRate * c.Channels, 11.0 * SamplesPerFrame() * c.Channels);
    // Two sounds meet at each join, overlapped in one granule: never twice as loud as the
    // source gets (6 dB), as another sound's bits decoded with a frame's gains would be.
    EXPECT_LE(Peak(decoded), 2 * sourcePeak) << "source peak " << sourcePeak;
    EXPECT_NEAR(StatedSeconds(path), decoded.size() / static_cast<double>(c.Channels * c.SampleRate),
                SamplesPerFrame() / static_cast<double>(c.SampleRate));
}

INSTANTIATE_TEST_SUITE_P(
    Rates, RebuiltStartTest,
    ::testing::Values(RateCase{"cbr_44k_stereo", "-b 128", 44100, 2}, RateCase{"vbr_44k_stereo", "-V 2", 44100, 2},
                      RateCase{"vbr_44k_mono", "-V 5 -m m", 44100, 1},
                      RateCase{"cbr_22k_mono", "-b 32 -m m", 22050, 1}, RateCase{"vbr_22k_stereo", "-V 4", 22050, 2},
                      RateCase{"cbr_8k_mono", "-b 16 -m m", 8000, 1}, RateCase{"vbr_8k_mono", "-V 9 -m m", 8000, 1},
                      RateCase{"cbr_48k_320", "-b 320", 48000, 2, true}),
    [](const ::testing::TestParamInfo<RateCase>& info) { return std::string(info.param.Name); });
}  // namespace
