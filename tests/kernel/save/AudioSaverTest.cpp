// The save pipeline end to end through the application object: MP3 parts (frames, Xing
// frame, both tags), WAV parts, the refusals, and failed writes that must leave nothing
// half-written behind.
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "base/SplitFragment.h"
#include "base/StringConversions.h"
#include "kernel/app/SplitApp.h"
#include "kernel/document/AudioFile.h"
#include "kernel/document/AudioFileManager.h"
#include "kernel/mp3/Mp3Judge.h"
#include "kernel/save/AudioSaver.h"
#include "support/KernelLeakCheck.h"
#include "support/Mp3Walk.h"
#include "support/TestSupport.h"
#include "support/WorkingCopies.h"

using testsupport::FilesStartingWith;
using testsupport::FixturePath;
using testsupport::ReadFileBytes;
using testsupport::ScopedTempDir;
using testsupport::ShellQuote;

namespace
{
namespace fs = boost::filesystem;

/// The frames of an ID3v2 tag as mutagen reads them, one "FRAME=text" line each (the
/// interpreter that mid3v2 runs with, which has mutagen). WXXX URLs are read as UTF-8.
std::string Id3v2Dump(const std::string& path)
{
    std::string out;
    testsupport::RunCommand(
        "py=$(sed -n '1s/^#!//p' \"$(command -v mid3v2)\"); ${py:-python3} -c '"
        "import sys, mutagen.id3 as m\n"
        "t = m.ID3(sys.argv[1], load_v1=False)\n"
        "for k in sorted(t.keys()):\n"
        "    v = t[k].url.encode(\"latin1\").decode(\"utf-8\") if k.startswith(\"WXXX\") else str(t[k])\n"
        "    print(k + \"=\" + v)' " +
            ShellQuote(path),
        &out);
    return out;
}

/// Field of the ID3v1 tag at the end of the bytes (offset, width), trailing zeros cut.
std::string Id3v1Field(const std::vector<uint8_t>& d, size_t offset, size_t width)
{
    if (d.size() < 128)
        return "?";
    std::string s(d.end() - 128 + offset, d.end() - 128 + offset + width);
    return s.substr(0, s.find('\0'));
}

double FrameMs(const uint8_t* h)
{
    static const int kRates[3] = {44100, 48000, 32000};
    int v = mp3walk::Version(h);
    return (v == 3 ? 1152.0 : 576.0) * 1000.0 / (kRates[(h[2] >> 2) & 3] >> (v == 3 ? 0 : v == 2 ? 1 : 2));
}

class SaveTest : public testsupport::KernelLeakCheck
{
protected:
    void TearDown() override
    {
        for (AudioFile* doc : m_Docs)
            wxGetApp()->CloseFile(doc);
        KernelLeakCheck::TearDown();
    }

    /// Copies the fixture into the scratch folder and opens it as a document.
    AudioFile* OpenCopy(const std::string& fixture, const std::string& name = "")
    {
        std::string path = m_Dir.File(name.empty() ? fixture : name);
        testsupport::WriteFileBytes(path, ReadFileBytes(FixturePath(fixture)));
        AudioFile* doc = wxGetApp()->OpenFile(UTF82WSTR(path), nullptr);
        if (doc)
            m_Docs.push_back(doc);
        return doc && doc->GetFragmentsCount() == 1 ? doc : nullptr;
    }

