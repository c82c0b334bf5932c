// The MP3 controller's ID3 tags: reading ID3v2 over ID3v1 in every text encoding, and
// writing both tags into its own file, judged by id3v2 and mid3v2.
#include "kernel/mp3/Mp3Controller.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

#include "base/StringConversions.h"
#include "support/Mp3Bytes.h"
#include "kernel/mp3/Mp3Judge.h"
#include "support/TestSupport.h"

using testsupport::FixturePath;

namespace
{
// One row of the parameterised read test: a fixture name, a pointer to the FileInfoStruct field to
// check, and the text that field must hold after a full open.
struct ReadCase
{
    const char* File;
    // A pointer to member, so one test body can check any wide-string field through `->*`.
    std::wstring FileInfoStruct::*Field;
    const wchar_t* Expected;
};

class ReadTags : public ::testing::TestWithParam<ReadCase>
{
};

// Each case opens its fixture afresh in a new controller, so no tag state carries over from an
// earlier case.
TEST_P(ReadTags, FieldHoldsTheTagText)
{
    const ReadCase& c = GetParam();
    Mp3Controller ctrl;
    // The second argument true asks for the full open that reads tags; AScanOnlyOpenReadsNoTag
    // below shows that false reads none.
    ASSERT_TRUE(ctrl.OpenFile(testsupport::FixturePathW(c.File), true, nullptr));
    EXPECT_EQ(ctrl.GetFileInfo()->*c.Field, c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ReadTags,
    ::testing::Values(
        ReadCase{"mp3-tags-mixed.mp3", &FileInfoStruct::Title, L"V2 Title"},  // ID3v2 wins
        ReadCase{"mp3-tags-mixed.mp3", &FileInfoStruct::Artist, L"Tag Artist"},
        ReadCase{"mp3-tags-mixed.mp3", &FileInfoStruct::Comment, L"V1 Comment"},  // ID3v1 fills
        ReadCase{"mp3-tags-v1v2.mp3", &FileInfoStruct::Album, L"Tag Album"},
        ReadCase{"mp3-tags-v1v2.mp3", &FileInfoStruct::Year, L"2004"},
        ReadCase{"mp3-tags-v1v2.mp3", &FileInfoStruct::Track, L"7"},
        ReadCase{"mp3-tags-v1only.mp3", &FileInfoStruct::Title, L"V1 Only"},
        ReadCase{"mp3-tags-v1only.mp3", &FileInfoStruct::Comment, L"V1 Comment"},
        // Latin-1 bytes C0 C1 C2 are Windows-1251 text.
        ReadCase{"mp3-tags-cp1251.mp3", &FileInfoStruct::Title, L"\u0410\u0411\u0412"},
        ReadCase{"mp3-cbr128-44k-stereo.mp3", &FileInfoStruct::Title, L""},
        // ID3v2.4 as ffmpeg and mutagen write it (UTF-8), a large picture in front.
        ReadCase{"mp3-ffmpeg-v24-tags.mp3", &FileInfoStruct::Title, L"Ffmpeg \u0422\u0438\u0442\u0443\u043b"},
        ReadCase{"mp3-ffmpeg-v24-tags.mp3", &FileInfoStruct::Album, L"Ffmpeg Album"},
        ReadCase{"mp3-ffmpeg-v24-tags.mp3", &FileInfoStruct::Year, L"2021"},
        ReadCase{"mp3-ffmpeg-v24-tags.mp3", &FileInfoStruct::Track, L"3"},
        ReadCase{"mp3-mutagen-v24-apic.mp3", &FileInfoStruct::Title, L"Mutagen \u266a"},
        ReadCase{"mp3-mutagen-v24-apic.mp3", &FileInfoStruct::Artist, L"Mutagen Artist"},
        ReadCase{"mp3-tags-utf8.mp3", &FileInfoStruct::Title, L"\u041f\u0440\u0438\u0432\u0435\u0442 \u00dcn\u00ef"}));

// An open for the frame table and length only reads no tag, and a controller so opened writes
// none back; a full open of the same controller reads them.
TEST(Mp3ControllerTags, AScanOnlyOpenReadsNoTag)
{
    // The fixture is copied into a temporary directory so that a save, if one happened, could not
    // alter the shared fixture, and the bytes can be compared with the original afterwards.
    testsupport::ScopedTempDir dir;
    const std::string path = dir.File("tagged.mp3");
    const std::vector<uint8_t> original = testsupport::ReadFileBytes(FixturePath("mp3-tags-v1v2.mp3"));
    ASSERT_TRUE(testsupport::WriteFileBytes(path, original));
    Mp3Controller ctrl;
    // Scan-only open: the length is known, but the album and year that the file's tags hold stay
    // empty.
    ASSERT_TRUE(ctrl.OpenFile(UTF82WSTR(path), false, nullptr));
    EXPECT_GT(ctrl.GetFileInfo()->Length, 0u);
    EXPECT_EQ(ctrl.GetFileInfo()->Album, L"");
    EXPECT_EQ(ctrl.GetFileInfo()->Year, L"");
    // Save on a scan-only controller must fail and leave every byte of the file as it was.
    EXPECT_FALSE(ctrl.Save());
    EXPECT_EQ(testsupport::ReadFileBytes(path), original);
    // Reopening the same controller with true must now fill the fields, so the scan-only state
    // does not stick to the object.
    ASSERT_TRUE(ctrl.OpenFile(UTF82WSTR(path), true, nullptr));
    EXPECT_EQ(ctrl.GetFileInfo()->Album, L"Tag Album");
    EXPECT_EQ(ctrl.GetFileInfo()->Year, L"2004");
}

// An ID3v2 tag of text frames in front of a few audio frames.
struct TextFrame
{
    // Four-character frame ID, written as is with no terminator.
    std::string Id;
    std::vector<uint8_t> Data;  // encoding byte and text
};

// Builds an ID3v2 tag from the given frames and appends ten default audio frames. Each frame is
// its ID, a 4-byte size of Data, two zero flag bytes, and then Data. For major 4 the frame size is
// synchsafe (7 bits per byte); otherwise it is plain big-endian. For example, 200 bytes become 00
// 00 00 C8 in v2.3 but 00 00 01 48 in v2.4 (1*128 + 72).
std::vector<uint8_t> TaggedFile(const std::vector<TextFrame>& frames, uint8_t major = 3)
{
    std::vector<uint8_t> body;
    for (const TextFrame& f : frames)
    {
        body.insert(body.end(), f.Id.begin(), f.Id.end());
        const uint32_t n = static_cast<uint32_t>(f.Data.size());
        if (major == 4)
            body.insert(body.end(), {uint8_t((n >> 21) & 0x7F), uint8_t((n >> 14) & 0x7F), uint8_t((n >> 7) & 0x7F), uint8_t(n & 0x7F)});
        else
            body.insert(body.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
        // The two frame flag bytes, always zero here.
        body.insert(body.end(), {0, 0});
        body.insert(body.end(), f.Data.begin(), f.Data.end());
    }
    const uint32_t n = static_cast<uint32_t>(body.size());
    // Tag header: "ID3", the major version, revision 0, flags 0, and the synchsafe size of the
    // body alone, without these 10 header bytes; 28 bits of size are available.
    std::vector<uint8_t> file = {'I', 'D', '3', major, 0, 0, uint8_t((n >> 21) & 0x7F), uint8_t((n >> 14) & 0x7F), uint8_t((n >> 7) & 0x7F), uint8_t(n & 0x7F)};
    file.insert(file.end(), body.begin(), body.end());
    // Audio frames after the tag give the controller something to open as an MP3.
    mp3bytes::Stream audio;
    for (int i = 0; i < 10; ++i)
        audio.Add(mp3bytes::Frame());
    file.insert(file.end(), audio.Bytes().begin(), audio.Bytes().end());
    return file;
}

// One encoding case. Name becomes the test's name, and the first byte of Data is the ID3v2 text
// encoding byte. The frame and field default to TIT2 and Title unless a case sets COMM, TCOM or
// TDRC with the matching field.
struct EncodedTitle
{
    const char* Name;
    uint8_t Major;
    std::vector<uint8_t> Data;
    std::wstring Expected;
    const char* Frame = "TIT2";
    std::wstring FileInfoStruct::*Field = &FileInfoStruct::Title;
};

class ReadEncodings : public ::testing::TestWithParam<EncodedTitle>
{
};

// Writes a one-frame tag of the case's version to a temporary file, fully opens it, and compares
// the decoded field with the expected wide text.
TEST_P(ReadEncodings, TextDecodesByItsEncodingByte)
{
    const EncodedTitle& c = GetParam();
    testsupport::ScopedTempDir dir;
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.File("t.mp3"), TaggedFile({{c.Frame, c.Data}}, c.Major)));
    Mp3Controller ctrl;
    ASSERT_TRUE(ctrl.OpenFile(dir.FileW("t.mp3"), true, nullptr));
    EXPECT_EQ(ctrl.GetFileInfo()->*c.Field, c.Expected);
}

// Appends unit to head the given number of times; head is taken by value and returned. For
// example, Repeat({0}, {'x'}, 2000) gives 2001 bytes: encoding byte 0 followed by 2000 'x'.
std::vector<uint8_t> Repeat(std::vector<uint8_t> head, const std::vector<uint8_t>& unit, size_t times)
{
    for (size_t i = 0; i < times; ++i)
        head.insert(head.end(), unit.begin(), unit.end());
    return head;
}

// The last argument names each test after EncodedTitle::Name, so every Name must be unique and
// made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Frames, ReadEncodings,
    ::testing::Values(
        EncodedTitle{"Utf16LittleEndianBom", 3, {1, 0xFF, 0xFE, 0x16, 0x04, 'a', 0}, L"\u0416a"},
        EncodedTitle{"Utf16BigEndianBom", 3, {1, 0xFE, 0xFF, 0x04, 0x16, 0, 'a'}, L"\u0416a"},
        EncodedTitle{"Utf16BigEndianNoBom", 3, {2, 0x04, 0x16, 0, 'a'}, L"\u0416a"},
        // 8-bit text: a lone high byte is Windows-1251's, one beside ASCII letters Western.
        EncodedTitle{"Latin1LoneHighByteIsWindows1251", 3, {0, 0xC0}, L"\u0410"},
        EncodedTitle{"Latin1BesideAsciiIsWestern", 3, {0, 0xC0, 'z'}, L"\u00C0z"},
        EncodedTitle{"Utf8IsNotWindows1251", 3, {3, 0xD0, 0x96, 'a'}, L"\u0416a"},
        EncodedTitle{"Utf8Comment", 3, {3, 'e', 'n', 'g', 'd', 0, 0xD0, 0x96, 'a'}, L"\u0416a", "COMM", &FileInfoStruct::Comment},
        EncodedTitle{"Utf16BigEndianComment", 3, {2, 'e', 'n', 'g', 0, 'd', 0, 0, 0x04, 0x16, 0, 'a'}, L"\u0416a", "COMM", &FileInfoStruct::Comment},
        EncodedTitle{"Utf16Comment", 3, {1, 'e', 'n', 'g', 0xFF, 0xFE, 'd', 0, 0, 0, 0xFF, 0xFE, 0x16, 0x04, 'a', 0}, L"\u0416a", "COMM", &FileInfoStruct::Comment},
        // ID3v2.4 (synchsafe frame sizes): all four encodings, 8-bit text as in v2.3.
        EncodedTitle{"V24Latin1IsWindows1251", 4, {0, 0xC0, 0xC1}, L"\u0410\u0411"},
        EncodedTitle{"V24Latin1IsWestern", 4, {0, 'B', 'j', 0xF6, 'r', 'k'}, L"Bj\u00F6rk"},
        // Several values (v2.4's terminators) joined by "/".
        EncodedTitle{"V24SeveralValues", 4, {3, 'C', '1', 0, 'C', '2'}, L"C1/C2", "TCOM", &FileInfoStruct::Composer},
        EncodedTitle{"V24Utf16Bom", 4, {1, 0xFF, 0xFE, 0x16, 0x04, 'a', 0}, L"\u0416a"},
        EncodedTitle{"V24Utf16BigEndian", 4, {2, 0x04, 0x16, 0, 'a'}, L"\u0416a"},
        EncodedTitle{"V24Utf8", 4, {3, 0xD0, 0x96, 'a'}, L"\u0416a"},
        EncodedTitle{"V24Utf8Comment", 4, {3, 'e', 'n', 'g', 'd', 0, 0xD0, 0x96, 'a'}, L"\u0416a", "COMM", &FileInfoStruct::Comment},
        EncodedTitle{"V24RecordingTimeIsTheYear", 4, {3, '1', '9', '9', '9', '-', '0', '5'}, L"1999", "TDRC", &FileInfoStruct::Year},
        // Limits: 1023 bytes of 8-bit text, 1024 UTF-16 units.
        EncodedTitle{"EightBitTextStopsAt1023Bytes", 3, Repeat({0}, {'x'}, 2000), std::wstring(1023, L'x')},
        EncodedTitle{"Utf16TextStopsAt1024Units", 3, Repeat({1, 0xFF, 0xFE}, {'y', 0}, 2000), std::wstring(1024, L'y')}),
    [](const ::testing::TestParamInfo<EncodedTitle>& i) { return std::string(i.param.Name); });

