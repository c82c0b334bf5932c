// The tag file layer: where tags are written, the working copy, result codes and limits.
#include "tagfile/ID3_Tag.h"

#include <gtest/gtest.h>

#include <fstream>
#include <utility>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include <id3/field.h>

#include "base/StringConversions.h"
#include "support/TestSupport.h"
#include "tagfile/ID3Writer.h"
#include "tagfile/TagFileIO.h"

using Tag = tagfile::ID3_Tag;

namespace
{
// Bytes this process has read from files so far (the kernel's count); -1 when unknown.
long long BytesRead()
{
    // Where /proc/self/io cannot be read or has no rchar line, -1 tells the tests to skip their
    // byte-count checks.
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = -1;
    // rchar counts every byte passed through read calls, those served from the page cache
    // included.
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

// Keeps TEMP_DIR_PATH as it was around a test.
class TagFile : public ::testing::Test
{
protected:
    // TEMP_DIR_PATH is global state of the tag layer; without the restore, one test's scratch
    // folder would stay in use after it is removed.
    void SetUp() override { m_sSavedTemp = GetTempDirPath(); }
    void TearDown() override { SetTempDirPath(m_sSavedTemp); }

    // A file of `audio` bytes 0x55 after an optional ID3v2 tag made by the library.
    std::string MakeFile(const std::string& name, size_t audio, const char* title = nullptr)
    {
        const std::string path = m_Dir.File(name);
        // The file first holds only audio; the Link and Update below then put a fresh ID3v2 tag in
        // front of it.
        EXPECT_TRUE(testsupport::WriteFileBytes(path, std::vector<uint8_t>(audio, 0x55)));
        if (title)
        {
            Tag tag;
            tag.Link(UTF82WSTR(path).c_str(), tagfile::kTagV2);
            SetTitle(tag, title);
            EXPECT_EQ(tag.Update(tagfile::kTagV2), tagfile::kTagV2);
        }
        return path;
    }
    static void SetTitle(Tag& tag, const char* title)
    {
        // A missing title frame is attached and then looked up again, so f points at the frame the
        // tag holds.
        ID3_Frame* f = tag.Find(ID3FID_TITLE);
        if (!f)
        {
            tag.AttachFrame(new ID3_Frame(ID3FID_TITLE));
            f = tag.Find(ID3FID_TITLE);
        }
        f->GetField(ID3FN_TEXT)->Set(title);
    }
    static std::string Title(Tag& tag)
    {
        ID3_Frame* f = tag.Find(ID3FID_TITLE);
        if (!f)
            return std::string();
        // At most 255 characters go into a zeroed 256-byte buffer, so the string is always
        // terminated and a longer title comes back cut.
        char buf[256] = {0};
        f->GetField(ID3FN_TEXT)->Get(buf, 255);
        return buf;
    }
    static size_t TagSize(const std::vector<uint8_t>& b)
    {
        // Only the first byte of the "ID3" mark is checked; anything shorter than a header counts
        // as no tag.
        if (b.size() < 10 || b[0] != 'I')
            return 0;
        // Bytes 6 to 9 hold the size after the 10-byte header in 7-bit groups: 00 00 02 01 gives
        // 2*128+1 = 257, so 267 bytes in all.
        return 10 + ((b[6] & 0x7Fu) << 21 | (b[7] & 0x7Fu) << 14 | (b[8] & 0x7Fu) << 7 | (b[9] & 0x7Fu));
    }
    static ino_t Inode(const std::string& path)
    {
        struct stat st;
        // A failed stat gives 0.
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    }

    testsupport::ScopedTempDir m_Dir;
    std::wstring m_sSavedTemp;
};

// Same size: the bytes are written in place. Another size: the result is the new tag
// followed by the old file from its old prepended bytes on, in a new file.
TEST_F(TagFile, ResizedTagRewritesTheFileWholeSameSizeInPlace)
{
    // The working copy goes into the scratch folder, so the listing at the end also sees any copy
    // left there.
    SetTempDirPath(UTF82WSTR(m_Dir.Path()));
    const std::string path = MakeFile("a.mp3", 5000, "first");
    const std::vector<uint8_t> before = testsupport::ReadFileBytes(path);
    const size_t oldTag = TagSize(before);
    ASSERT_GT(oldTag, 0u);
    // The same inode afterwards means the bytes were written in place; a new one means the file
    // was replaced.
    const ino_t inode = Inode(path);

    {
        Tag tag;
        // Link returns the prepended bytes, which must equal the size read from the header.
        EXPECT_EQ(tag.Link(UTF82WSTR(path).c_str(), tagfile::kTagV2), oldTag);
        EXPECT_EQ(Title(tag), "first");
        SetTitle(tag, "other");
        EXPECT_EQ(tag.Update(tagfile::kTagV2), tagfile::kTagV2);
    }
    std::vector<uint8_t> now = testsupport::ReadFileBytes(path);
    EXPECT_EQ(TagSize(now), oldTag);
    EXPECT_EQ(Inode(path), inode);
    // The audio after the tag must be unchanged byte for byte.
    EXPECT_TRUE(std::equal(before.begin() + static_cast<long>(oldTag), before.end(), now.begin() + static_cast<long>(oldTag)));

    {
        Tag tag;
        tag.Link(UTF82WSTR(path).c_str(), tagfile::kTagV2);
        // A 5000-character title makes the tag grow, so the file has to be rewritten whole.
        SetTitle(tag, std::string(5000, 't').c_str());
        EXPECT_EQ(tag.Update(tagfile::kTagV2), tagfile::kTagV2);
        EXPECT_EQ(tag.GetPrependedBytes(), TagSize(testsupport::ReadFileBytes(path)));
    }
    now = testsupport::ReadFileBytes(path);
    const size_t newTag = TagSize(now);
    EXPECT_GT(newTag, 5000u);
    EXPECT_NE(Inode(path), inode);
    // The lengths are asserted first, since the comparison below reads before.size()-oldTag bytes
    // of now from newTag on.
    ASSERT_EQ(now.size() - newTag, before.size() - oldTag);
    EXPECT_TRUE(std::equal(before.begin() + static_cast<long>(oldTag), before.end(), now.begin() + static_cast<long>(newTag)));

    // No working copy is left behind, in the temporary folder or next to the file.
    std::string listing;
    testsupport::RunCommand("ls -A " + testsupport::ShellQuote(m_Dir.Path()), &listing);
    // ls -A shows hidden names too, so a ".KVR" copy left beside the file would show in the
    // listing.
    EXPECT_EQ(listing, "a.mp3\n");
}

TEST_F(TagFile, FirstTagInFrontOfAudioAndTagOnEmptyAndMissingFiles)
{
    SetTempDirPath(L"");  // the working copy lies next to the file
    const std::string path = MakeFile("b.mp3", 3000);
    Tag tag;
    // Link on a file with no ID3v2 tag returns 0 prepended bytes.
    EXPECT_EQ(tag.Link(UTF82WSTR(path).c_str(), tagfile::kTagV2), 0u);
    SetTitle(tag, "new");
    EXPECT_EQ(tag.Update(tagfile::kTagV2), tagfile::kTagV2);
    const std::vector<uint8_t> now = testsupport::ReadFileBytes(path);
    // The 3000 audio bytes follow the new tag, still ending in the fill byte 0x55.
    EXPECT_EQ(now.size(), TagSize(now) + 3000);
    EXPECT_EQ(now.back(), 0x55);

    const std::string missing = m_Dir.File("new.mp3");
    Tag fresh;
    // The path does not exist yet; Update must create the file with both kinds of tag.
    fresh.Link(UTF82WSTR(missing).c_str(), tagfile::kTagAll);
    SetTitle(fresh, "created");
    EXPECT_EQ(fresh.Update(tagfile::kTagV1 | tagfile::kTagV2), tagfile::kTagV1 | tagfile::kTagV2);
    const std::vector<uint8_t> created = testsupport::ReadFileBytes(missing);
    // A file of tags only: the ID3v2 tag plus the 128-byte ID3v1 block, with no audio.
    EXPECT_EQ(created.size(), TagSize(created) + 128);
    std::string out;
    // The id3v2 tool reads the created file as a second reader, independent of this tag layer.
    testsupport::RunCommand("id3v2 -l " + testsupport::ShellQuote(missing), &out);
    EXPECT_NE(out.find("created"), std::string::npos) << out;
}

TEST_F(TagFile, Id3v1OverwritesATagBlockAtTheEndElseAppends)
{
    struct Case
    {
        std::vector<uint8_t> Content;
        size_t Grows;
    };
    // withTag is 1128 bytes with "TAG" at offset 1000, exactly 128 bytes before its end, where an
    // ID3v1 block lies.
    std::vector<uint8_t> withTag(1000, 0x11);
    for (char m : std::string("TAG"))
        withTag.push_back(static_cast<uint8_t>(m));
    while (withTag.size() < 1128)
        withTag.push_back(0x22);
    std::vector<uint8_t> tagLater = withTag;  // "TAG" not at end - 128
    // One more byte puts "TAG" 129 bytes from the end, so it is no block and a new one must be
    // appended.
    tagLater.push_back(0x33);
    // Grows is 0 when the old block is overwritten and 128 when one is appended; the 50-byte file
    // is shorter than a block.
    const Case cases[] = {{withTag, 0}, {tagLater, 128}, {std::vector<uint8_t>(1000, 0x11), 128},
                          {std::vector<uint8_t>(50, 0x11), 128}};
    for (const Case& c : cases)
    {
        const std::string path = m_Dir.File("v1.mp3");
        ASSERT_TRUE(testsupport::WriteFileBytes(path, c.Content));
        Tag tag;
        tag.Link(UTF82WSTR(path).c_str(), tagfile::kTagV1);
        SetTitle(tag, "one");
        EXPECT_EQ(tag.Update(tagfile::kTagV1), tagfile::kTagV1);
        const std::vector<uint8_t> now = testsupport::ReadFileBytes(path);
        ASSERT_EQ(now.size(), c.Content.size() + c.Grows);
        EXPECT_EQ(std::string(now.end() - 128, now.end() - 125), "TAG");
        // The bytes ahead of the final block must be the old content's start; for withTag that is
        // all but the replaced block.
        EXPECT_TRUE(std::equal(now.begin(), now.end() - 128, c.Content.begin()));
    }
}

TEST_F(TagFile, ReadOnlyFileGivesZeroAndStaysAsItWas)
{
    const std::string path = MakeFile("ro.mp3", 2000, "kept");
    const std::vector<uint8_t> before = testsupport::ReadFileBytes(path);
    // As root, a mode of 0444 does not stop writes, so the immutable attribute is set instead;
    // where neither works, the test is skipped.
    const bool root = ::geteuid() == 0;
    const bool locked = root ? testsupport::RunCommand("chattr +i " + testsupport::ShellQuote(path)) == 0
                             : ::chmod(path.c_str(), 0444) == 0;
    if (!locked)
        GTEST_SKIP() << "cannot make a read-only file here";
    Tag tag;
    tag.Link(UTF82WSTR(path).c_str(), tagfile::kTagAll);
    SetTitle(tag, "changed and much longer than before");
    // Update returns the kinds of tag it wrote; 0 means not even the ID3v1 block was written.
    EXPECT_EQ(tag.Update(tagfile::kTagAll), 0);
    // The scratch folder's cleanup only restores write permission, not the immutable attribute, so
    // the lock is lifted here before the comparison.
    if (root)
        testsupport::RunCommand("chattr -i " + testsupport::ShellQuote(path));
    else
        ::chmod(path.c_str(), 0644);
    EXPECT_EQ(testsupport::ReadFileBytes(path), before);
}

// When the working copy cannot be made, the file keeps its content and only ID3v1 is written.
TEST_F(TagFile, MissingTemporaryFolderKeepsTheFileAndWritesId3v1Only)
{
    const std::string path = MakeFile("c.mp3", 2000, "short");
    const std::vector<uint8_t> before = testsupport::ReadFileBytes(path);
    // This folder does not exist, so no working copy can be made for the grown ID3v2 tag.
    SetTempDirPath(UTF82WSTR(m_Dir.File("no-such-folder")));
    Tag tag;
    tag.Link(UTF82WSTR(path).c_str(), tagfile::kTagAll);
    SetTitle(tag, std::string(3000, 'L').c_str());
    EXPECT_EQ(tag.Update(tagfile::kTagV1 | tagfile::kTagV2), tagfile::kTagV1);
    const std::vector<uint8_t> now = testsupport::ReadFileBytes(path);
    // Only the 128-byte ID3v1 block is appended; the old bytes, old tag included, remain at the
    // front.
    ASSERT_EQ(now.size(), before.size() + 128);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), now.begin()));
}