    ScopedTempDir m_Dir;
    std::vector<AudioFile*> m_Docs;
};

// ---------------------------------------------------------------------------------------
// MP3 parts: exact frame slice, Xing frame for VBR sources only, ID3v2 in front, one ID3v1
// at the end, Cyrillic tags read back by mutagen, duration by ffprobe, mp3val clean.

struct Mp3PartCase
{
    const char* Fixture;
    bool Vbr;
    std::string Artist;  ///< the source's
};
std::ostream& operator<<(std::ostream& os, const Mp3PartCase& c) { return os << c.Fixture; }

class Mp3PartTest : public SaveTest, public ::testing::WithParamInterface<Mp3PartCase>
{
};

TEST_P(Mp3PartTest, PartIsTheFrameSliceWithXingAndBothTags)
{
    const Mp3PartCase& c = GetParam();
    AudioFile* doc = OpenCopy(c.Fixture, "source.mp3");
    ASSERT_TRUE(doc);
    const std::vector<uint8_t> src = ReadFileBytes(m_Dir.File("source.mp3"));
    std::vector<mp3walk::Frame> srcFrames = mp3walk::WalkFrames(src).Frames;
    ASSERT_FALSE(srcFrames.empty());
    if (mp3walk::HasTag(src, srcFrames[0], "Xing") || mp3walk::HasTag(src, srcFrames[0], "Info"))
        srcFrames.erase(srcFrames.begin());
    const double fd = FrameMs(&src[srcFrames[0].Offset]);
    const size_t n = srcFrames.size();

    struct Range { int Start, Length; };
    for (Range r : {Range{0, 1000}, Range{700, 2100}, Range{2500, 100000}})
    {
        SCOPED_TRACE(std::to_string(r.Start) + "+" + std::to_string(r.Length));
        SplitFragment part;
        part.Start = r.Start;
        part.Length = r.Length;
        part.Title = L"Часть первая";
        part.Date = L"2024";  // no performer: the source's artist goes along
        const std::string path = m_Dir.File("part.mp3");
        ASSERT_TRUE(wxGetApp()->CreateAudioFileFromFragment(doc, part, UTF82WSTR(path), nullptr));
        const std::vector<uint8_t> out = ReadFileBytes(path);
        mp3walk::Walk w = mp3walk::WalkFrames(out);

        ASSERT_GT(w.Id3v2Size, 10u) << "ID3v2 tag in front";
        ASSERT_FALSE(w.Frames.empty());
        size_t audioStart = w.Id3v2Size;
        // A part of constant-rate frames whose rebuilt first frame took another bit rate is a
        // variable-rate part.
        bool ratesDiffer = false;
        for (const mp3walk::Frame& f : w.Frames)
            ratesDiffer = ratesDiffer || (out[f.Offset + 2] >> 4) != (out[w.Frames.back().Offset + 2] >> 4);
        if (c.Vbr || ratesDiffer)
        {
            ASSERT_TRUE(mp3walk::HasTag(out, w.Frames[0], "Xing"));
            const uint8_t* x = &out[w.Frames[0].Offset + mp3walk::SideInfoEnd(&out[w.Frames[0].Offset])];
            EXPECT_EQ(mp3walk::BigEndian32(x + 8), w.Frames.size() - 1);
            EXPECT_EQ(mp3walk::BigEndian32(x + 12), w.End - w.Id3v2Size);
            audioStart += w.Frames[0].Length;
        }
        else
        {
            EXPECT_FALSE(mp3walk::HasTag(out, w.Frames[0], "Xing"));
        }

        // The audio is the source's frames [f0, f1), up to the end for the last part, the
        // first ones rebuilt where they reach back before f0 (none at the source's start).
        size_t f0 = static_cast<size_t>(r.Start / fd);
        size_t f1 = static_cast<size_t>((r.Start + r.Length) / fd);
        size_t from = srcFrames[f0].Offset;
        size_t to = f1 < n ? srcFrames[f1].Offset : mp3walk::WalkFrames(src).End;
        const int rebuilt = mp3walk::RebuiltHead(out, audioStart, w.End, src, from, to);
        EXPECT_GE(rebuilt, 0);
        if (f0 == 0)
        {
            EXPECT_EQ(rebuilt, 0);
        }

        // One ID3v1 tag at the very end (a copied one overwritten, never a second appended).
        ASSERT_EQ(out.size(), w.End + 128);
        EXPECT_TRUE(w.HasId3v1);
        EXPECT_EQ(Id3v1Field(out, 3, 30), WSTRToCP1251(L"Часть первая"));
        EXPECT_EQ(Id3v1Field(out, 33, 30), c.Artist);
        EXPECT_EQ(Id3v1Field(out, 93, 4), "2024");

        std::string tags = Id3v2Dump(path);
        EXPECT_NE(tags.find("TIT2=Часть первая\n"), std::string::npos) << tags;
        EXPECT_NE(tags.find("TDRC=2024\n"), std::string::npos) << tags;  // mutagen's name for TYER
        if (!c.Artist.empty())
        {
            EXPECT_NE(tags.find("TPE1=" + c.Artist + "\n"), std::string::npos) << tags;
        }

        std::string probe;
        ASSERT_EQ(testsupport::RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 " +
                                              ShellQuote(path), &probe, false), 0);
        double written = (std::min(f1, n) - f0) * fd;
        EXPECT_NEAR(std::stod(probe) * 1000.0, written, fd);
        EXPECT_NEAR(written, std::min<double>(r.Length, n * fd - r.Start), fd);

        std::string verdict;
        testsupport::RunCommand("mp3val " + ShellQuote(path), &verdict);
        EXPECT_EQ(verdict.find("WARNING"), std::string::npos) << verdict;
        EXPECT_EQ(verdict.find("ERROR"), std::string::npos) << verdict;
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, Mp3PartTest,
                         ::testing::Values(Mp3PartCase{"save-cbr-stereo.mp3", false, "Source artist"},
                                           Mp3PartCase{"save-vbr-stereo.mp3", true, "Source artist"},
                                           Mp3PartCase{"save-vbr-mpeg2-mono.mp3", true, ""}));

// ---------------------------------------------------------------------------------------
// Stated length: a variable bit rate written without a Xing frame (lame -t, stream rips) is
// variable all the same, so its parts carry a Xing frame and players state the length they
// decode instead of guessing it from the first frame; a constant bit rate, with lame's Info
// frame or without, gives parts without one, whose length players state right from the size.

/// Seconds of the file as players state it: ffprobe's container duration and mutagen's length.
std::pair<double, double> StatedSeconds(const std::string& path)
{
    std::string probe, mutagen;
    testsupport::RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 " +
                                ShellQuote(path), &probe, false);
    testsupport::RunCommand("py=$(sed -n '1s/^#!//p' \"$(command -v mid3v2)\"); ${py:-python3} -c '"
                            "import sys, mutagen.mp3\n"
                            "print(mutagen.mp3.MP3(sys.argv[1]).info.length)' " + ShellQuote(path),
                            &mutagen, false);
    return {std::atof(probe.c_str()), std::atof(mutagen.c_str())};
}