// ---- writing ----

std::string Output(const std::string& command)
{
    // Runs a shell command and returns the output it captured; the exit status is not looked at. A
    // missing tool therefore shows up as failed text searches, with the output printed beside
    // them.
    std::string out;
    testsupport::RunCommand(command, &out, false);
    return out;
}

// Returns 0 when stat fails. The tests compare inodes to tell a rewrite in place (same inode) from
// a new file moved into the path (different inode).
ino_t Inode(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Full size of a leading ID3v2 tag, header included, taken from the four synchsafe size bytes; 0
// when the file has no "ID3" header. For example, size bytes 00 00 02 01 give 2*128 + 1 = 257, so
// the function returns 267.
size_t Id3v2Size(const std::vector<uint8_t>& b)
{
    if (b.size() < 10 || b[0] != 'I' || b[1] != 'D' || b[2] != '3')
        return 0;
    return 10 + ((b[6] & 0x7Fu) << 21 | (b[7] & 0x7Fu) << 14 | (b[8] & 0x7Fu) << 7 | (b[9] & 0x7Fu));
}

// Each test starts from a temporary copy of an untagged CBR fixture (its title reads back empty in
// ReadTags), opened fully so that SaveTags can rewrite it.
class SaveTags : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_sPath = m_Dir.File("song.mp3");
        m_Source = testsupport::ReadFileBytes(FixturePath("mp3-cbr128-44k-stereo.mp3"));
        ASSERT_TRUE(testsupport::WriteFileBytes(m_sPath, m_Source));
        ASSERT_TRUE(m_Ctrl.OpenFile(UTF82WSTR(m_sPath), true, nullptr));
    }
    // The audio between the tags is the source's, byte for byte.
    void ExpectAudioUntouched()
    {
        // The source bytes must reappear immediately after the new ID3v2 tag. The check uses >=
        // rather than == because an ID3v1 tag may follow at the end.
        const std::vector<uint8_t> now = testsupport::ReadFileBytes(m_sPath);
        const size_t head = Id3v2Size(now);
        ASSERT_GE(now.size(), head + m_Source.size());
        EXPECT_TRUE(std::equal(m_Source.begin(), m_Source.end(), now.begin() + static_cast<long>(head)));
    }
    testsupport::ScopedTempDir m_Dir;
    std::string m_sPath;
    std::vector<uint8_t> m_Source;
    Mp3Controller m_Ctrl;
};

