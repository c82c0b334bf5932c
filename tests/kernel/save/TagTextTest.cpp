// Tag text as the source holds it, through parts and tag saves: 8-bit text in the writer's
// code page, frames the part does not change carried byte for byte, stacked and damaged
// tags, whole-source values, several values, a whole-document save. Sources are made here
// from an untagged MP3 and tags built byte by byte; the parts are judged by our own frame
// reader (bytes), mutagen (text) and by their audio, which must be the untagged part's.
#include <algorithm>
#include <cstring>

#include <gtest/gtest.h>

#include "base/SplitFragment.h"
#include "base/StringConversions.h"
#include "kernel/app/SplitApp.h"
#include "kernel/document/AudioFile.h"
#include "kernel/mp3/Mp3Controller.h"
#include "support/KernelLeakCheck.h"
#include "support/TestSupport.h"
#include "tagfile/ID3v2Frames.h"

using testsupport::FixturePath;
using testsupport::ReadFileBytes;
using testsupport::ScopedTempDir;
using tagfile::ID3v2Frames;

namespace
{
using Bytes = std::string;

Bytes Frame(const std::string& id, const Bytes& data, int major = 3)
{
    const uint32_t n = static_cast<uint32_t>(data.size());
    Bytes f = id;
    if (major == 4)
        f += {char((n >> 21) & 0x7F), char((n >> 14) & 0x7F), char((n >> 7) & 0x7F), char(n & 0x7F)};
    else
        f += {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    return f + Bytes(2, '\0') + data;
}

Bytes Tag(const Bytes& frames, int major = 3)
{
    const uint32_t n = static_cast<uint32_t>(frames.size());
    Bytes t = "ID3";
    t += {char(major), 0, 0, char((n >> 21) & 0x7F), char((n >> 14) & 0x7F), char((n >> 7) & 0x7F),
          char(n & 0x7F)};
    return t + frames;
}

// An ID3v1.1 tag: 8-bit title, artist, album, track 3 and a genre byte.
Bytes V1(const Bytes& title, const Bytes& artist, const Bytes& album, int genre)
{
    Bytes t = "TAG";
    for (const Bytes* f : {&title, &artist, &album})
        t += (*f + Bytes(30, '\0')).substr(0, 30);
    t += "2001" + Bytes(28, '\0') + Bytes(1, '\0') + Bytes(1, '\x03') + Bytes(1, char(genre));
    return t;
}

Bytes Latin(const Bytes& text) { return Bytes(1, '\0') + text; }
Bytes Comment8(const Bytes& desc, const Bytes& text)
{
    return Bytes(1, '\0') + "eng" + desc + Bytes(1, '\0') + text;
}

Bytes ReadAll(const std::string& path)
{
    const std::vector<uint8_t> b = ReadFileBytes(path);
    return Bytes(b.begin(), b.end());
}

bool WriteAll(const std::string& path, const Bytes& bytes)
{
    return testsupport::WriteFileBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// The audio of an MP3 file: what lies between its leading ID3v2 tag and its ID3v1 tag.
Bytes Audio(const Bytes& file)
{
    size_t from = 0;
    if (file.size() >= 10 && file.compare(0, 3, "ID3") == 0)
        from = 10 + ((size_t(file[6] & 0x7F) << 21) | (size_t(file[7] & 0x7F) << 14) |
                     (size_t(file[8] & 0x7F) << 7) | size_t(file[9] & 0x7F));
    size_t to = file.size();
    if (to >= 128 && file.compare(to - 128, 3, "TAG") == 0)
        to -= 128;
    return from < to ? file.substr(from, to - from) : Bytes();
}

const ID3v2Frames::Frame* Find(const std::vector<ID3v2Frames::Frame>& frames, const std::string& id)
{
    for (const ID3v2Frames::Frame& f : frames)
        if (f.Id == id)
            return &f;
    return nullptr;
}

bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool HasPrefix(const std::vector<std::string>& lines, const std::string& prefix)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.compare(0, prefix.size(), prefix) == 0; });
}

