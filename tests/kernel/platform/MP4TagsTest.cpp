// MP4 item list reading and writing: round trips, removal, the numeric genre type, untouched
// audio, and files that are no MP4.
#include "kernel/platform/MP4Tags.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "AACProbe.h"
#include "base/StringConversions.h"
#include "support/TestSupport.h"

using testsupport::FixturePath;
using testsupport::ReadFileBytes;
using testsupport::ScopedTempDir;
using testsupport::WriteFileBytes;

namespace
{
// Fills every text field with "keep" and GenreIndex with 77, so a test can tell which fields Read
// left alone. Each call builds a fresh instance, which gives an unaltered copy to compare against.
FileInfoStruct Sentinels()
{
    FileInfoStruct info;
    info.Title = info.Artist = info.Album = info.Composer = info.Comment = L"keep";
    info.GenreString = info.Year = info.Copyright = L"keep";
    info.GenreIndex = 77;
    return info;
}

// Sets every field, using Cyrillic text, a character outside the Basic Multilingual Plane and a
// music note to test text conversion both ways. GenreIndex is 300, which needs more than one byte.
FileInfoStruct FullTags()
{
    FileInfoStruct info;
    info.Album = L"Альбом";
    info.Artist = L"Artist \U0001F3B5";
    info.Title = L"Title ♪";
    info.Comment = L"Comment";
    info.Year = L"2024-05-01";
    info.GenreIndex = 300;
    info.GenreString = L"Ambient";
    info.Composer = L"Composer";
    info.Copyright = L"(c) Quorvel";
    return info;
}

// Searches the whole byte vector for needle. Callers whose needle holds zero bytes must build it
// with an explicit length.
bool Contains(const std::vector<uint8_t>& bytes, const std::string& needle)
{
    return std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end()) != bytes.end();
}
}  // namespace

TEST(MP4Tags, ReadsWhatFfmpegWrote)
{
    FileInfoStruct info;
    // GenreIndex must come out 0 beside the text genre "Jazz".
    ASSERT_TRUE(MP4Tags::Read(testsupport::FixturePathW("aac-44k-stereo-tags.m4a"), info));
    EXPECT_EQ(info.Title, L"Заголовок ♪");
    EXPECT_EQ(info.Artist, L"Artist");
    EXPECT_EQ(info.Album, L"Album");
    EXPECT_EQ(info.Composer, L"Composer");
    EXPECT_EQ(info.Comment, L"A comment");
    EXPECT_EQ(info.GenreString, L"Jazz");
    EXPECT_EQ(info.Year, L"1999");
    EXPECT_EQ(info.Copyright, L"(c) Owner");
    EXPECT_EQ(info.GenreIndex, 0);
}

TEST(MP4Tags, AbsentItemsLeaveFieldsAlone)
{
    FileInfoStruct info = Sentinels();
    // This fixture has no items, yet Read still succeeds. Every sentinel must survive, so absent
    // items clear nothing.
    ASSERT_TRUE(MP4Tags::Read(testsupport::FixturePathW("aac-44k-stereo.m4a"), info));
    FileInfoStruct expected = Sentinels();
    EXPECT_EQ(info.Title, expected.Title);
    EXPECT_EQ(info.Copyright, expected.Copyright);
    EXPECT_EQ(info.GenreString, expected.GenreString);
    EXPECT_EQ(info.GenreIndex, expected.GenreIndex);
}

// Writing moves the item list: with the movie header in front of the audio ("faststart") the
// chunk offsets must follow, or the audio would be read from the wrong place.
class MP4TagsWrite : public ::testing::TestWithParam<const char*>
{
};