// The working copy's name (folder, "/", base name) may have 1018 characters, not 1019.
TEST_F(TagFile, WorkingCopyNameLimit)
{
    const std::string path = MakeFile("d.mp3", 1000, "x");
    // Nested folders of at most 200 characters each up to the wanted length.
    auto folderOf = [&](size_t nameLength) {
        // The folder length that leaves room for "/" and "d.mp3": for 1018 it is 1018-1-5 = 1012.
        const size_t want = nameLength - 1 - std::string("d.mp3").size();
        std::string folder = m_Dir.Path();
        while (folder.size() < want)
        {
            // Each part costs one character for its "/" plus at most 200 'f's; with 6 characters
            // left the part is "/fffff".
            const size_t part = std::min<size_t>(200, want - folder.size() - 1);
            folder += "/" + std::string(part == 0 ? 1 : part, 'f');
        }
        // mkdir -p makes all the nested levels at once.
        testsupport::RunCommand("mkdir -p " + testsupport::ShellQuote(folder));
        return folder;
    };
    for (size_t length : {1018u, 1019u})
    {
        const std::string folder = folderOf(length);
        ASSERT_EQ(folder.size() + 1 + 5, length);
        SetTempDirPath(UTF82WSTR(folder));
        Tag tag;
        tag.Link(UTF82WSTR(path).c_str(), tagfile::kTagV2);
        // Both titles change the tag's size, so Update needs a working copy in the long folder;
        // 1019 is one past the limit and must give 0.
        SetTitle(tag, std::string(length == 1018u ? 3000 : 9000, 'n').c_str());  // a new size
        EXPECT_EQ(tag.Update(tagfile::kTagV2), length == 1018u ? tagfile::kTagV2 : 0) << length;
    }
}