/// Seconds of audio that ffmpeg decodes from the file.
double DecodedSeconds(const std::string& path, int sampleRate)
{
    std::string bytes;
    testsupport::RunCommand("ffmpeg -nostdin -v error -i " + ShellQuote(path) +
                                " -f s16le -ac 1 - | wc -c", &bytes, false);
    return std::atof(bytes.c_str()) / 2.0 / sampleRate;
}

struct StatedLengthCase
{
    const char* Lame;  ///< the source's encoding
    int SampleRate;
    bool Xing;         ///< the parts begin with a Xing frame
};
std::ostream& operator<<(std::ostream& os, const StatedLengthCase& c) { return os << c.Lame; }

class StatedLengthTest : public SaveTest, public ::testing::WithParamInterface<StatedLengthCase>
{
};

TEST_P(StatedLengthTest, PlayersStateThePartsDecodedLength)
{
    const StatedLengthCase& c = GetParam();
    // Loud noise, then a quiet tone, then noise again: the frames of a variable encoding
    // differ much in size, and a part's first frame says little about its whole.
    const std::string wav = m_Dir.File("source.wav"), source = m_Dir.File("source.mp3");
    ASSERT_EQ(testsupport::RunCommand(
                  "sox -R -n -r 44100 -c 2 -b 16 " + ShellQuote(m_Dir.File("a.wav")) +
                  " synth 6 pinknoise vol 0.5 && sox -n -r 44100 -c 2 -b 16 " +
                  ShellQuote(m_Dir.File("b.wav")) + " synth 12 sine 300 vol 0.02 && sox " +
                  ShellQuote(m_Dir.File("a.wav")) + " " + ShellQuote(m_Dir.File("b.wav")) + " " +
                  ShellQuote(m_Dir.File("a.wav")) + " " + ShellQuote(wav) + " && lame --quiet " +
                  c.Lame + " " + ShellQuote(wav) + " " + ShellQuote(source)), 0);
    AudioFile* doc = wxGetApp()->OpenFile(UTF82WSTR(source), nullptr);
    ASSERT_TRUE(doc);
    m_Docs.push_back(doc);
    EXPECT_EQ(doc->GetFileInfo()->IsVBR, c.Xing);

    struct Range { int Start, Length; };
    for (Range r : {Range{0, 9000}, Range{4000, 10000}, Range{9000, 30000}})
    {
        SCOPED_TRACE(std::to_string(r.Start) + "+" + std::to_string(r.Length));
        SplitFragment part;
        part.Start = r.Start;
        part.Length = r.Length;
        const std::string path = m_Dir.File("part.mp3");
        ASSERT_TRUE(wxGetApp()->CreateAudioFileFromFragment(doc, part, UTF82WSTR(path), nullptr));
        const std::vector<uint8_t> out = ReadFileBytes(path);
        const mp3walk::Walk w = mp3walk::WalkFrames(out);
        ASSERT_FALSE(w.Frames.empty());
        // A constant rate's part whose rebuilt first frame took another bit rate varies too.
        bool ratesDiffer = false;
        for (const mp3walk::Frame& f : w.Frames)
            ratesDiffer = ratesDiffer || (out[f.Offset + 2] >> 4) != (out[w.Frames.back().Offset + 2] >> 4);
        EXPECT_EQ(mp3walk::HasTag(out, w.Frames[0], "Xing"), c.Xing || ratesDiffer);

        const double decoded = DecodedSeconds(path, c.SampleRate);
        const double frame = (c.SampleRate >= 32000 ? 1152.0 : 576.0) / c.SampleRate;
        EXPECT_NEAR(decoded, std::min(r.Length / 1000.0, 24.0 - r.Start / 1000.0), 3 * frame);
        const std::pair<double, double> stated = StatedSeconds(path);
        EXPECT_NEAR(stated.first, decoded, frame) << "ffprobe";
        EXPECT_NEAR(stated.second, decoded, frame) << "mutagen";
    }
}

INSTANTIATE_TEST_SUITE_P(Encodings, StatedLengthTest,
                         ::testing::Values(StatedLengthCase{"-V 2 -t", 44100, true},
                                           StatedLengthCase{"-V 5 -t -m m --resample 22.05", 22050, true},
                                           StatedLengthCase{"--abr 96 -t", 32000, true},  // lame's rate for it
                                           StatedLengthCase{"-b 128", 44100, false},
                                           StatedLengthCase{"-b 128 -t", 44100, false}));

// ---------------------------------------------------------------------------------------
// Tags: removed when empty, kept when Windows-1251 cannot hold them, the URL as UTF-8.