// The written tags are judged by outside tools. mid3v2 lists the ID3v2 frames, including the
// non-ASCII title and the URL, and the "id3v2 -l" output is searched for the ID3v1 fields.
TEST_F(SaveTags, WritesBothTagsThatOutsideToolsReadBack)
{
    FileInfoStruct tags;
    tags.Title = L"Заголовок Ω";
    tags.Artist = L"Artist";
    tags.Album = L"Album";
    tags.Comment = L"Comment";
    tags.Year = L"1999";
    tags.Track = L"3";
    tags.GenreString = L"Speech";
    tags.GenreIndxString = L"101";
    tags.Composer = L"Composer";
    tags.URL = L"http://example.org/a";
    ASSERT_TRUE(m_Ctrl.SaveTags(tags));
    ExpectAudioUntouched();

    const std::string v2 = Output("mid3v2 -l " + testsupport::ShellQuote(m_sPath));
    EXPECT_NE(v2.find("TIT2=Заголовок Ω"), std::string::npos) << v2;
    EXPECT_NE(v2.find("TPE1=Artist"), std::string::npos) << v2;
    EXPECT_NE(v2.find("TCOM=Composer"), std::string::npos) << v2;
    EXPECT_NE(v2.find("http://example.org/a"), std::string::npos) << v2;
    const std::string v1 = Output("id3v2 -l " + testsupport::ShellQuote(m_sPath));
    EXPECT_NE(v1.find("Artist: Artist"), std::string::npos) << v1;
    EXPECT_NE(v1.find("Year: 1999"), std::string::npos) << v1;
    EXPECT_NE(v1.find("Comment: Comment"), std::string::npos) << v1;
    // An empty string means mp3val reported no problem with the frame stream after the rewrite.
    EXPECT_EQ(mp3judge::Mp3valProblems(m_sPath), "");

    // The controller reopened the file: its description has the new tags and frames.
    const FileInfoStruct& fi = *m_Ctrl.GetFileInfo();
    EXPECT_TRUE(fi.IsOpen);
    EXPECT_EQ(fi.Title, tags.Title);
    EXPECT_EQ(fi.Composer, L"Composer");
    EXPECT_EQ(fi.URL, tags.URL);
    // BeginData moves with the rewritten tag: it equals the new ID3v2 size plus the same fixed 417
    // bytes.
    EXPECT_EQ(fi.BeginData, Id3v2Size(testsupport::ReadFileBytes(m_sPath)) + 417);
}