TEST_F(TagFile, LinkForms)
{
    const std::string path = MakeFile("e.mp3", 1000, "v2 title");
    Tag tag;
    EXPECT_EQ(tag.GetFileName(), nullptr);
    // A null path links nothing and leaves the file name null.
    EXPECT_EQ(tag.Link(static_cast<const wchar_t*>(nullptr), tagfile::kTagAll), 0u);
    EXPECT_EQ(tag.GetFileName(), nullptr);
    // The file has only an ID3v2 tag, so this form finds nothing: an empty title and 0 prepended
    // bytes, while the name is still kept.
    tag.Link(UTF82WSTR(path).c_str(), true, true);  // ID3v1 and Lyrics3: no ID3v2
    EXPECT_EQ(Title(tag), "");
    EXPECT_EQ(tag.GetPrependedBytes(), 0u);
    ASSERT_NE(tag.GetFileName(), nullptr);
    EXPECT_EQ(std::wstring(tag.GetFileName()), UTF82WSTR(path));
    // Clear forgets the linked file's name too.
    tag.Clear();
    EXPECT_EQ(tag.GetFileName(), nullptr);

    // Any characters in the path.
    const std::string odd = m_Dir.File("Тег 🎵 'q'.mp3");
    ASSERT_EQ(::rename(path.c_str(), odd.c_str()), 0);
    // Constructing with a path links it at once; the title must read through a name of Cyrillic
    // letters, an emoji, spaces and quotes.
    Tag wide(UTF82WSTR(odd).c_str());
    EXPECT_EQ(Title(wide), "v2 title");
    EXPECT_GT(wide.GetPrependedBytes(), 0u);
}