TEST_F(SaveTest, TagsFollowTheDocumentNotTheCopiedSourceTags)
{
    AudioFile* doc = OpenCopy("save-vbr-stereo.mp3", "source.mp3");
    ASSERT_TRUE(doc);
    // The source has "Source title" in both tags; the part reaches its end, so the source's
    // ID3v1 tag is copied along and must be rewritten in place.
    doc->GetFileInfo()->Title.clear();
    doc->GetFileInfo()->Artist = L"日本の歌手";  // not in Windows-1251
    doc->GetFileInfo()->URL = L"http://example.org/песня";
    SplitFragment part;
    part.Start = 3000;
    part.Length = 10000;
    const std::string path = m_Dir.File("part.mp3");
    ASSERT_TRUE(wxGetApp()->CreateAudioFileFromFragment(doc, part, UTF82WSTR(path), nullptr));
    const std::vector<uint8_t> out = ReadFileBytes(path);
    mp3walk::Walk w = mp3walk::WalkFrames(out);
    ASSERT_EQ(out.size(), w.End + 128);

    EXPECT_EQ(Id3v1Field(out, 3, 30), "") << "title removed from ID3v1";
    EXPECT_EQ(Id3v1Field(out, 33, 30), "Source artist") << "ID3v1 artist kept as copied";
    std::string tags = Id3v2Dump(path);
    EXPECT_EQ(tags.find("TIT2="), std::string::npos) << tags;
    EXPECT_NE(tags.find("TPE1=日本の歌手\n"), std::string::npos) << tags;
    EXPECT_NE(tags.find("WXXX:=http://example.org/песня\n"), std::string::npos) << tags;
}

// A part's comment frame carries the language of the source's comment, and "eng" when the
// source has no comment frame (the comment then comes from the document alone).
TEST_F(SaveTest, CommentKeepsTheSourcesLanguage)
{
    struct Case
    {
        const char* SourceComment;  ///< mid3v2's DESCRIPTION:COMMENT:LANGUAGE; null: none
        const char* Expected;       ///< the part's frame as mutagen names it
    };
    for (const Case& c : {Case{":Kommentar:deu", "COMM::deu=Kommentar\n"},
                          Case{nullptr, "COMM::eng=Document comment\n"}})
    {
        SCOPED_TRACE(c.Expected);
        const std::string source = m_Dir.File("source.mp3");
        ASSERT_TRUE(testsupport::WriteFileBytes(source, ReadFileBytes(FixturePath("save-cbr-stereo.mp3"))));
        if (c.SourceComment)
        {
            ASSERT_EQ(testsupport::RunCommand("mid3v2 -c " + ShellQuote(c.SourceComment) + " " +
                                              ShellQuote(source)), 0);
        }
        AudioFile* doc = wxGetApp()->OpenFile(UTF82WSTR(source), nullptr);
        ASSERT_TRUE(doc);
        m_Docs.push_back(doc);
        if (!c.SourceComment)
            doc->GetFileInfo()->Comment = L"Document comment";
        SplitFragment part;
        part.Start = 0;
        part.Length = 1000;
        const std::string path = m_Dir.File("part.mp3");
        ASSERT_TRUE(wxGetApp()->CreateAudioFileFromFragment(doc, part, UTF82WSTR(path), nullptr));
        const std::string tags = Id3v2Dump(path);
        EXPECT_NE(tags.find(c.Expected), std::string::npos) << tags;
        wxGetApp()->CloseFile(doc);
        m_Docs.pop_back();
    }
}

// ---------------------------------------------------------------------------------------
// WAV: the 44-byte header as sox reads it, no tags.

TEST_F(SaveTest, WavPartHasAHeaderSoxReads)
{
    AudioFile* doc = OpenCopy("save-src-stereo.wav", "source.wav");
    ASSERT_TRUE(doc);
    SplitFragment part;
    part.Start = 500;
    part.Length = 2000;
    part.Title = L"Не в WAV";
    const std::string path = m_Dir.File("part.wav");
    ASSERT_TRUE(wxGetApp()->CreateAudioFileFromFragment(doc, part, UTF82WSTR(path), nullptr));
    const std::vector<uint8_t> out = ReadFileBytes(path);
    ASSERT_GT(out.size(), 44u);
    auto le32 = [&](size_t at) { return uint32_t(out[at]) | uint32_t(out[at + 1]) << 8 | uint32_t(out[at + 2]) << 16 | uint32_t(out[at + 3]) << 24; };
    EXPECT_EQ(std::string(out.begin(), out.begin() + 4), "RIFF");
    EXPECT_EQ(le32(4), out.size() - 8);
    EXPECT_EQ(std::string(out.begin() + 8, out.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(40), out.size() - 44);
    EXPECT_NE(std::string(out.end() - 128, out.end() - 125), "TAG");

    auto soxInfo = [&](const char* flag) {
        std::string s;
        testsupport::RunCommand(std::string("sox --i ") + flag + " " + ShellQuote(path), &s, false);
        return s;
    };
    EXPECT_EQ(std::stoi(soxInfo("-r")), 44100);
    EXPECT_EQ(std::stoi(soxInfo("-c")), 2);
    EXPECT_EQ(std::stoi(soxInfo("-b")), 16);
    EXPECT_NEAR(std::stod(soxInfo("-D")), 2.0, 0.011);
}

// ---------------------------------------------------------------------------------------
// AAC: written by the AAC controller under a temporary name, tagged, then put in place.

double ProbeDuration(const std::string& path)
{
    std::string probe;
    if (testsupport::RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 " + ShellQuote(path),
                                &probe, false) != 0)
        return -1.0;
    return std::stod(probe);
}

std::string ProbeTag(const std::string& path, const std::string& tag)
{
    std::string value;
    testsupport::RunCommand("ffprobe -v error -show_entries format_tags=" + tag + " -of csv=p=0 " + ShellQuote(path),
                            &value, false);
    return value.substr(0, value.find('\n'));
}