// A second save whose tag keeps the same size must reuse the file (same inode). A save that grows
// the tag goes through a new file (new inode), and the audio stays intact in both cases.
TEST_F(SaveTags, SameSizeTagIsWrittenInPlaceOtherwiseThroughACopy)
{
    FileInfoStruct tags;
    tags.Title = L"First";
    ASSERT_TRUE(m_Ctrl.SaveTags(tags));
    const size_t firstSize = Id3v2Size(testsupport::ReadFileBytes(m_sPath));
    ASSERT_GT(firstSize, 0u);
    const ino_t inode = Inode(m_sPath);

    tags.Title = L"Second";  // fits the padding: same tag size
    ASSERT_TRUE(m_Ctrl.SaveTags(tags));
    EXPECT_EQ(Id3v2Size(testsupport::ReadFileBytes(m_sPath)), firstSize);
    EXPECT_EQ(Inode(m_sPath), inode);
    ExpectAudioUntouched();

    tags.Comment = std::wstring(6000, L'c');  // grows the tag: a new file takes the place
    ASSERT_TRUE(m_Ctrl.SaveTags(tags));
    // 6000 comment characters take at least 6000 bytes, so the grown tag must exceed the first
    // size by more than that.
    EXPECT_GT(Id3v2Size(testsupport::ReadFileBytes(m_sPath)), firstSize + 6000);
    EXPECT_NE(Inode(m_sPath), inode);
    ExpectAudioUntouched();
    Mp3Controller fresh;
    ASSERT_TRUE(fresh.OpenFile(UTF82WSTR(m_sPath), true, nullptr));
    EXPECT_EQ(fresh.GetFileInfo()->Comment, std::wstring(1024, L'c'));  // within the limit
    EXPECT_EQ(fresh.GetFileInfo()->Title, L"Second");
}