class TagTextTest : public testsupport::KernelLeakCheck
{
protected:
    void SetUp() override
    {
        m_Audio = ReadAll(FixturePath("mp3-cbr128-44k-stereo.mp3"));
        ASSERT_FALSE(m_Audio.empty());
        ASSERT_NE(m_Audio.compare(0, 3, "ID3"), 0);
    }
    // The file made of a head, the untagged audio and a tail.
    std::string Source(const std::string& name, const Bytes& head, const Bytes& tail = Bytes())
    {
        const std::string path = m_Dir.File(name);
        EXPECT_TRUE(WriteAll(path, head + m_Audio + tail));
        return path;
    }
    // Part [500, 1500) of the file, titled as a CUE entry would (empty: no title of its own).
    std::string Part(const std::string& source, const std::string& name,
                     const std::wstring& title = L"")
    {
        AudioFile* doc = wxGetApp()->OpenFile(UTF82WSTR(source), nullptr);
        EXPECT_TRUE(doc);
        if (!doc)
            return std::string();
        SplitFragment part;
        part.Start = 500;
        part.Length = 1000;
        part.Title = title;
        const std::string path = m_Dir.File(name);
        EXPECT_TRUE(wxGetApp()->CreateAudioFileFromFragment(doc, part, UTF82WSTR(path), nullptr));
        wxGetApp()->CloseFile(doc);
        return path;
    }
    // The same part of the untagged audio: the audio every part of it must hold.
    Bytes PlainPartAudio()
    {
        if (m_PlainAudio.empty())
            m_PlainAudio = Audio(ReadAll(Part(Source("plain.mp3", Bytes()), "plain-part.mp3")));
        return m_PlainAudio;
    }

    ScopedTempDir m_Dir;
    Bytes m_Audio;
    Bytes m_PlainAudio;
};

// Names in 8-bit frames and ID3v1 fields, in the code page their tagger wrote them in.
struct NameCase
{
    const char* Utf8;
    const char* CodePage;
};
const NameCase kNames[] = {
    {"Café Müller", "WINDOWS-1252"}, {"Björk", "WINDOWS-1252"},   {"Þórður Guðmundsson", "WINDOWS-1252"},
    {"Niño Peñíscola", "WINDOWS-1252"}, {"Кино", "WINDOWS-1251"}, {"Пісня", "WINDOWS-1251"},
    {"Лили Иванова", "WINDOWS-1251"},  {"DJ Смирнов", "WINDOWS-1251"}, {"Тiна Кароль", "WINDOWS-1251"},
    {"Pianoбой", "WINDOWS-1251"},
};

Bytes InCodePage(const NameCase& c)
{
    Bytes out;
    EXPECT_TRUE(ConvertEncoding(c.CodePage, "UTF-8", c.Utf8, out));
    return out;
}

// A part and a tag save read the names as their tagger wrote them; the frames they do not
// change keep their encoding byte and bytes, the ID3v1 fields their code page, the audio
// its bytes.
TEST_F(TagTextTest, EightBitNamesReachPartsAndSavesAsTheSourceHoldsThem)
{
    for (const NameCase& c : kNames)
    {
        SCOPED_TRACE(c.Utf8);
        const Bytes name = InCodePage(c);
        const std::wstring wide = UTF82WSTR(c.Utf8);
        const Bytes frames = Frame("TIT2", Latin("Old")) + Frame("TPE1", Latin(name)) +
                             Frame("TALB", Latin(name)) + Frame("COMM", Comment8("", name));
        const std::string source = Source("source.mp3", Tag(frames), V1("Old", name, name, 8));
        const std::vector<ID3v2Frames::Frame> before = ID3v2Frames::Read(UTF82WSTR(source));

        // A part titled by a CUE entry.
        const std::string part = Part(source, "part.mp3", L"Neu");
        const Bytes partBytes = ReadAll(part);
        EXPECT_EQ(Audio(partBytes), PlainPartAudio());
        const std::vector<ID3v2Frames::Frame> inPart = ID3v2Frames::Read(UTF82WSTR(part));
        for (const char* id : {"TPE1", "TALB", "COMM"})
        {
            ASSERT_TRUE(Find(inPart, id)) << id;
            EXPECT_EQ(Find(inPart, id)->Data, Find(before, id)->Data) << id;
        }
        ASSERT_TRUE(Find(inPart, "TIT2"));
        EXPECT_EQ(ID3v2Frames::Text(*Find(inPart, "TIT2")), L"Neu");
        const Bytes v1 = partBytes.substr(partBytes.size() - 128);
        EXPECT_EQ(v1.substr(33, 30), (name + Bytes(30, '\0')).substr(0, 30)) << "ID3v1 artist";
        EXPECT_EQ(static_cast<unsigned char>(v1[127]), 8) << "ID3v1 genre";
        if (std::string(c.CodePage) == "WINDOWS-1252")
        {
            // What every tag reader shows (mutagen reads 8-bit frames as ISO-8859-1).
            EXPECT_TRUE(Has(testsupport::TagLines(part), std::string("TPE1 ") + c.Utf8));
        }

        // A tag save of a title change over the source.
        Mp3Controller ctrl;
        ASSERT_TRUE(ctrl.OpenFile(UTF82WSTR(source), true, nullptr));
        EXPECT_EQ(ctrl.GetFileInfo()->Artist, wide);
        EXPECT_EQ(ctrl.GetFileInfo()->Comment, wide);
        FileInfoStruct tags = *ctrl.GetFileInfo();
        tags.Title = L"Neuer Titel";
        ctrl.SetTags(tags);
        ctrl.SetModified(true);
        ASSERT_TRUE(ctrl.Save());
        ctrl.CloseFile();
        const Bytes saved = ReadAll(source);
        EXPECT_EQ(Audio(saved), m_Audio);
        const std::vector<ID3v2Frames::Frame> after = ID3v2Frames::Read(UTF82WSTR(source));
        for (const char* id : {"TPE1", "TALB", "COMM"})
        {
            ASSERT_TRUE(Find(after, id)) << id;
            EXPECT_EQ(Find(after, id)->Data, Find(before, id)->Data) << id;
        }
        EXPECT_EQ(ID3v2Frames::Text(*Find(after, "TIT2")), L"Neuer Titel");
        EXPECT_EQ(saved.substr(saved.size() - 128 + 33, 30), (name + Bytes(30, '\0')).substr(0, 30));
    }
}