TEST_F(TagFile, UpdateWritesTheTargetNotTheLinkedFile)
{
    const std::string linked = MakeFile("linked.mp3", 1000, "linked");
    const std::vector<uint8_t> before = testsupport::ReadFileBytes(linked);
    const std::string target = MakeFile("target.mp3", 700);
    Tag tag;
    tag.Link(UTF82WSTR(linked).c_str(), tagfile::kTagV2);
    SetTitle(tag, "to target");
    const std::wstring targetW = UTF82WSTR(target);
    // The second argument names the file to write; the linked file's bytes stay as they were.
    EXPECT_EQ(tag.Update(tagfile::kTagV2, targetW.c_str()), tagfile::kTagV2);
    EXPECT_EQ(testsupport::ReadFileBytes(linked), before);
    Tag check(targetW.c_str());
    EXPECT_EQ(Title(check), "to target");
}

TEST_F(TagFile, StripRemovesBothKindsOfTag)
{
    SetTempDirPath(UTF82WSTR(m_Dir.Path()));
    const std::string path = MakeFile("s.mp3", 1500, "gone");
    {
        Tag tag;
        // An ID3v1 block is added first, so that the file carries both kinds before Strip.
        tag.Link(UTF82WSTR(path).c_str(), tagfile::kTagV1);
        SetTitle(tag, "gone too");
        ASSERT_EQ(tag.Update(tagfile::kTagV1), tagfile::kTagV1);
    }
    Tag tag;
    tag.Link(UTF82WSTR(path).c_str(), tagfile::kTagAll);
    // Strip returns the kinds it removed, and only the 1500 audio bytes may remain.
    EXPECT_EQ(tag.Strip(tagfile::kTagAll), tagfile::kTagV1 | tagfile::kTagV2);
    EXPECT_EQ(testsupport::ReadFileBytes(path), std::vector<uint8_t>(1500, 0x55));
}
}  // namespace