// Clearing a field and saving again must drop TIT2 from the ID3v2 tag and the old title from the
// ID3v1 tag, while untouched fields such as the artist survive.
TEST_F(SaveTags, EmptyTitleRemovesTheFrameFromBothTags)
{
    FileInfoStruct tags;
    tags.Title = L"Going";
    tags.Artist = L"Stays";
    ASSERT_TRUE(m_Ctrl.SaveTags(tags));
    tags.Title.clear();
    ASSERT_TRUE(m_Ctrl.SaveTags(tags));
    const std::string v2 = Output("mid3v2 -l " + testsupport::ShellQuote(m_sPath));
    EXPECT_EQ(v2.find("TIT2"), std::string::npos) << v2;
    EXPECT_NE(v2.find("TPE1=Stays"), std::string::npos) << v2;
    const std::string v1 = Output("id3v2 -l " + testsupport::ShellQuote(m_sPath));
    EXPECT_EQ(v1.find("Going"), std::string::npos) << v1;
    Mp3Controller fresh;
    ASSERT_TRUE(fresh.OpenFile(UTF82WSTR(m_sPath), true, nullptr));
    EXPECT_TRUE(fresh.GetFileInfo()->Title.empty());
    EXPECT_EQ(fresh.GetFileInfo()->Artist, L"Stays");
}