TEST_F(SaveTest, AacPartIsWrittenWithItsTags)
{
    AudioFile* doc = OpenCopy("aac-10s-44k-stereo.m4a", "source.m4a");
    ASSERT_TRUE(doc);
    SplitFragment part;
    part.Start = 2000;
    part.Length = 3000;
    part.Title = L"Часть";
    const std::string path = m_Dir.File("part.m4a");
    ASSERT_TRUE(wxGetApp()->CreateAudioFileFromFragment(doc, part, UTF82WSTR(path), nullptr));
    EXPECT_NEAR(ProbeDuration(path), 3.0, 0.1);
    EXPECT_EQ(ProbeTag(path, "title"), "Часть");
    EXPECT_EQ(FilesStartingWith(m_Dir.Path(), ""),
              (std::vector<std::string>{"part.m4a", "source.m4a"}));
}

TEST_F(SaveTest, AacRangesOfOneSourceAreKeptInSourceOrderWithTagsAlways)
{
    AudioFile* doc = OpenCopy("aac-10s-44k-stereo.m4a", "source.m4a");
    ASSERT_TRUE(doc);
    IFormatController* source = doc->GetAudioFragments().front().Ctrlr;
    const std::string path = m_Dir.File("kept.m4a");
    AudioFileManager* documents = wxGetApp()->GetAudioFileManager();
    AudioFile* kept = documents->CreateAudioFile(UTF82WSTR(path));
    ASSERT_TRUE(kept);
    // [6 s, 8 s) before [1 s, 3 s), and [1 s, 3 s) once more.
    kept->AddFragment(source, 6000, 2000, false);
    kept->AddFragment(source, 1000, 2000, false);
    kept->AddFragment(source, 1000, 2000, false);
    kept->GetFileInfo()->Title = L"Kept";
    bool saved = wxGetApp()->GetAudioSaver()->Save(kept, false, false, false, false, nullptr);
    kept->RemoveAllFragments(false);
    documents->CloseAudioFile(kept);
    ASSERT_TRUE(saved);
    EXPECT_NEAR(ProbeDuration(path), 4.0, 0.1);
    EXPECT_EQ(ProbeTag(path, "title"), "Kept") << "MP4 tags are written without WriteTags";
}

// ---------------------------------------------------------------------------------------
// Sources as today's tools leave them: ID3v2.4 tags (ffmpeg, mutagen with a large picture)
// survive a split, and an APEv2 tag after the audio is never copied into the last part.

struct RealWorldPartCase
{
    const char* Fixture;
    std::vector<std::string> Tags;  ///< lines the part's ID3v2 tag must hold (mutagen's view)
};
std::ostream& operator<<(std::ostream& os, const RealWorldPartCase& c) { return os << c.Fixture; }

class RealWorldPartTest : public SaveTest, public ::testing::WithParamInterface<RealWorldPartCase>
{
};

TEST_P(RealWorldPartTest, TagsSurviveAndOnlyAudioIsCopied)
{
    const RealWorldPartCase& c = GetParam();
    AudioFile* doc = OpenCopy(c.Fixture, "source.mp3");
    ASSERT_TRUE(doc);
    SplitFragment part;
    part.Start = 1000;
    part.Length = 100000;  // to the end
    const std::string path = m_Dir.File("part.mp3");
    ASSERT_TRUE(wxGetApp()->CreateAudioFileFromFragment(doc, part, UTF82WSTR(path), nullptr));
    const std::string tags = Id3v2Dump(path);
    for (const std::string& line : c.Tags)
        EXPECT_NE(tags.find(line + "\n"), std::string::npos) << line << " in\n" << tags;

    const std::vector<uint8_t> out = ReadFileBytes(path);
    const std::string apeKey = "APETAGEX";
    EXPECT_EQ(std::search(out.begin(), out.end(), apeKey.begin(), apeKey.end()), out.end());
    std::string verdict;
    testsupport::RunCommand("mp3val " + ShellQuote(path), &verdict);
    EXPECT_EQ(verdict.find("WARNING"), std::string::npos) << verdict;
    EXPECT_EQ(verdict.find("ERROR"), std::string::npos) << verdict;
}

INSTANTIATE_TEST_SUITE_P(
    Sources, RealWorldPartTest,
    ::testing::Values(
        RealWorldPartCase{"mp3-ffmpeg-v24-tags.mp3",
                          {"TIT2=Ffmpeg Титул", "TPE1=Ffmpeg Artist", "TALB=Ffmpeg Album",
                           "TRCK=3", "TDRC=2021"}},
        RealWorldPartCase{"mp3-mutagen-v24-apic.mp3",
                          {"TIT2=Mutagen ♪", "TPE1=Mutagen Artist", "TALB=Mutagen Album"}},
        RealWorldPartCase{"mp3-apev2-cover.mp3", {"TIT2=V1 Title"}},
        RealWorldPartCase{"mp3-apev2-noheader.mp3", {}}));

// ---------------------------------------------------------------------------------------
// Refusals: nothing is created, emptied or deleted.

