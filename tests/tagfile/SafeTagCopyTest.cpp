// Damaged ID3v2 tags: a frame that fails its checks is dropped before the ID3 library sees
// it and the rest of the tag still reads; random damage never crashes a file's reading.
#include "tagfile/SafeTagCopy.h"

#include <gtest/gtest.h>

#include <random>
#include <zlib.h>

#include <id3/field.h>

#include "base/StringConversions.h"
#include "support/TestSupport.h"
#include "tagfile/ID3_Tag.h"

namespace
{
struct RawFrame
{
    std::string Id;
    std::string Data;           ///< as stored after the frame header
    unsigned char Flags = 0;    ///< the second flag byte (compression, encryption, grouping)
    long SizeDelta = 0;         ///< added to the size field
};

std::string Latin1Text(const std::string& text) { return std::string(1, '\0') + text; }

// A v2.3 frame whose content is zlib data of the text frame's data, the declared size
// `declared` (the true size when 0).
RawFrame Compressed(const std::string& id, const std::string& text, uint32_t declared = 0)
{
    const std::string plain = Latin1Text(text);
    uLongf n = compressBound(static_cast<uLong>(plain.size()));
    std::string packed(n, '\0');
    compress(reinterpret_cast<Bytef*>(&packed[0]), &n, reinterpret_cast<const Bytef*>(plain.data()),
             static_cast<uLong>(plain.size()));
    packed.resize(n);
    const uint32_t d = declared ? declared : static_cast<uint32_t>(plain.size());
    std::string data = {char(d >> 24), char(d >> 16), char(d >> 8), char(d)};
    return RawFrame{id, data + packed, 0x80};
}

std::string Tag23(const std::vector<RawFrame>& frames, size_t padding = 16)
{
    std::string body;
    for (const RawFrame& f : frames)
    {
        body += f.Id;
        const uint32_t n = static_cast<uint32_t>(static_cast<long>(f.Data.size()) + f.SizeDelta);
        body += {char(n >> 24), char(n >> 16), char(n >> 8), char(n), '\0', char(f.Flags)};
        body += f.Data;
    }
    body.append(padding, '\0');
    const size_t n = body.size();
    std::string tag = {'I', 'D', '3', 3, 0, 0, char((n >> 21) & 0x7F), char((n >> 14) & 0x7F),
                       char((n >> 7) & 0x7F), char(n & 0x7F)};
    return tag + body;
}

std::string FrameText(tagfile::ID3_Tag& tag, ID3_FrameID id)
{
    ID3_Frame* f = tag.Find(id);
    ID3_Field* field = f ? f->GetField(ID3FN_TEXT) : nullptr;
    if (!field)
        return std::string();
    char buf[256] = {0};
    field->Get(buf, 255);
    return buf;
}

// Every text of every frame read (as the MP3 controller reads them), so that a bad parse shows.
void ReadAllFrames(tagfile::ID3_Tag& tag)
{
    ::ID3_Tag::Iterator* it = tag.CreateIterator();
    while (ID3_Frame* f = it->GetNext())
    {
        ID3_Frame::Iterator* fields = f->CreateIterator();
        while (ID3_Field* field = fields->GetNext())
        {
            if (field->GetType() == ID3FTY_TEXTSTRING)
            {
                std::vector<unicode_t> units(1025, 0);
                if (field->GetEncoding() == ID3TE_UTF16 || field->GetEncoding() == ID3TE_UTF16BE)
                    field->Get(units.data(), std::min<size_t>(1024, field->Size() / 2));
                else
                    field->Get(reinterpret_cast<char*>(units.data()), 1023);
            }
        }
        ::operator delete(static_cast<void*>(fields));  // id3lib's iterators: see ID3_Tag.cpp
    }
    ::operator delete(static_cast<void*>(it));
}

struct DamageCase
{
    const char* Name;
    RawFrame Middle;       ///< between a good TIT2 and a good TPE1
    bool ArtistRead;       ///< whether TPE1 after it still reads
    const char* Album;     ///< TALB text expected ("" for none)
};

class DamagedFrame : public ::testing::TestWithParam<DamageCase>
{
};

TEST_P(DamagedFrame, IsDroppedAndTheRestReads)
{
    const DamageCase& c = GetParam();
    const std::string tag = Tag23({RawFrame{"TIT2", Latin1Text("Title")}, c.Middle,
                                   RawFrame{"TPE1", Latin1Text("Artist")}});
    testsupport::ScopedTempDir dir;
    std::vector<uint8_t> file(tag.begin(), tag.end());
    file.resize(file.size() + 2000, 0x55);
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.File("t.mp3"), file));
    // The whole tag, and the three frames alone (whose damage is judged alike).
    for (const std::vector<ID3_FrameID>& frames :
         {std::vector<ID3_FrameID>(),
          std::vector<ID3_FrameID>{ID3FID_TITLE, ID3FID_LEADARTIST, ID3FID_ALBUM}})
    {
        SCOPED_TRACE(frames.size());
        tagfile::ID3_Tag t;
        t.Link(dir.FileW("t.mp3").c_str(), tagfile::kTagV2, frames);
        EXPECT_EQ(FrameText(t, ID3FID_TITLE), "Title");
        EXPECT_EQ(FrameText(t, ID3FID_LEADARTIST), c.ArtistRead ? "Artist" : "");
        EXPECT_EQ(FrameText(t, ID3FID_ALBUM), c.Album);
        EXPECT_EQ(t.GetPrependedBytes(), tag.size());  // the file's own tag, not the copy
        EXPECT_TRUE(t.HasTagType(tagfile::kTagV2));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, DamagedFrame,
    ::testing::Values(
        DamageCase{"CompressedIntact", Compressed("TALB", "Album"), true, "Album"},
        DamageCase{"CompressedSizeTooLarge", Compressed("TALB", "Album", 4000), true, ""},
        DamageCase{"CompressedSizeTooSmall", Compressed("TALB", "Album", 3), true, ""},
        DamageCase{"CompressedSizeHuge", Compressed("TALB", "Album", 0x7FFFFFFF), true, ""},
        DamageCase{"CompressedGarbage", RawFrame{"TALB", std::string("\0\0\0\x20garbage!", 12), 0x80}, true, ""},
        DamageCase{"CompressedTooShort", RawFrame{"TALB", std::string("\0\0", 2), 0x80}, true, ""},
        DamageCase{"Encrypted", RawFrame{"TALB", std::string("\x01", 1) + Latin1Text("Album"), 0x40}, true, ""},
        DamageCase{"BadId", RawFrame{"ta#b", Latin1Text("Album")}, true, ""},
        DamageCase{"Empty", RawFrame{"TALB", ""}, true, ""},
        // Frames the ID3 library stops at: an encoding byte v2.3 does not define, a UTF-16
        // text of one byte.
        DamageCase{"EncodingUnknown", RawFrame{"TALB", std::string("\x02\0", 2)}, true, ""},
        DamageCase{"EncodingUtf8", RawFrame{"TALB", "\x03" "Album"}, true, ""},
        DamageCase{"Utf16OneByte", RawFrame{"TALB", std::string("\x01\0", 2)}, true, ""},
        DamageCase{"SizePastTheTag", RawFrame{"TALB", Latin1Text("Album"), 0, 100000}, false, ""}),
    [](const ::testing::TestParamInfo<DamageCase>& i) { return std::string(i.param.Name); });