// Save without arguments writes whatever SetTags stored, including fields such as Publisher, and
// clears the modified flag after it succeeds.
TEST_F(SaveTags, SaveWritesTheDescriptionsOwnTags)
{
    FileInfoStruct tags;
    tags.Title = L"Via Save";
    tags.Publisher = L"Pub";
    m_Ctrl.SetTags(tags);
    m_Ctrl.SetModified(true);
    ASSERT_TRUE(m_Ctrl.Save());
    EXPECT_FALSE(m_Ctrl.IsModified());
    Mp3Controller again;
    ASSERT_TRUE(again.OpenFile(UTF82WSTR(m_sPath), true, nullptr));
    EXPECT_EQ(again.GetFileInfo()->Title, L"Via Save");
    EXPECT_EQ(again.GetFileInfo()->Publisher, L"Pub");
}

// Makes a file unwritable even for root (immutable), or read-only for others.
class ReadOnlyFile
{
public:
    // Root ignores permission bits, so for an effective UID of 0 the immutable attribute is set
    // with chattr; anyone else gets mode 0444. Ok reports whether that step succeeded.
    explicit ReadOnlyFile(const std::string& path) : m_sPath(path)
    {
        if (::geteuid() == 0)
            m_bImmutable = testsupport::RunCommand("chattr +i " + testsupport::ShellQuote(path)) == 0;
        else
            m_bImmutable = ::chmod(path.c_str(), 0444) == 0;
    }
    // Undoes the constructor's change by the same route; the result is not checked.
    ~ReadOnlyFile()
    {
        if (::geteuid() == 0)
            testsupport::RunCommand("chattr -i " + testsupport::ShellQuote(m_sPath));
        else
            ::chmod(m_sPath.c_str(), 0644);
    }
    bool Ok() const { return m_bImmutable; }

private:
    std::string m_sPath;
    bool m_bImmutable = false;
};