// A part that would hold no whole frame is refused before anything is written: no file
// appears, and a file already on that path keeps its bytes.
TEST_F(SaveTest, PartShorterThanAFrameIsRefused)
{
    AudioFile* doc = OpenCopy("mp3-one-frame.mp3", "source.mp3");
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->GetFileInfo()->Length, 27u);  // one frame of 26.12 ms
    SplitFragment part;
    part.Length = 9;  // the file split in three
    part.Start = 0;
    EXPECT_FALSE(wxGetApp()->CreateAudioFileFromFragment(doc, part, m_Dir.FileW("p1.mp3"), nullptr));
    EXPECT_FALSE(fs::exists(m_Dir.File("p1.mp3")));
    const std::vector<uint8_t> kept = {1, 2, 3};
    testsupport::WriteFileBytes(m_Dir.File("p2.mp3"), kept);
    part.Start = 9;
    EXPECT_FALSE(wxGetApp()->CreateAudioFileFromFragment(doc, part, m_Dir.FileW("p2.mp3"), nullptr));
    EXPECT_EQ(ReadFileBytes(m_Dir.File("p2.mp3")), kept);
    part.Start = 18;  // reaches the frame's end: the frame itself, which no player decodes
    EXPECT_FALSE(wxGetApp()->CreateAudioFileFromFragment(doc, part, m_Dir.FileW("p3.mp3"), nullptr));
    EXPECT_FALSE(fs::exists(m_Dir.File("p3.mp3")));

    // The same for the selection form of the saver.
    SaveSettings s;
    s.UseTempFile = false;
    s.ReOpen = false;
    s.Start = 0;
    s.Length = 20;
    s.FilePath = m_Dir.FileW("sel.mp3");
    EXPECT_FALSE(wxGetApp()->GetAudioSaver()->Save(doc, s, nullptr));
    EXPECT_FALSE(fs::exists(m_Dir.File("sel.mp3")));
}

TEST_F(SaveTest, PartIsRefusedOnTheSourceOrAnOpenDocument)
{
    AudioFile* doc = OpenCopy("save-cbr-stereo.mp3", "source.mp3");
    AudioFile* other = OpenCopy("save-vbr-mono.mp3", "other.mp3");
    ASSERT_TRUE(doc && other);
    const std::vector<uint8_t> src = ReadFileBytes(m_Dir.File("source.mp3"));
    const std::vector<uint8_t> oth = ReadFileBytes(m_Dir.File("other.mp3"));
    SplitFragment part;
    part.Start = 0;
    part.Length = 1000;
    EXPECT_FALSE(wxGetApp()->CreateAudioFileFromFragment(doc, part, m_Dir.FileW("source.mp3"), nullptr));
    EXPECT_FALSE(wxGetApp()->CreateAudioFileFromFragment(doc, part, m_Dir.FileW("other.mp3"), nullptr));
    EXPECT_EQ(ReadFileBytes(m_Dir.File("source.mp3")), src);
    EXPECT_EQ(ReadFileBytes(m_Dir.File("other.mp3")), oth);

    // The selection form refuses a path on which a document is open.
    SaveSettings s;
    s.UseTempFile = false;
    s.ReOpen = false;
    s.Start = 0;
    s.Length = 500;
    s.FilePath = m_Dir.FileW("other.mp3");
    EXPECT_FALSE(wxGetApp()->GetAudioSaver()->Save(doc, s, nullptr));
    EXPECT_EQ(ReadFileBytes(m_Dir.File("other.mp3")), oth);
}

TEST_F(SaveTest, EmptiedDocumentNeverReplacesAFile)
{
    for (const char* fixture : {"save-cbr-stereo.mp3", "save-src-stereo.wav", "aac-44k-stereo.m4a"})
    {
        SCOPED_TRACE(fixture);
        const std::string name = std::string("source") + fs::path(fixture).extension().string();
        AudioFile* doc = OpenCopy(fixture, name);
        ASSERT_TRUE(doc);
        const std::vector<uint8_t> src = ReadFileBytes(m_Dir.File(name));
        doc->RemoveFragment(0, static_cast<int>(doc->GetFileInfo()->Length), false);
        ASSERT_EQ(doc->GetFragmentsCount(), 0);
        EXPECT_FALSE(wxGetApp()->SaveFile(doc, nullptr));
        EXPECT_FALSE(wxGetApp()->GetAudioSaver()->Save(doc, false, true, false, false, nullptr));
        EXPECT_EQ(ReadFileBytes(m_Dir.File(name)), src);
    }
}