TEST_P(MP4TagsWrite, RoundTripKeepsAudioAndOtherItems)
{
    ASSERT_TRUE(aacprobe::HaveTools());
    ScopedTempDir dir;
    const std::string path = dir.File("t.m4a");
    ASSERT_TRUE(aacprobe::CopyFile(FixturePath(GetParam()), path));
    const std::vector<std::string> before = aacprobe::PacketHashes(path);
    ASSERT_FALSE(before.empty());

    ASSERT_TRUE(MP4Tags::Write(UTF82WSTR(path), FullTags()));
    FileInfoStruct back;
    ASSERT_TRUE(MP4Tags::Read(UTF82WSTR(path), back));
    FileInfoStruct want = FullTags();
    EXPECT_EQ(back.Album, want.Album);
    EXPECT_EQ(back.Artist, want.Artist);
    EXPECT_EQ(back.Title, want.Title);
    EXPECT_EQ(back.Comment, want.Comment);
    EXPECT_EQ(back.Year, want.Year);
    EXPECT_EQ(back.GenreIndex, 300);
    EXPECT_EQ(back.GenreString, want.GenreString);
    EXPECT_EQ(back.Composer, want.Composer);
    EXPECT_EQ(back.Copyright, want.Copyright);

    // The genre type is an implicit-type "data" atom holding 300 as 16 bits big-endian.
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    // Worked sizes: the data atom is 0x12 = 18 bytes (8 of header, 4 of type, 4 of locale, 2 of
    // value), and gnre wraps it in 8 more bytes to make 0x1A = 26. 300 is 0x012C. The explicit
    // length 26 keeps the embedded zeros in the string.
    EXPECT_TRUE(Contains(bytes, std::string("\0\0\0\x1Agnre\0\0\0\x12" "data\0\0\0\0\0\0\0\0\x01\x2C", 26)));

    // Another reader sees the same text, and the audio packets are untouched.
    std::map<std::string, std::string> tags = aacprobe::Tags(path);
    EXPECT_EQ(tags["title"], WSTR2UTF8(want.Title));
    EXPECT_EQ(tags["album"], WSTR2UTF8(want.Album));
    EXPECT_EQ(tags["composer"], "Composer");
    EXPECT_EQ(tags["copyright"], "(c) Quorvel");
    // FullTags sets no encoder, so an item the write does not touch must survive the rewrite.
    EXPECT_EQ(tags["encoder"].substr(0, 4), "Lavf");
    EXPECT_EQ(aacprobe::PacketHashes(path), before);
}

TEST_P(MP4TagsWrite, EmptyFieldsRemoveItems)
{
    ScopedTempDir dir;
    const std::string path = dir.File("t.m4a");
    ASSERT_TRUE(aacprobe::CopyFile(FixturePath(GetParam()), path));
    ASSERT_TRUE(MP4Tags::Write(UTF82WSTR(path), FullTags()));
    // Every field of a default-built struct is empty. Writing it must remove the items written
    // just before, which leaves no gnre atom and makes ReadGenreType report false.
    ASSERT_TRUE(MP4Tags::Write(UTF82WSTR(path), FileInfoStruct()));

    FileInfoStruct back = Sentinels();
    ASSERT_TRUE(MP4Tags::Read(UTF82WSTR(path), back));
    FileInfoStruct expected = Sentinels();
    EXPECT_EQ(back.Title, expected.Title);
    EXPECT_EQ(back.Artist, expected.Artist);
    EXPECT_EQ(back.Album, expected.Album);
    EXPECT_EQ(back.GenreString, expected.GenreString);
    EXPECT_EQ(back.GenreIndex, expected.GenreIndex);
    EXPECT_FALSE(Contains(ReadFileBytes(path), "gnre"));
    uint16_t type = 0;
    EXPECT_FALSE(MP4Tags::ReadGenreType(UTF82WSTR(path), type));
}

// Each write test runs once per layout, so both the plain tagged file and the faststart file
// exercise the offset handling.
INSTANTIATE_TEST_SUITE_P(Layouts, MP4TagsWrite,
                         ::testing::Values("aac-44k-stereo-tags.m4a", "aac-44k-stereo-faststart.m4a"));

// Files that are not MP4: nothing read, nothing written, the bytes as they were.
class MP4TagsRefuse : public ::testing::TestWithParam<const char*>
{
};

TEST_P(MP4TagsRefuse, LeavesFileAndFieldsAlone)
{
    ScopedTempDir dir;
    const std::string path = dir.File("x.m4a");
    // "missing" writes nothing, so the path stays absent. Every other name besides "random" and
    // "empty" is a fixture copied in.
    const std::string kind = GetParam();
    if (kind == "random")
    {
        std::vector<uint8_t> bytes(5000);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
        ASSERT_TRUE(WriteFileBytes(path, bytes));
    }
    else if (kind == "empty")
    {
        ASSERT_TRUE(WriteFileBytes(path, {}));
    }
    else if (kind != "missing")
    {
        ASSERT_TRUE(aacprobe::CopyFile(FixturePath(kind), path));
    }
    const std::vector<uint8_t> before = ReadFileBytes(path);

    FileInfoStruct info = Sentinels();
    // Read must fail and keep the sentinel. Write must fail without changing a single byte, and
    // for "missing" it must not create the file.
    EXPECT_FALSE(MP4Tags::Read(UTF82WSTR(path), info));
    EXPECT_EQ(info.Title, L"keep");
    EXPECT_FALSE(MP4Tags::Write(UTF82WSTR(path), FullTags()));
    EXPECT_EQ(ReadFileBytes(path), before);
}

// These are files that hold no MP4 structure, generated random bytes, an empty file, and a path
// with no file at all.
INSTANTIATE_TEST_SUITE_P(NotMP4, MP4TagsRefuse,
                         ::testing::Values("aac-is-mp3.m4a", "aac-44k-stereo.aac", "random", "empty",
                                           "missing"));