TEST(SafeTagCopy, UnsynchronisedTagWithExtendedHeaderReads)
{
    // Title "\xFF\xE0": unsynchronisation puts a zero after the FF.
    std::string body = std::string("\0\0\0\x06\0\0\0\0\0\0", 10);  // extended header
    body += std::string("TIT2\0\0\0\x03\0\0\0\xFF\0\xE0", 14);
    body.append(8, '\0');
    std::string tag = std::string("ID3\x03\0\xC0\0\0\0", 9) + char(body.size());
    const std::string copy = tagfile::SafeTagCopy::Make(tag + body);
    const std::string expected = std::string("ID3\x03\0\0\0\0\0\x0D", 10) +
                                 std::string("TIT2\0\0\0\x03\0\0\0\xFF\xE0", 13);
    EXPECT_EQ(copy, expected);
    EXPECT_EQ(tagfile::SafeTagCopy::Make(std::string("ID3\x03\0\0\0\0\0\x05\0\0\0\0\0", 15)), "");
    EXPECT_EQ(tagfile::SafeTagCopy::Make("not a tag at all"), "");
    EXPECT_EQ(tagfile::SafeTagCopy::TagSize(reinterpret_cast<const unsigned char*>("ID3\x04\0\x10\0\0\x01\0")),
              10u + 128u + 10u);  // a v2.4 footer counts
}