TEST_F(SaveTest, SelectionGoesToItsOwnPathAndLengthZeroMeansTheWholeDocument)
{
    AudioFile* doc = OpenCopy("save-cbr-stereo.mp3", "source.mp3");
    ASSERT_TRUE(doc);
    const std::vector<uint8_t> src = ReadFileBytes(m_Dir.File("source.mp3"));
    std::vector<mp3walk::Frame> frames = mp3walk::WalkFrames(src).Frames;
    ASSERT_TRUE(mp3walk::HasTag(src, frames[0], "Info"));
    frames.erase(frames.begin());
    const double fd = FrameMs(&src[frames[0].Offset]);

    SaveSettings s;
    s.UseTempFile = false;
    s.WriteTags = false;
    s.ReOpen = false;
    s.CloseCtrlrs = false;
    s.Start = 1000;
    s.Length = 1000;
    s.FilePath = m_Dir.FileW("selection.mp3");
    // A longer file at the path is replaced whole (an empty one is written into as it is).
    ASSERT_TRUE(testsupport::WriteFileBytes(m_Dir.File("selection.mp3"), std::vector<uint8_t>(src.size(), 0x55)));
    ASSERT_TRUE(wxGetApp()->GetAudioSaver()->Save(doc, s, nullptr));
    const size_t f0 = static_cast<size_t>(1000 / fd), f1 = static_cast<size_t>(2000 / fd);
    std::vector<uint8_t> selection = ReadFileBytes(m_Dir.File("selection.mp3"));
    const mp3walk::Walk sw = mp3walk::WalkFrames(selection);
    ASSERT_FALSE(sw.Frames.empty());
    const size_t audio = mp3walk::HasTag(selection, sw.Frames[0], "Xing") ? sw.Frames[0].Length : 0;
    EXPECT_GE(mp3walk::RebuiltHead(selection, audio, selection.size(), src, frames[f0].Offset, frames[f1].Offset), 0);
    EXPECT_EQ(doc->GetFragmentsCount(), 1);

    // Length 0: the whole document to its own path; the settings' path is not used, and
    // without the temporary file the source itself is refused.
    s.Length = 0;
    s.FilePath = m_Dir.FileW("unused.mp3");
    EXPECT_FALSE(wxGetApp()->GetAudioSaver()->Save(doc, s, nullptr));
    EXPECT_EQ(ReadFileBytes(m_Dir.File("source.mp3")), src);
    s.UseTempFile = true;
    EXPECT_TRUE(wxGetApp()->GetAudioSaver()->Save(doc, s, nullptr));
    EXPECT_FALSE(fs::exists(m_Dir.File("unused.mp3")));
}

TEST_F(SaveTest, VbrDocumentOfFewFramesIsSavedWithAXingFrameOfItsOwn)
{
    // Three frames of a VBR source (its Xing frame in front): none can lend its header to the
    // part's Xing frame, which is built from a header of its own.
    const std::vector<uint8_t> vbr = ReadFileBytes(FixturePath("save-vbr-mono.mp3"));
    mp3walk::Walk w = mp3walk::WalkFrames(vbr);
    ASSERT_GE(w.Frames.size(), 4u);
    ASSERT_TRUE(testsupport::WriteFileBytes(
        m_Dir.File("tiny.mp3"),
        std::vector<uint8_t>(vbr.begin() + w.Frames[0].Offset, vbr.begin() + w.Frames[3].Offset + w.Frames[3].Length)));
    AudioFile* doc = wxGetApp()->OpenFile(m_Dir.FileW("tiny.mp3"), nullptr);
    ASSERT_TRUE(doc);
    m_Docs.push_back(doc);
    ASSERT_EQ(doc->GetFragmentsCount(), 1);
    SplitFragment part;
    part.Start = 0;
    part.Length = 1000;
    ASSERT_TRUE(wxGetApp()->CreateAudioFileFromFragment(doc, part, m_Dir.FileW("part.mp3"), nullptr));
    const std::vector<uint8_t> out = ReadFileBytes(m_Dir.File("part.mp3"));
    const mp3walk::Walk p = mp3walk::WalkFrames(out);
    ASSERT_EQ(p.Frames.size(), 4u);
    EXPECT_TRUE(mp3walk::HasTag(out, p.Frames[0], "Xing"));
    EXPECT_EQ(mp3judge::Mp3valProblems(m_Dir.File("part.mp3")), "");
}

// ---------------------------------------------------------------------------------------
// Saving a document over its own file: through the temporary file, reopened from it.

TEST_F(SaveTest, SaveOverTheSourceReplacesItWholeAndReopens)
{
    AudioFile* doc = OpenCopy("save-vbr-stereo.mp3", "source.mp3");
    ASSERT_TRUE(doc);
    const uint32_t before = doc->GetFileInfo()->Length;
    doc->RemoveFragment(1000, 1000, true);
    ASSERT_EQ(doc->GetFragmentsCount(), 2);
    ASSERT_TRUE(wxGetApp()->SaveFile(doc, nullptr));
    EXPECT_EQ(doc->GetFragmentsCount(), 1);
    EXPECT_FALSE(doc->IsModified());
    EXPECT_NEAR(static_cast<double>(doc->GetFileInfo()->Length), before - 1000.0, 60.0);
    EXPECT_TRUE(wxGetApp()->GetAudioSaver()->GetOutputPath().empty());
    EXPECT_EQ(FilesStartingWith(m_Dir.Path(), ""), std::vector<std::string>{"source.mp3"});
    std::string verdict;
    testsupport::RunCommand("mp3val " + ShellQuote(m_Dir.File("source.mp3")), &verdict);
    EXPECT_EQ(verdict.find("WARNING"), std::string::npos) << verdict;
}

// ---------------------------------------------------------------------------------------
// Failed writes: a file-size limit (a full disk as the writer sees it) in a child process,
// and a folder that cannot be written. No partial file, the source byte-identical, no
// temporary file left.

enum class Failure
{
    FileSizeLimit,
    ReadOnlyFolder
};

struct FailCase
{
    const char* Name;
    const char* Fixture;
    Failure How;
    bool OverSource;  ///< SaveFile over the source (temporary file) instead of a new part
    long TagBytesCut = 0;  ///< size limit: the whole part but these last bytes (its ID3v1 tag's)
};
std::ostream& operator<<(std::ostream& os, const FailCase& c) { return os << c.Name; }