// The test is skipped when the file cannot be made unwritable, for example when chattr fails.
// Otherwise the save must fail, the bytes must match the source, and the controller must still
// hold the file open.
TEST_F(SaveTags, ReadOnlyFileGivesFalseAndStaysByteIdentical)
{
    ReadOnlyFile ro(m_sPath);
    if (!ro.Ok())
        GTEST_SKIP() << "cannot make a read-only file here";
    FileInfoStruct tags;
    tags.Title = L"Never";
    EXPECT_FALSE(m_Ctrl.SaveTags(tags));
    EXPECT_EQ(testsupport::ReadFileBytes(m_sPath), m_Source);
    EXPECT_TRUE(m_Ctrl.GetFileInfo()->IsOpen);  // reopened all the same
}
}  // namespace

// A tag save after a title change keeps every other frame of the file as mutagen reads it: a
// v2.2 picture (PIC) becomes an APIC of the same MIME type, picture type, description and
// bytes; the comment stays the user's, not the music player's "iTunNORM" in front of it.
TEST(SaveTagsKeepsFrames, OtherFramesReadBackAsBefore)
{
    // For each fixture (ID3v2.2, v2.3 and v2.4), this changes only the title and checks that every
    // other frame line reported by TagLines is still present after the save.
    struct Case
    {
        const char* Fixture;
        const wchar_t* Comment;  ///< the description's comment
    };
    // Each expected comment is the user's comment text from that fixture.
    for (const Case& c : {Case{"tagged-v22.mp3", L"Un commentaire"},
                          Case{"tagged-v23.mp3", L"Ein Kommentar äöü"},
                          Case{"tagged-v24.mp3", L"Ein Kommentar äöü"}})
    {
        const char* fixture = c.Fixture;
        SCOPED_TRACE(fixture);
        testsupport::ScopedTempDir dir;
        const std::string path = dir.File("song.mp3");
        ASSERT_TRUE(testsupport::WriteFileBytes(path, testsupport::ReadFileBytes(FixturePath(fixture))));
        std::vector<std::string> before = testsupport::TagLines(path);
        ASSERT_FALSE(before.empty());
        Mp3Controller ctrl;
        ASSERT_TRUE(ctrl.OpenFile(UTF82WSTR(path), true, nullptr));
        // The whole description is copied, so every field other than the title is written back as
        // it was read.
        FileInfoStruct tags = *ctrl.GetFileInfo();
        EXPECT_EQ(tags.Comment, c.Comment);
        tags.Title = L"Neuer Titel";
        ctrl.SetTags(tags);
        ctrl.SetModified(true);
        ASSERT_TRUE(ctrl.Save());
        EXPECT_EQ(ctrl.GetFileInfo()->Title, L"Neuer Titel");

        const std::vector<std::string> after = testsupport::TagLines(path);
        EXPECT_NE(std::find(after.begin(), after.end(), "TIT2 Neuer Titel"), after.end());
        // The saved tag is expected as version 2.3 whichever version the fixture had, which is why
        // VERSION lines are skipped below.
        EXPECT_NE(std::find(after.begin(), after.end(), "VERSION 2.3"), after.end());
        // Every line from before the save must be found unchanged after it, except the replaced
        // title, the version, and RVA2, which v2.3 cannot hold.
        for (const std::string& line : before)
        {
            // A frame v2.3 cannot hold is left out of a v2.4 tag (RVA2).
            if (line.compare(0, 5, "TIT2 ") == 0 || line.compare(0, 8, "VERSION ") == 0 ||
                line.compare(0, 5, "RVA2 ") == 0)
                continue;
            EXPECT_NE(std::find(after.begin(), after.end(), line), after.end()) << line;
        }
    }
}