// A source with an ID3v1 tag alone: the parts' ID3v2 text is the name (written anew), their
// ID3v1 fields hold it in its code page, and its genre byte stays.
TEST_F(TagTextTest, AnId3v1OnlySourceGivesItsTextAndGenreToParts)
{
    for (const NameCase& c : kNames)
    {
        SCOPED_TRACE(c.Utf8);
        const Bytes name = InCodePage(c);
        const std::string part = Part(Source("v1.mp3", Bytes(), V1(name, name, "Album", 8)), "part.mp3");
        const Bytes bytes = ReadAll(part);
        EXPECT_EQ(Audio(bytes), PlainPartAudio());
        EXPECT_TRUE(Has(testsupport::TagLines(part), std::string("TPE1 ") + c.Utf8));
        const Bytes v1 = bytes.substr(bytes.size() - 128);
        EXPECT_EQ(v1.substr(3, 30), (name + Bytes(30, '\0')).substr(0, 30)) << "ID3v1 title";
        EXPECT_EQ(static_cast<unsigned char>(v1[127]), 8) << "ID3v1 genre";
    }
}

// Files whose leading tag is followed by another tag, by a damaged one or by a stray header:
// they open and split without crash; the frames of well-formed stacked tags all reach the
// description and the parts, the first tag's winning a frame both hold.
TEST_F(TagTextTest, StackedAndDamagedTagsOpenAndSplit)
{
    const Bytes first = Tag(Frame("TIT2", Latin("First title")) + Frame("TPE1", Latin("First artist")));
    const Bytes second = Tag(Frame("TIT2", Latin("Second title")) + Frame("TALB", Latin("Second album")) +
                             Frame("TCOM", Latin("Second composer")));
    // A compressed frame of garbage: declared size, then bytes zlib does not inflate.
    Bytes garbage(64, '\x5A');
    Bytes packed = Bytes("\0\0\x10\0", 4) + garbage;
    Bytes compressed = "TALB";
    compressed += {0, 0, 0, char(packed.size()), 0, char(0x80)};
    compressed += packed;
    const Bytes secondPacked = Tag(compressed + Frame("TCOM", Latin("Kept")));
    // Headers over the audio: "ID3", a version and a size inside the file (the audio it spans
    // is skipped as a tag), or past it (nothing behind it is audio: the file may be refused).
    const Bytes strayInside = Bytes("ID3\x03\0\0\0\0\x10\0", 10);
    const Bytes strayPast = Bytes("ID3\x03\0\0\x7F\x7F\x7F\x7F", 10);
    struct Case
    {
        const char* Name;
        Bytes Head;
        const wchar_t* Album;
        const wchar_t* Composer;
        bool MayRefuse;
    };
    const Case cases[] = {
        {"two tags", first + second, L"Second album", L"Second composer", false},
        {"second holds a compressed frame of garbage", first + secondPacked, L"", L"Kept", false},
        {"a header over the audio", first + strayInside, L"", L"", false},
        {"a header over the audio, its size past the file", first + strayPast, L"", L"", true},
        {"a header cut short", first + Bytes("ID3\x03", 4), L"", L"", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        const std::string source = Source("stacked.mp3", c.Head);
        Mp3Controller ctrl;
        if (!ctrl.OpenFile(UTF82WSTR(source), true, nullptr))
        {
            EXPECT_TRUE(c.MayRefuse);
            continue;
        }
        EXPECT_EQ(ctrl.GetFileInfo()->Title, L"First title");
        EXPECT_EQ(ctrl.GetFileInfo()->Artist, L"First artist");
        EXPECT_EQ(ctrl.GetFileInfo()->Album, c.Album);
        EXPECT_EQ(ctrl.GetFileInfo()->Composer, c.Composer);
        ctrl.CloseFile();
        const std::string part = Part(source, "part.mp3");
        const std::vector<std::string> lines = testsupport::TagLines(part);
        EXPECT_TRUE(Has(lines, "TIT2 First title"));
        EXPECT_TRUE(Has(lines, "TPE1 First artist"));
        if (*c.Composer)
        {
            EXPECT_TRUE(Has(lines, "TCOM " + WSTR2UTF8(c.Composer)));
        }
        EXPECT_FALSE(HasPrefix(lines, "TIT2 Second"));
    }
}

// Two stacked tags that each hold a front cover, an identifier, a rating, an object, private
// data and single frames: a part and a tag save carry one frame of each key, the first tag's,
// as a source of one tag holding the first tag's frames and the second's new ones does.
TEST_F(TagTextTest, StackedTagsGivePartsAndSavesOneFrameOfEachKey)
{
    const Bytes nul(1, '\0');
    auto picture = [&](int type, const Bytes& image) {
        return Frame("APIC", nul + "image/png" + nul + Bytes(1, char(type)) + nul + image);
    };
    auto rating = [&](const Bytes& email, int stars) {
        return Frame("POPM", email + nul + Bytes(1, char(stars)) + Bytes("\0\0\0\x05", 4));
    };
    auto object = [&](const Bytes& data) {
        return Frame("GEOB", nul + "text/plain" + nul + "a.cue" + nul + "cue" + nul + data);
    };
    const Bytes firstFrames = Frame("TIT2", Latin("Title")) + picture(3, "front one") +
                              Frame("UFID", "http://musicbrainz.org" + nul + "id-1") + rating("a@b.org", 196) +
                              object("first") + Frame("PRIV", "WM/Provider" + nul + "a") +
                              Frame("PCNT", Bytes("\0\0\0\x07", 4)) + Frame("MCDI", "toc one");
    const Bytes newInSecond = picture(4, "back") + rating("c@d.org", 64) + Frame("PRIV", "WM/Provider" + nul + "b");
    const Bytes secondFrames = Frame("TIT2", Latin("Second")) + picture(3, "front two") +
                               Frame("UFID", "http://musicbrainz.org" + nul + "id-2") + rating("a@b.org", 64) +
                               object("second") + Frame("PRIV", "WM/Provider" + nul + "a") +
                               Frame("PCNT", Bytes("\0\0\0\x09", 4)) + Frame("MCDI", "toc two") + newInSecond;
    const std::string stacked = Source("stacked.mp3", Tag(firstFrames) + Tag(secondFrames));
    const std::string single = Source("single.mp3", Tag(firstFrames + newInSecond));

    const std::string part = Part(stacked, "part.mp3");
    const std::vector<std::string> lines = testsupport::TagLines(part);
    EXPECT_EQ(lines, testsupport::TagLines(Part(single, "single-part.mp3")));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.compare(0, 12, "APIC mime=im") == 0 &&
                                                              l.find(" type=3 ") != std::string::npos; }),
              1);
    EXPECT_TRUE(Has(lines, "UFID owner=http://musicbrainz.org data=69642d31"));  // "id-1"
    EXPECT_TRUE(Has(lines, "POPM email=a@b.org rating=196 count=5"));
    EXPECT_TRUE(Has(lines, "POPM email=c@d.org rating=64 count=5"));
    EXPECT_EQ(Audio(ReadAll(part)), PlainPartAudio());

    // A tag save of a title change writes the same frames back, as one tag.
    for (const std::string& source : {stacked, single})
    {
        Mp3Controller ctrl;
        ASSERT_TRUE(ctrl.OpenFile(UTF82WSTR(source), true, nullptr));
        FileInfoStruct tags = *ctrl.GetFileInfo();
        tags.Title = L"Saved";
        ctrl.SetTags(tags);
        ctrl.SetModified(true);
        ASSERT_TRUE(ctrl.Save());
        ctrl.CloseFile();
        EXPECT_EQ(Audio(ReadAll(source)), m_Audio);
    }
    EXPECT_EQ(testsupport::TagLines(stacked), testsupport::TagLines(single));
    EXPECT_TRUE(Has(testsupport::TagLines(stacked), "TIT2 Saved"));
}