class FailedWriteTest : public SaveTest, public ::testing::WithParamInterface<FailCase>
{
protected:
    void TearDown() override
    {
        SaveTest::TearDown();
        if (m_bMounted)
            umount2(m_sMount.c_str(), MNT_DETACH);
    }

    /// A folder this process cannot write into, holding a copy of the fixture as
    /// "source.<ext>": plain permissions, or a read-only tmpfs mount for root.
    bool MakeReadOnlyFolder(const std::string& fixture, const std::string& name)
    {
        m_sMount = m_Dir.File("ro");
        fs::create_directory(m_sMount);
        if (geteuid() != 0)
        {
            testsupport::WriteFileBytes(m_sMount + "/" + name, ReadFileBytes(FixturePath(fixture)));
            return chmod(m_sMount.c_str(), 0555) == 0;
        }
        if (mount("tmpfs", m_sMount.c_str(), "tmpfs", 0, "size=4m") != 0)
            return false;
        m_bMounted = true;
        testsupport::WriteFileBytes(m_sMount + "/" + name, ReadFileBytes(FixturePath(fixture)));
        return mount("tmpfs", m_sMount.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=4m") == 0;
    }

    std::string m_sMount;
    bool m_bMounted = false;
};

TEST_P(FailedWriteTest, LeavesNothingHalfWritten)
{
    const FailCase& c = GetParam();
    const std::string ext = fs::path(c.Fixture).extension().string();
    const std::string name = "source" + ext;
    std::string folder = m_Dir.Path();
    if (c.How == Failure::ReadOnlyFolder)
    {
        if (!MakeReadOnlyFolder(c.Fixture, name))
            GTEST_SKIP() << "no way to make a read-only folder here";
        folder = m_sMount;
    }
    else
    {
        testsupport::WriteFileBytes(m_Dir.File(name), ReadFileBytes(FixturePath(c.Fixture)));
    }
    const std::string source = folder + "/" + name;
    const std::vector<uint8_t> original = ReadFileBytes(source);
    AudioFile* doc = wxGetApp()->OpenFile(UTF82WSTR(source), nullptr);
    ASSERT_TRUE(doc);
    m_Docs.push_back(doc);
    ASSERT_EQ(doc->GetFragmentsCount(), 1);
    if (c.OverSource)
        doc->RemoveFragment(500, 500, false);  // something to save

    const std::string tmp = m_Dir.File("tmp");
    fs::create_directory(tmp);
    const std::string target = folder + "/part" + ext;
    auto save = [&]() {
        if (c.OverSource)
            return wxGetApp()->SaveFile(doc, nullptr);
        SplitFragment part;
        part.Start = 0;
        part.Length = 3000;
        part.Title = L"Part";
        return wxGetApp()->CreateAudioFileFromFragment(doc, part, UTF82WSTR(target), nullptr);
    };

    // In a child, with its own temporary folder (so that nothing of this process, such as
    // the tag layer's working-copy folder, points at it). With the size limit, writes
    // beyond 20 KiB (or beyond the part's audio) fail with EFBIG, as on a full file system.
    rlim_t limit = 20 * 1024;
    if (c.TagBytesCut > 0)
    {
        SplitFragment part;
        part.Start = 0;
        part.Length = 3000;
        part.Title = L"Part";
        const std::string probe = m_Dir.File("probe" + ext);
        ASSERT_TRUE(wxGetApp()->CreateAudioFileFromFragment(doc, part, UTF82WSTR(probe), nullptr));
        limit = static_cast<rlim_t>(fs::file_size(probe)) - static_cast<rlim_t>(c.TagBytesCut);
        fs::remove(probe);
    }
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        setenv("TMPDIR", tmp.c_str(), 1);
        if (c.How == Failure::FileSizeLimit)
        {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit sizeLimit = {limit, limit};
            setrlimit(RLIMIT_FSIZE, &sizeLimit);
        }
        _exit(save() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    const bool saved = WEXITSTATUS(status) == 0;

    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadFileBytes(source), original);
    std::vector<std::string> expected = {name};
    if (folder == m_Dir.Path())
        expected.push_back("tmp");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesStartingWith(folder, ""), expected) << "no partial file in the target folder";
    EXPECT_TRUE(FilesStartingWith(tmp, "").empty()) << "temporary files left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedWriteTest,
    ::testing::Values(FailCase{"PartMp3SizeLimit", "save-vbr-stereo.mp3", Failure::FileSizeLimit, false},
                      FailCase{"PartWavSizeLimit", "save-src-stereo.wav", Failure::FileSizeLimit, false},
                      FailCase{"PartMp3TagCutShort", "save-cbr-stereo.mp3", Failure::FileSizeLimit, false, 23},
                      FailCase{"PartAacTagCutShort", "tagged.m4a", Failure::FileSizeLimit, false, 23},
                      FailCase{"OverSourceSizeLimit", "save-cbr-stereo.mp3", Failure::FileSizeLimit, true},
                      FailCase{"PartReadOnlyFolder", "save-cbr-stereo.mp3", Failure::ReadOnlyFolder, false},
                      FailCase{"OverSourceReadOnlyFolder", "save-cbr-stereo.mp3", Failure::ReadOnlyFolder, true}),
    [](const ::testing::TestParamInfo<FailCase>& info) { return std::string(info.param.Name); });
}  // namespace