// A v2.4 tag of the frames, each given as ID and data (synchsafe sizes, no flags).
std::string Tag24(const std::vector<std::pair<std::string, std::string>>& frames)
{
    std::string body;
    for (const auto& f : frames)
    {
        const size_t n = f.second.size();
        body += f.first;
        body += {char((n >> 21) & 0x7F), char((n >> 14) & 0x7F), char((n >> 7) & 0x7F),
                 char(n & 0x7F), '\0', '\0'};
        body += f.second;
    }
    const size_t n = body.size();
    return std::string{'I', 'D', '3', 4, 0, 0, char((n >> 21) & 0x7F), char((n >> 14) & 0x7F),
                       char((n >> 7) & 0x7F), char(n & 0x7F)} + body;
}

// A v2.4 text, comment or URL frame whose encoding byte is no encoding (as the fuzzer found:
// 0x25, 0x54, 0x67) is dropped as a damaged frame; the frames around it are kept.
TEST(SafeTagCopy, V24FrameWithAnUnknownEncodingIsDropped)
{
    struct Case
    {
        const char* Id;
        std::string Data;  ///< encoding byte first
    };
    const std::string utf8Title = std::string("\x03", 1) + "Title";
    const std::string utf8Album = std::string("\x03", 1) + "Album";
    for (const Case& c : {Case{"TPE1", std::string("\x54", 1) + "Artist"},
                          Case{"COMM", std::string("\x67", 1) + "eng" + std::string("\0text", 5)},
                          Case{"WXXX", std::string("\x25", 1) + std::string("d\0http://x", 10)}})
    {
        SCOPED_TRACE(c.Id);
        const std::string copy = tagfile::SafeTagCopy::Make(
            Tag24({{"TIT2", utf8Title}, {c.Id, c.Data}, {"TALB", utf8Album}}));
        EXPECT_EQ(copy.find(c.Id), std::string::npos);
        EXPECT_NE(copy.find("TIT2"), std::string::npos);
        EXPECT_NE(copy.find("TALB"), std::string::npos);
    }
}

// Random byte changes inside the ID3v2 tags of generated files (v2.3 by the id3v2 tool,
// v2.4 by ffmpeg and mutagen) never crash reading them.
TEST(SafeTagCopy, RandomDamageNeverCrashesReading)
{
    const char* sources[] = {"mp3-tags-v1v2.mp3", "mp3-ffmpeg-v24-tags.mp3", "mp3-tags-utf8.mp3"};
    testsupport::ScopedTempDir dir;
    for (int seed = 0; seed < 300; ++seed)
    {
        SCOPED_TRACE(seed);
        std::vector<uint8_t> bytes = testsupport::ReadFileBytes(testsupport::FixturePath(sources[seed % 3]));
        const size_t tagSize = tagfile::SafeTagCopy::TagSize(bytes.data());
        ASSERT_GT(tagSize, 20u);
        std::mt19937 random(static_cast<unsigned>(seed));
        const int changes = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < changes; ++i)
        {
            // Now and then a frame's flag byte gets the compression bit, the rest anywhere.
            const size_t at = 10 + random() % (tagSize - 10);
            bytes[at] = (random() % 4 == 0) ? static_cast<uint8_t>(bytes[at] | 0x80)
                                            : static_cast<uint8_t>(random());
        }
        ASSERT_TRUE(testsupport::WriteFileBytes(dir.File("t.mp3"), bytes));
        tagfile::ID3_Tag tag;
        tag.Link(dir.FileW("t.mp3").c_str(), tagfile::kTagAll);
        ReadAllFrames(tag);
        EXPECT_GE(tag.GetPrependedBytes(), tagSize);
    }
}
}  // namespace