// iTunes' whole-source values are no comment: the fallback to a described comment skips
// them, and parts leave them out (COMM and TXXX alike).
TEST_F(TagTextTest, ItunesValuesAreNeitherTheCommentNorInParts)
{
    auto comm = [](const Bytes& desc, const Bytes& text) { return Frame("COMM", Comment8(desc, text)); };
    auto txxx = [](const Bytes& desc, const Bytes& text) {
        return Frame("TXXX", Bytes(1, '\0') + desc + Bytes(1, '\0') + text);
    };
    const Bytes norm = " 00000A2C 00000B3D 0000603F";
    struct Case
    {
        const char* Name;
        Bytes Frames;
        const wchar_t* Comment;
    };
    const Case cases[] = {
        {"iTunNORM and iTunSMPB", comm("iTunNORM", norm) + comm("iTunSMPB", " 00000000 00000210"), L""},
        {"iTunPGAP first", comm("iTunPGAP", "0") + comm("iTunes_CDDB_IDs", "9+A"), L""},
        {"a described comment of the user's", comm("iTunPGAP", "0") + comm("Notes", "Mine"), L"Mine"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        const Bytes frames = Frame("TIT2", Latin("T")) + c.Frames + txxx("iTunSMPB", "x") + txxx("iTunNORM", "y");
        const std::string source = Source("itunes.mp3", Tag(frames));
        Mp3Controller ctrl;
        ASSERT_TRUE(ctrl.OpenFile(UTF82WSTR(source), true, nullptr));
        EXPECT_EQ(ctrl.GetFileInfo()->Comment, c.Comment);
        ctrl.CloseFile();
        const std::vector<std::string> lines = testsupport::TagLines(Part(source, "part.mp3"));
        EXPECT_FALSE(HasPrefix(lines, "COMM desc=iTun"));
        EXPECT_FALSE(HasPrefix(lines, "TXXX desc=iTun"));
        EXPECT_EQ(HasPrefix(lines, "COMM "), *c.Comment != 0);
    }
}

// Every value of a v2.4 frame of several reaches the parts, joined by "/" in their v2.3 tag.
TEST_F(TagTextTest, SeveralValuesReachParts)
{
    const Bytes frames = Frame("TIT2", Bytes("\x03T", 2), 4) + Frame("TCOM", Bytes("\x03" "C1\0C2", 6), 4) +
                         Frame("TPE1", Bytes("\x03" "A1\0A2\0", 7), 4);
    const std::vector<std::string> lines = testsupport::TagLines(Part(Source("multi.mp3", Tag(frames, 4)), "part.mp3"));
    EXPECT_TRUE(Has(lines, "VERSION 2.3"));
    EXPECT_TRUE(Has(lines, "TCOM C1/C2"));
    EXPECT_TRUE(Has(lines, "TPE1 A1/A2"));
}

// An MP4 item of several values keeps them all in parts.
TEST_F(TagTextTest, AnMp4ItemOfSeveralValuesKeepsThemInParts)
{
    const std::string source = m_Dir.File("multi.m4a");
    ASSERT_TRUE(WriteAll(source, ReadAll(FixturePath("tagged.m4a"))));
    ASSERT_EQ(testsupport::RunCommand(
                  "py=$(sed -n '1s/^#!//p' \"$(command -v mid3v2)\"); ${py:-python3} -c "
                  "'import sys; from mutagen.mp4 import MP4\n"
                  "t = MP4(sys.argv[1]); t[\"\\xa9ART\"] = [\"A1\", \"A2\"]; t.save()' " +
                  testsupport::ShellQuote(source)),
              0);
    ASSERT_TRUE(Has(testsupport::TagLines(source), "©ART 'A2'"));
    const std::vector<std::string> lines = testsupport::TagLines(Part(source, "part.m4a"));
    EXPECT_TRUE(Has(lines, "©ART 'A1'"));
    EXPECT_TRUE(Has(lines, "©ART 'A2'"));
}

// A save of the whole document, its audio unchanged, keeps the file's values of the whole:
// chapters, length, loudness, iTunes' and ReplayGain's values.
TEST_F(TagTextTest, AWholeDocumentSaveKeepsTheFilesOwnValues)
{
    const std::string path = m_Dir.File("whole.mp3");
    ASSERT_TRUE(WriteAll(path, ReadAll(FixturePath("tagged-v23.mp3"))));
    // Chapters, added by mutagen.
    ASSERT_EQ(testsupport::RunCommand(
                  "py=$(sed -n '1s/^#!//p' \"$(command -v mid3v2)\"); ${py:-python3} -c "
                  "'import sys; from mutagen.id3 import ID3, CHAP, CTOC, TIT2, CTOCFlags\n"
                  "t = ID3(sys.argv[1])\n"
                  "t.add(CHAP(element_id=\"c1\", start_time=0, end_time=1000, sub_frames=[TIT2(text=[\"One\"])]))\n"
                  "t.add(CTOC(element_id=\"toc\", flags=CTOCFlags.TOP_LEVEL, child_element_ids=[\"c1\"]))\n"
                  "t.save(v2_version=3)' " +
                  testsupport::ShellQuote(path)),
              0);
    const std::vector<std::string> before = testsupport::TagLines(path);
    for (const char* kept : {"CHAP ", "CTOC ", "TLEN ", "COMM desc=iTunNORM", "TXXX desc=REPLAYGAIN_"})
        ASSERT_TRUE(HasPrefix(before, kept)) << kept;
    AudioFile* doc = wxGetApp()->OpenFile(UTF82WSTR(path), nullptr);
    ASSERT_TRUE(doc);
    doc->SetModified(true);
    ASSERT_TRUE(wxGetApp()->SaveFile(doc, nullptr));
    wxGetApp()->CloseFile(doc);
    const std::vector<std::string> after = testsupport::TagLines(path);
    for (const std::string& line : before)
        if (line.compare(0, 8, "VERSION ") != 0)
        {
            EXPECT_TRUE(Has(after, line)) << line;
        }
}
// An AAC document saved whole keeps its iTunes values; a part of it leaves them out.
TEST_F(TagTextTest, AWholeAacSaveKeepsTheFilesOwnValues)
{
    const std::string path = m_Dir.File("whole.m4a");
    ASSERT_TRUE(WriteAll(path, ReadAll(FixturePath("tagged.m4a"))));
    ASSERT_EQ(testsupport::RunCommand(
                  "py=$(sed -n '1s/^#!//p' \"$(command -v mid3v2)\"); ${py:-python3} -c "
                  "'import sys; from mutagen.mp4 import MP4, MP4FreeForm\n"
                  "t = MP4(sys.argv[1]); t[\"----:com.apple.iTunes:iTunNORM\"] = [MP4FreeForm(b\" 0000\")]; "
                  "t.save()' " +
                  testsupport::ShellQuote(path)),
              0);
    const std::string norm = "----:com.apple.iTunes:iTunNORM  0000";
    ASSERT_TRUE(Has(testsupport::TagLines(path), norm));
    EXPECT_FALSE(Has(testsupport::TagLines(Part(path, "part.m4a")), norm));

    AudioFile* doc = wxGetApp()->OpenFile(UTF82WSTR(path), nullptr);
    ASSERT_TRUE(doc);
    doc->SetModified(true);
    ASSERT_TRUE(wxGetApp()->SaveFile(doc, nullptr));
    wxGetApp()->CloseFile(doc);
    EXPECT_TRUE(Has(testsupport::TagLines(path), norm));
}
}  // namespace