namespace
{
// A large text frame is read from memory: reading a file's tags, of either kind, reads its
// bytes about once, however the library steps through them.
TEST_F(TagFile, LargeTextFrameIsReadOnce)
{
    // A v2.3 frame: a 4-byte ID, a 4-byte big-endian size without synchsafe coding, two flag
    // bytes, then the data.
    auto frame = [](const std::string& id, const std::string& data) {
        const size_t n = data.size();
        return id + std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n), 0, 0} + data;
    };
    const std::string frames = frame("TIT2", std::string(1, '\0') + "Big tag title") +
                               frame("TXXX", std::string("\0big\0", 5) + std::string(1 << 20, 'x')) +
                               frame("TPE1", std::string(1, '\0') + "Artist");
    const size_t n = frames.size();
    // The tag header's size, unlike the frame sizes, is synchsafe, 7 bits a byte.
    std::string bytes = std::string{'I', 'D', '3', 3, 0, 0, char((n >> 21) & 0x7F),
                                    char((n >> 14) & 0x7F), char((n >> 7) & 0x7F), char(n & 0x7F)} +
                        frames + std::string(20000, '\x55');
    // After the 20000 audio bytes comes a 128-byte ID3v1 block titled "V1 title" and padded with
    // zeros.
    std::string v1 = "TAG" + std::string("V1 title");
    v1.resize(128, '\0');
    bytes += v1;
    const std::string path = m_Dir.File("big.mp3");
    ASSERT_TRUE(testsupport::WriteFileBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end())));

    // Each kind is linked and measured alone, so linking only ID3v1 must not read through the
    // megabyte frame many times either.
    for (unsigned short types : {tagfile::kTagV2, tagfile::kTagV1})
    {
        SCOPED_TRACE(types);
        const long long before = BytesRead();
        Tag tag;
        tag.Link(UTF82WSTR(path).c_str(), types);
        const long long read = BytesRead() - before;
        EXPECT_EQ(Title(tag), types == tagfile::kTagV2 ? "Big tag title" : "V1 title");
        if (before >= 0)
        {
            // Three times the file size leaves room for reading the file more than once, but not
            // for stepping through the megabyte frame over and over.
            EXPECT_LT(read, 3 * static_cast<long long>(bytes.size()));
        }
        // GetFileSize counts the whole file, both tags included.
        EXPECT_EQ(tag.GetFileSize(), bytes.size());
    }
}
}  // namespace

namespace
{
// An ID3v2.3 (or v2.2) tag of the frames (ID, data) in front of some audio bytes.
std::string TagFileBytes(int major, const std::vector<std::pair<std::string, std::string>>& frames)
{
    std::string body;
    for (const auto& f : frames)
    {
        const size_t n = f.second.size();
        body += f.first;
        // A v2.2 frame has a 3-character ID and a 3-byte size with no flags; a v2.3 frame has a
        // 4-byte size and two flag bytes.
        if (major == 2)
            body += std::string{char(n >> 16), char(n >> 8), char(n)};
        else
            body += std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n), 0, 0};
        body += f.second;
    }
    const size_t n = body.size();
    return std::string{'I', 'D', '3', char(major), 0, 0, char((n >> 21) & 0x7F),
                       char((n >> 14) & 0x7F), char((n >> 7) & 0x7F), char(n & 0x7F)} +
           body + std::string(20000, '\x55');
}

struct ChosenFramesCase
{
    const char* Name;
    int Major;
    std::vector<std::pair<std::string, std::string>> Frames;  ///< a title, an artist, a comment, two of 1 MB
};

class ChosenFrames : public TagFile, public ::testing::WithParamInterface<ChosenFramesCase>
{
};