namespace
{
// The IDs and data of a copy's frames, "ID=data" one after the other.
std::string FramesOf(const std::string& copy)
{
    std::string out;
    for (size_t pos = 10; pos + 10 <= copy.size();)
    {
        const size_t n = (size_t(uint8_t(copy[pos + 4])) << 24) | (size_t(uint8_t(copy[pos + 5])) << 16) |
                         (size_t(uint8_t(copy[pos + 6])) << 8) | size_t(uint8_t(copy[pos + 7]));
        out += copy.substr(pos, 4) + "=" + copy.substr(pos + 10, n) + ";";
        pos += 10 + n;
    }
    return out;
}

// Tags stacked at a file's start are merged, the earlier tag's frame standing for a later one
// of the same kind; a header behind them that is no whole tag ends them.
TEST(SafeTagCopyStacked, MergesTheTagsAtTheStart)
{
    const std::string comm = std::string(1, '\0') + "eng";
    const std::string first = Tag23({{"TIT2", Latin1Text("one")}, {"COMM", comm + "a" + std::string(1, '\0') + "x"},
                                     {"PRIV", "p1"}},
                                    0);
    const std::string second = Tag23({{"TIT2", Latin1Text("two")}, {"COMM", comm + "b" + std::string(1, '\0') + "y"},
                                      {"COMM", comm + "a" + std::string(1, '\0') + "z"}, {"PRIV", "p1"},
                                      {"PRIV", "p2"}, {"TALB", Latin1Text("al")}},
                                     4);
    const std::string merged = "TIT2=" + Latin1Text("one") + ";COMM=" + comm + "a" + std::string(1, '\0') +
                               "x;PRIV=p1;COMM=" + comm + "b" + std::string(1, '\0') + "y;PRIV=p2;TALB=" +
                               Latin1Text("al") + ";";
    const std::string audio = "\xFF\xFB\x90\x64" + std::string(400, '\0');
    struct Case
    {
        const char* Name;
        std::string File;
        std::string Frames;
        size_t End;
    };
    const Case cases[] = {
        {"two tags", first + second + audio, merged, first.size() + second.size()},
        {"a header past the file's end", first + second.substr(0, 20), FramesOf(first), first.size()},
        {"a header cut short", first + "ID3\x03", FramesOf(first), first.size()},
        {"one tag", first + audio, FramesOf(first), first.size()},
        {"no tag", audio, "", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        size_t end = 99;
        const std::string copy = tagfile::SafeTagCopy::MakeStacked(
            c.File.size(),
            [&c](size_t at, size_t n, std::string& out) {
                if (at < c.File.size())
                    out.append(c.File, at, n);
                return at <= c.File.size() && n <= c.File.size() - at;
            },
            tagfile::SafeTagCopy::KeepFrame(), end);
        EXPECT_EQ(FramesOf(copy), c.Frames);
        EXPECT_EQ(end, c.End);
    }
}

std::string Nul(const std::string& text) { return text + std::string(1, '\0'); }
// An APIC frame's data: a PNG of a picture type, its description as given (with its
// terminator) in the encoding given.
std::string Picture(int type, const std::string& description, const std::string& image, char encoding = '\0')
{
    return std::string(1, encoding) + Nul("image/png") + std::string(1, char(type)) + description + image;
}
std::string Rating(const std::string& email, int rating)
{
    return Nul(email) + std::string(1, char(rating)) + std::string("\0\0\0\x05", 4);
}
std::string Object(const std::string& description, const std::string& data)
{
    return std::string(1, '\0') + Nul("application/octet-stream") + Nul("f.bin") + Nul(description) + data;
}

// A frame of a later stacked tag is left out when an earlier tag holds a frame of its key:
// one picture of a type and description, one identifier per owner, one rating per e-mail,
// one object per description, the same private data once, the single frames once.
TEST(SafeTagCopyStacked, KeepsOneFrameOfEachKey)
{
    struct Case
    {
        const char* Name;
        RawFrame Earlier;
        RawFrame Later;
        bool Kept;
    };
    const std::string lang = std::string(1, '\0') + "eng";
    const Case cases[] = {
        {"front cover, another image", {"APIC", Picture(3, Nul(""), "png1")}, {"APIC", Picture(3, Nul(""), "png2")}, false},
        {"front cover, its description in UTF-16", {"APIC", Picture(3, Nul(""), "png1")},
         {"APIC", Picture(3, std::string("\xFF\xFE\0\0", 4), "png2", '\x01')}, false},
        {"front cover, another description", {"APIC", Picture(3, Nul(""), "png1")}, {"APIC", Picture(3, Nul("Live"), "png2")}, true},
        {"back cover beside a front cover", {"APIC", Picture(3, Nul(""), "png1")}, {"APIC", Picture(4, Nul(""), "png2")}, true},
        {"file icon, another description", {"APIC", Picture(1, Nul("a"), "png1")}, {"APIC", Picture(1, Nul("b"), "png2")}, false},
        {"identifier of one owner", {"UFID", Nul("http://musicbrainz.org") + "id-1"},
         {"UFID", Nul("http://musicbrainz.org") + "id-2"}, false},
        {"identifier of another owner", {"UFID", Nul("http://musicbrainz.org") + "id-1"}, {"UFID", Nul("other") + "id-2"},
         true},
        {"rating of one e-mail", {"POPM", Rating("a@b.org", 196)}, {"POPM", Rating("a@b.org", 64)}, false},
        {"rating of another e-mail", {"POPM", Rating("a@b.org", 196)}, {"POPM", Rating("c@d.org", 64)}, true},
        {"object of one description", {"GEOB", Object("cue", "x")}, {"GEOB", Object("cue", "y")}, false},
        {"object of another description", {"GEOB", Object("cue", "x")}, {"GEOB", Object("log", "y")}, true},
        {"private data, same owner and bytes", {"PRIV", Nul("WM/Provider") + "a"}, {"PRIV", Nul("WM/Provider") + "a"}, false},
        {"private data, same owner, other bytes", {"PRIV", Nul("WM/Provider") + "a"}, {"PRIV", Nul("WM/Provider") + "b"},
         true},
        {"involved people", {"IPLS", Latin1Text(Nul("mix") + "A")}, {"IPLS", Latin1Text(Nul("mix") + "B")}, false},
        {"CD identifier", {"MCDI", "toc1"}, {"MCDI", "toc2"}, false},
        {"play counter", {"PCNT", std::string("\0\0\0\x07", 4)}, {"PCNT", std::string("\0\0\0\x09", 4)}, false},
        {"reverb", {"RVRB", std::string(12, '\x01')}, {"RVRB", std::string(12, '\x02')}, false},
        {"terms of use", {"USER", lang + "a"}, {"USER", lang + "b"}, false},
        {"text frame", {"TALB", Latin1Text("a")}, {"TALB", Latin1Text("b")}, false},
        {"URL frame of one", {"WOAF", "http://a"}, {"WOAF", "http://b"}, false},
        {"commercial URL, another", {"WCOM", "http://a"}, {"WCOM", "http://b"}, true},
        {"comment of one description", {"COMM", lang + Nul("") + "x"}, {"COMM", lang + Nul("") + "y"}, false},
        {"user text of another description", {"TXXX", Latin1Text(Nul("A") + "x")}, {"TXXX", Latin1Text(Nul("B") + "x")},
         true},
        {"synchronised lyrics, another language", {"SYLT", lang + "\x02\x01" + Nul("") + "la"},
         {"SYLT", std::string(1, '\0') + "deu\x02\x01" + Nul("") + "la"}, true},
        {"a frame of an unknown ID, other bytes", {"XSOP", Latin1Text("a")}, {"XSOP", Latin1Text("b")}, true},
    };
    const std::string audio = "\xFF\xFB\x90\x64" + std::string(400, '\0');
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Name);
        const std::string first = Tag23({{"TIT2", Latin1Text("one")}, c.Earlier}, 0);
        const std::string file = first + Tag23({c.Later}, 4) + audio;
        size_t end = 0;
        const std::string copy = tagfile::SafeTagCopy::MakeStacked(
            file.size(),
            [&file](size_t at, size_t n, std::string& out) {
                out.append(file, at, n);
                return n <= file.size() - at;
            },
            tagfile::SafeTagCopy::KeepFrame(), end);
        EXPECT_EQ(FramesOf(copy), FramesOf(first) + (c.Kept ? c.Later.Id + "=" + c.Later.Data + ";" : ""));
    }
}
}  // namespace