// A tag linked for a few frames reads only their bytes (and the frame headers) from the
// file, and parses the same frames as the whole tag does; linked whole, the large frames are
// all there. The comment's language is read the first way. The first tag is not written.
TEST_P(ChosenFrames, AloneAreReadAndTheWholeTagStillCarriesTheRest)
{
    const ChosenFramesCase& c = GetParam();
    const std::string bytes = TagFileBytes(c.Major, c.Frames);
    const std::string path = m_Dir.File("chosen.mp3");
    ASSERT_TRUE(testsupport::WriteFileBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end())));
    // Reads under a quarter of one megabyte show that both large frames were skipped.
    const long long kLarge = 1 << 20;

    long long before = BytesRead();
    Tag chosen;
    // The frame list limits parsing to these IDs; the V22 case must find them in its TT2, TP1 and
    // COM frames.
    chosen.Link(UTF82WSTR(path).c_str(), tagfile::kTagV2,
                std::vector<ID3_FrameID>{ID3FID_TITLE, ID3FID_LEADARTIST, ID3FID_COMMENT});
    long long read = BytesRead() - before;
    EXPECT_EQ(Title(chosen), "Title");
    EXPECT_NE(chosen.Find(ID3FID_LEADARTIST), nullptr);
    EXPECT_NE(chosen.Find(ID3FID_COMMENT), nullptr);
    EXPECT_EQ(chosen.NumFrames(), 3u);
    // The prepended bytes count the whole tag, frames left out included: the file size minus the
    // 20000 audio bytes.
    EXPECT_EQ(chosen.GetPrependedBytes(), bytes.size() - 20000);
    EXPECT_EQ(chosen.Update(tagfile::kTagV2), 0);  // it would lose the frames left out
    if (before >= 0)
    {
        EXPECT_LT(read, kLarge / 4);
    }

    before = BytesRead();
    // The language is the three bytes after the COMM frame's encoding byte, and finding it must
    // also skip the large frames.
    EXPECT_EQ(tagfile::ID3Writer::CommentLanguage(UTF82WSTR(path)), "fra");
    read = BytesRead() - before;
    if (before >= 0)
    {
        EXPECT_LT(read, kLarge / 4);
    }

    Tag whole;
    whole.Link(UTF82WSTR(path).c_str(), tagfile::kTagV2);
    // Linked whole, all five frames are parsed.
    EXPECT_EQ(whole.NumFrames(), 5u);
    EXPECT_EQ(Title(whole), "Title");
    ID3_Frame* text = whole.Find(ID3FID_USERTEXT);
    ASSERT_NE(text, nullptr);
    ASSERT_NE(text->GetField(ID3FN_TEXT), nullptr);
    // The user text keeps all 1 MB of 'x'.
    EXPECT_EQ(text->GetField(ID3FN_TEXT)->Size(), static_cast<size_t>(kLarge));
    // The fifth frame is PRIV in the v2.3 case and PIC in the v2.2 case.
    ID3_Frame* other = whole.Find(c.Major == 2 ? ID3FID_PICTURE : ID3FID_PRIVATE);
    ASSERT_NE(other, nullptr);
    // Linking only reads: the file is still exactly the bytes the test wrote.
    EXPECT_EQ(testsupport::ReadFileBytes(path), std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// Each case is named by its Name field, so a failure shows V23 or V22.
INSTANTIATE_TEST_SUITE_P(
    Tags, ChosenFrames,
    ::testing::Values(
        ChosenFramesCase{"V23", 3,
                         {{"TIT2", std::string(1, '\0') + "Title"},
                          {"TXXX", std::string("\0big\0", 5) + std::string(1 << 20, 'x')},
                          {"PRIV", std::string("owner\0", 6) + std::string(1 << 20, '\x01')},
                          {"TPE1", std::string(1, '\0') + "Artist"},
                          {"COMM", std::string("\0fra\0late", 9)}}},
        ChosenFramesCase{"V22", 2,
                         {{"TT2", std::string(1, '\0') + "Title"},
                          {"TXX", std::string("\0big\0", 5) + std::string(1 << 20, 'x')},
                          {"PIC", std::string("\0JPG\3\0", 6) + std::string(1 << 20, '\x01')},
                          {"TP1", std::string(1, '\0') + "Artist"},
                          {"COM", std::string("\0fra\0late", 9)}}}),
    [](const ::testing::TestParamInfo<ChosenFramesCase>& i) { return std::string(i.param.Name); });
}  // namespace
